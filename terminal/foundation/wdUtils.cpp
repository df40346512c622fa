#include "terminal/foundation/wdUtils.h"

#include <unistd.h>

#include <climits>

namespace {
std::string gOverride;
}

std::string MainExecutablePath() {
  if (!gOverride.empty()) return gOverride;
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, size_t(n));
  return path.substr(0, path.rfind('/') + 1);
}

void SetMainExecutablePath(const std::string& Folder) {
  gOverride = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}
