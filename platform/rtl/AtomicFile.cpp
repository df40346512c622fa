/*
 * Replaces a file by filling a temporary beside it and renaming that over the target. The first
 * failure is kept in err, which skips the remaining steps except close, and then leads to removing
 * the temporary and raising EFCreateError.
 */
#include "platform/rtl/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/SysUtils.h"

namespace {

[[noreturn]] void RaiseFileError(const std::string& path, int err) {
  throw EFCreateError(Format("Cannot create file \"%s\". %s", {path, SysErrorMessage(err)}));
}

} // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  mode_t mode = 0600;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) RaiseFileError(path, EISDIR);
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) RaiseFileError(path, EACCES);
    mode = st.st_mode & 07777;
  }
  std::string tmp = path + ".tmpXXXXXX";
  // mkstemp overwrites the six X characters in place, so tmp holds the real name from here on.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) RaiseFileError(path, errno);
  int err = 0;
  if (::fchmod(fd, mode) != 0) err = errno;
  // write may take fewer bytes than asked, so done moves on by what was taken; EINTR repeats the
  // same range.
  for (size_t done = 0; err == 0 && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) err = errno;
    } else
      done += size_t(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    RaiseFileError(path, err);
  }
  // The new file is already in place, so a failure to open or sync the folder is not reported.
  std::string dir = ExtractFilePath(path);
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}
