/*
 * Holds the process-wide list of picture formats, guarded by one mutex. Extensions are normalized
 * both when stored and when looked up, so plain string comparison is enough. GraphicFilter works
 * on the copy FileFormats returns and builds its text without holding the lock.
 */
#include "platform/vcl/PictureFormats.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::vector<TPictureFormat>& Formats() {
  static std::vector<TPictureFormat> list;
  return list;
}

std::string Normalized(std::string ext) {
  if (!ext.empty() && ext[0] == '.')
    ext.erase(0, 1);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char may hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

} // namespace

void RegisterFileFormat(const std::string& Extension, const std::string& Description, const std::string& GraphicClass,
                        std::function<QImage(const std::string&)> Load) {
  const std::string ext = Normalized(Extension);
  // Both "" and "." end up empty here and register nothing.
  if (ext.empty())
    return;
  std::lock_guard g(Lock());
  auto& list = Formats();
  // The replaced entry is erased and the new one appended, so it moves to the end of the filter.
  std::erase_if(list, [&](const TPictureFormat& f) { return f.Extension == ext; });
  list.push_back({ext, Description, GraphicClass, std::move(Load)});
}

void UnregisterGraphicClass(const std::string& GraphicClass) {
  std::lock_guard g(Lock());
  std::erase_if(Formats(), [&](const TPictureFormat& f) { return f.GraphicClass == GraphicClass; });
}

// The pointer leads into the list itself, so it holds only until the next registration or removal.
const TPictureFormat* FindFileFormat(const std::string& Extension) {
  const std::string ext = Normalized(Extension);
  std::lock_guard g(Lock());
  for (const TPictureFormat& f : Formats())
    if (f.Extension == ext)
      return &f;
  return nullptr;
}

std::vector<TPictureFormat> FileFormats() {
  std::lock_guard g(Lock());
  return Formats();
}

std::string GraphicFilter() {
  const std::vector<TPictureFormat> list = FileFormats();
  if (list.empty())
    return {};
  std::string all, parts;
  for (const TPictureFormat& f : list) {
    const std::string mask = "*." + f.Extension;
    all += (all.empty() ? "" : ";") + mask;
    // Each part brings its own leading bar and so joins straight on to the "All" entry.
    parts += "|" + f.Description + " (" + mask + ")|" + mask;
  }
  return "All (" + all + ")|" + all + parts;
}
