// Pixel work on 32-bit RGB images, shared by the rooms of the Moon picture:
// row access, colour comparisons, runs, flood fills, keyed and opaque copies.
// Not part of the module's face.
#pragma once

#include <QImage>
#include <QRgb>

#include "moonpicture/picture_types.h"

namespace kelvaron::raster {

inline constexpr QRgb RgbMask = 0x00FFFFFFu;

inline QRgb Opaque(QRgb rgb) { return rgb | 0xFF000000u; }
inline QRgb ToRgb(TGraphicsColor color) { return Opaque(GraphicsColorToQColor(color).rgb()); }
inline bool SameRgb(QRgb a, QRgb b) { return (a & RgbMask) == (b & RgbMask); }

inline QRgb* Row(QImage& image, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)); }
inline const QRgb* Row(const QImage& image, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

inline bool Inside(const QImage& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height();
}

// Every picture is worked on as 32-bit RGB so that pixels compare and
// combine bit for bit; a failed load gives an empty image.
QImage To32Bit(const QImage& image);

// A canvas handed in from outside is brought to a layout the pixel loops
// can write without running past its rows.
void EnsureRgb32Layout(QImage& image);

// Copies `source` onto `dest` at (0, 0), except the pixels that have the
// colour of the source's own bottom-left pixel.
void DrawKeyedOnBottomLeft(QImage& dest, const QImage& source);

void DrawOpaque(QImage& dest, const QImage& source);

// Columns x0 to x1 inclusive on row y, clipped to the image.
void HorizontalRun(QImage& image, int x0, int x1, int y, QRgb rgb);

// Replaces the 4-connected area of colour `surface` that contains (x, y) by
// `fill`; nothing when (x, y) has another colour.
void FloodFillSurface(QImage& image, int x, int y, QRgb surface, QRgb fill);

// The picture with its key-colour pixels transparent, as it is painted at 1x.
QImage KeyedToTransparent(const QImage& picture, TGraphicsColor keyColor);

}  // namespace kelvaron::raster
