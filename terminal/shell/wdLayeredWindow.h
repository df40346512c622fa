#pragma once
// What the splash window and the about box share: pictures from the host program's Qt resources, the
// picture-and-mask composition with premultiplied alpha, and whether the desktop can show translucent
// top-level windows at all (X11 needs a running compositor).
#include <functional>
#include <optional>
#include <string>

#include <QImage>

// The host program's picture of that resource name (":/name"); EInvalidGraphic when it is missing or
// unreadable. Tests replace the loader.
QImage HostPicture(const std::string& name);
std::function<QImage(const std::string& name)>& HostPictureLoader();

// The mask as 8-bit grey (its value is the opacity).
QImage GreyMask(const QImage& mask);

// Every pixel: alpha = the mask's value, each colour channel = min(alpha, the picture's channel).
// Picture and mask must have the same size (std::invalid_argument otherwise).
QImage PremultiplyByMask(const QImage& picture, const QImage& mask);

// True when translucent frameless windows are drawn with their alpha: Wayland, X11 with a compositing
// manager, and the offscreen platform (it keeps the alpha in its images). Tests set the override.
bool WindowTranslucency();
std::optional<bool>& WindowTranslucencyOverride();
