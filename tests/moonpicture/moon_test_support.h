// Helpers shared by the Moon picture tests.
#pragma once

#include <QImage>
#include <algorithm>
#include <set>
#include <utility>

#include "base/datetime.h"
#include "moonpicture/mooncomp.h"

namespace kelvaron::test {

// The picture with its phase angle settable, to draw a chosen phase through
// the real pipeline.
class TMoonProbe : public TMoon {
public:
    using TMoon::TMoon;
    void RebuildAtPhase(double phaseAngle) {
        SetPhaseAngle(phaseAngle);
        UpdatePicture();
    }
    void SetPhase(double phaseAngle) { SetPhaseAngle(phaseAngle); }
};

using TPixel = std::pair<int, int>;  // (x, y)
using TPixelSet = std::set<TPixel>;

inline QRgb RgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

inline TPixelSet PixelsOf(const QImage& image, QRgb rgb) {
    TPixelSet found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (RgbAt(image, x, y) == (rgb & 0xFFFFFFu)) found.insert({x, y});
    return found;
}

inline TPixelSet PixelsNotOf(const QImage& image, QRgb rgb) {
    TPixelSet found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (RgbAt(image, x, y) != (rgb & 0xFFFFFFu)) found.insert({x, y});
    return found;
}

// The smallest box of columns Left to Right and rows Top to Bottom
// (inclusive) holding every pixel of a non-empty set.
struct TBox {
    int Left, Right, Top, Bottom;
};

inline TBox BoxOf(const TPixelSet& pixels) {
    TBox box{pixels.begin()->first, pixels.begin()->first, pixels.begin()->second, pixels.begin()->second};
    for (const TPixel& p : pixels) {
        box.Left = std::min(box.Left, p.first);
        box.Right = std::max(box.Right, p.first);
        box.Top = std::min(box.Top, p.second);
        box.Bottom = std::max(box.Bottom, p.second);
    }
    return box;
}

inline constexpr QRgb RgbBlack = 0x000000;
inline constexpr QRgb RgbWhite = 0xFFFFFF;
inline constexpr QRgb RgbRed = 0xFF0000;      // as Qt writes RGB
inline constexpr QRgb RgbFuchsia = 0xFF00FF;
inline constexpr QRgb RgbLime = 0x00FF00;

// An instant long after the landing.
inline TDateTime AfterLanding() { return EncodeDate(2024, 1, 25); }

// The pixels of a built-in bitmap as loaded by the resource system.
inline QImage Resource(const char* name) {
    return QImage(QStringLiteral(":/") + QLatin1String(name)).convertToFormat(QImage::Format_RGB32);
}

}  // namespace kelvaron::test
