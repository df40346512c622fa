#pragma once
// The picture-format registry: which graphic class reads pictures of a file extension, for open dialogs
// and for loading by extension. Extensions are kept lower-case, without the dot, and matched ignoring
// case; a later registration of an extension replaces the earlier one.
#include <functional>
#include <string>
#include <vector>

#include <QImage>

struct TPictureFormat {
  std::string Extension;
  std::string Description;
  // the registering graphic class; UnregisterGraphicClass drops its formats
  std::string GraphicClass;
  // reads the picture of a file; raises on an unreadable one
  std::function<QImage(const std::string& FileName)> Load;
};

void RegisterFileFormat(const std::string& Extension, const std::string& Description, const std::string& GraphicClass,
                        std::function<QImage(const std::string&)> Load);
void UnregisterGraphicClass(const std::string& GraphicClass);
// The format of an extension ("jpg" or ".JPG"), or null.
const TPictureFormat* FindFileFormat(const std::string& Extension);
std::vector<TPictureFormat> FileFormats();
// An open-dialog filter: "All (*.a;*.b)|*.a;*.b|Desc (*.a)|*.a|..." in registration order.
std::string GraphicFilter();
