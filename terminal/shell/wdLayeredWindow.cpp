/*
 * Loads named pictures, combines a picture with a mask into one premultiplied image, and answers
 * whether the desktop draws translucent windows. The picture loader and the translucency override
 * are statics handed out by reference, so a value set once holds for the whole process, and both
 * are consulted before the normal path is taken. On X11 the answer comes from the server on each
 * call and is not cached.
 */
#include "terminal/shell/wdLayeredWindow.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <QGuiApplication>

#include "base/OlePic2.h"

namespace {

// The few xcb calls the compositor check needs, found in the process (Qt's xcb plugin loaded libxcb);
// nothing is linked for them.
struct TXcbCookie {
  unsigned int sequence;
};
struct TXcbAtomReply {
  uint8_t response_type, pad0;
  uint16_t sequence;
  uint32_t length;
  uint32_t atom;
};
struct TXcbOwnerReply {
  uint8_t response_type, pad0;
  uint16_t sequence;
  uint32_t length;
  uint32_t owner;
};

bool X11CompositorRunning() {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!app || !app->connection()) return false;
  using TIntern = TXcbCookie (*)(void*, uint8_t, uint16_t, const char*);
  using TInternReply = TXcbAtomReply* (*)(void*, TXcbCookie, void**);
  using TOwner = TXcbCookie (*)(void*, uint32_t);
  using TOwnerReplyFn = TXcbOwnerReply* (*)(void*, TXcbCookie, void**);
  // Looking the functions up by name lets the program run where libxcb is absent; one missing
  // symbol makes the answer false.
  auto intern = reinterpret_cast<TIntern>(::dlsym(RTLD_DEFAULT, "xcb_intern_atom"));
  auto internReply = reinterpret_cast<TInternReply>(::dlsym(RTLD_DEFAULT, "xcb_intern_atom_reply"));
  auto owner = reinterpret_cast<TOwner>(::dlsym(RTLD_DEFAULT, "xcb_get_selection_owner"));
  auto ownerReply = reinterpret_cast<TOwnerReplyFn>(::dlsym(RTLD_DEFAULT, "xcb_get_selection_owner_reply"));
  if (!intern || !internReply || !owner || !ownerReply) return false;
  void* c = app->connection();
  // the compositing manager owns _NET_WM_CM_S<screen>; Qt's X11 screens share screen 0 here
  const char* name = "_NET_WM_CM_S0";
  // The 0 lets the server create the atom if it does not exist yet. Replies are allocated by
  // libxcb and must be released with free.
  TXcbAtomReply* atom = internReply(c, intern(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  if (!atom) return false;
  uint32_t a = atom->atom;
  std::free(atom);
  TXcbOwnerReply* o = ownerReply(c, owner(c, a), nullptr);
  if (!o) return false;
  // Owner 0 means that nobody holds the selection, so no compositor is running.
  bool running = o->owner != 0;
  std::free(o);
  return running;
}

} // namespace

std::function<QImage(const std::string&)>& HostPictureLoader() {
  static std::function<QImage(const std::string&)> loader;
  return loader;
}

QImage HostPicture(const std::string& name) {
  if (auto& loader = HostPictureLoader()) return loader(name);
  return TOleGraphic2::CreateFromResource(name)->Image();
}

QImage GreyMask(const QImage& mask) {
  return mask.convertToFormat(QImage::Format_Grayscale8);
}

QImage PremultiplyByMask(const QImage& picture, const QImage& mask) {
  // The loop reads the mask with the picture's coordinates, so a smaller mask would be read past
  // its end.
  if (picture.size() != mask.size()) throw std::invalid_argument("picture and mask differ in size");
  QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  QImage grey = GreyMask(mask);
  QImage out(rgb.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    const uchar* m = grey.constScanLine(y);
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      int a = m[x];
      // The premultiplied format requires each channel to be no larger than alpha. The channel is
      // capped, not scaled: mask 100 over (200, 50, 120) gives (100, 50, 100) with alpha 100.
      dst[x] = qRgba(std::min(a, qRed(src[x])), std::min(a, qGreen(src[x])), std::min(a, qBlue(src[x])), a);
    }
  }
  return out;
}

std::optional<bool>& WindowTranslucencyOverride() {
  static std::optional<bool> value;
  return value;
}

bool WindowTranslucency() {
  if (auto& o = WindowTranslucencyOverride(); o.has_value()) return *o;
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("wayland"))) return true;
  if (platform == QLatin1String("xcb")) return X11CompositorRunning();
  return false;
}
