// What every room of the Moon picture shares: the colour type, the sizes and
// discs of the pictures, the names of their bitmaps and the landing site.
#pragma once

#include <QColor>
#include <QImage>
#include <cstdint>

namespace kelvaron {

// Colours in the toolkit's $00BBGGRR layout; values with the top bit set are
// system colours ($80000000 + the system colour index), resolved through the
// application palette.
using TGraphicsColor = std::int32_t;

inline constexpr TGraphicsColor clBlack = 0x000000;
inline constexpr TGraphicsColor clRed = 0x0000FF;
inline constexpr TGraphicsColor clLime = 0x00FF00;
inline constexpr TGraphicsColor clBlue = 0xFF0000;
inline constexpr TGraphicsColor clFuchsia = 0xFF00FF;
inline constexpr TGraphicsColor clWhite = 0xFFFFFF;
inline constexpr TGraphicsColor clWindow = static_cast<TGraphicsColor>(0x80000005u);
inline constexpr TGraphicsColor clWindowText = static_cast<TGraphicsColor>(0x80000008u);
inline constexpr TGraphicsColor clBtnFace = static_cast<TGraphicsColor>(0x8000000Fu);

// The one conversion from a TGraphicsColor to Qt: system colours are resolved
// to RGB here, and the byte order is turned from BBGGRR to RGB.
QColor GraphicsColorToQColor(TGraphicsColor color);

// Turns `bitmap` in place by `angle` degrees (clockwise on the screen) about
// (W div 2, H div 2), sampling the nearest source pixel of the inverse turn;
// samples beyond the border take the nearest border pixel.
void RotateBitmap(QImage& bitmap, int angle);

// A black disc on white becomes a disc of `color` on black.
QImage ColorizeMonochrome(QImage source, TGraphicsColor color);

// Picture and disc of each size, in pixels from the top-left pixel. The discs
// sit in the upper part of the larger squares, so CenterY is not the middle row.
struct TMoonGeometry {
    int Width;
    int Height;
    int CenterX;
    int CenterY;
    int Radius;
};
inline constexpr TMoonGeometry MoonGeometry[3] = {
    {64, 64, 31, 28, 28},
    {32, 32, 15, 14, 14},
    {16, 16, 7, 7, 7},
};

// Resource names of the bitmaps, by style and size; loaded as ":/" + name.
// The same pictures with two and four times the pixels on each side are
// NAME + "@2x" and NAME + "@4x".
inline constexpr const char* MoonBitmapNames[3][3] = {
    {"MOON_LARGE", "MOON_SMALL", "MOON_TINY"},
    {"MOON_COLOR_LARGE", "MOON_COLOR_SMALL", "MOON_COLOR_TINY"},
    {"MOON_BW_LARGE", "MOON_BW_SMALL", "MOON_BW_TINY"},
};
// The style whose bitmaps are a black disc on white.
inline constexpr int MonochromeStyleIndex = 2;

// Selenographic longitude of the landing site, 23 degrees 25 minutes east.
inline constexpr double ApolloSiteLongitude = 23.416666666666668;

}  // namespace kelvaron
