#pragma once
// Headless drawing for tests: an application on the offscreen platform with the pinned fonts loaded,
// images to draw on and pixel probes.
#include <string>

#include <QImage>

#include "platform/vcl/Graphics.h"

// Creates the QApplication (offscreen unless QT_QPA_PLATFORM says otherwise) once per process and
// registers the DejaVu faces. Safe to call many times.
void InitOffscreenApplication();
// The pinned face: DejaVu Sans, 8 points, black.
void PinFont(TFont& font);
// A white opaque image.
QImage MakeTestImage(int width, int height, TColor fill = clWhite);
// The colour at a pixel ($00BBGGRR), clNone outside.
TColor PixelAt(const QImage& image, int x, int y);
// How many pixels of the rectangle (clipped to the image) have exactly this colour.
int CountColor(const QImage& image, TColor color, const TRect& area);
int CountColor(const QImage& image, TColor color);
// How many pixels differ from both given colours (blends left by antialiasing).
int CountBlends(const QImage& image, TColor a, TColor b, const TRect& area);
// Rows of the image as text, one character per pixel: '.' for background, '#' for ink, '+' for others.
std::string AsciiArt(const QImage& image, const TRect& area, TColor background, TColor ink);
