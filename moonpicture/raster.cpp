/*
 * Pixel helpers and the colour conversion for the Moon pictures. Most loops write through `Row`,
 * which treats each scanline as 32-bit pixels, so images pass through `To32Bit` or
 * `EnsureRgb32Layout` before they are written. `GraphicsColorToQColor` is the single point where
 * toolkit colours become Qt colours: `ToRgb` calls it, and so do the fills, runs and key
 * comparisons. `RotateBitmap` and `ColorizeMonochrome` build on these helpers and keep no state of
 * their own.
 */
#include "moonpicture/raster.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/rounding.h"
#include "moonpicture/mooncomp.h"
#include "theories/moon_aux.h"

namespace kelvaron {

namespace raster {

QImage To32Bit(const QImage& image) {
    if (image.isNull() || image.format() == QImage::Format_RGB32) return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

void EnsureRgb32Layout(QImage& image) {
    const QImage::Format f = image.format();
    // The two ARGB formats also have 32 bits per pixel, so they are kept as they are; any other
    // format becomes RGB32, which drops its alpha.
    if (image.isNull() || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
        f == QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    image = image.convertToFormat(QImage::Format_RGB32);
}

void DrawKeyedOnBottomLeft(QImage& dest, const QImage& source) {
    if (source.isNull()) return;
    // The key is read only after the null check, because a null image has no bottom-left pixel.
    // Only the overlap of the two sizes is copied.
    const QRgb key = source.pixel(0, source.height() - 1);
    const int w = std::min(dest.width(), source.width());
    const int h = std::min(dest.height(), source.height());
    for (int y = 0; y < h; ++y) {
        const QRgb* from = Row(source, y);
        QRgb* to = Row(dest, y);
        for (int x = 0; x < w; ++x) {
            if (!SameRgb(from[x], key)) to[x] = Opaque(from[x]);
        }
    }
}

void DrawOpaque(QImage& dest, const QImage& source) {
    const int w = std::min(dest.width(), source.width());
    const int h = std::min(dest.height(), source.height());
    for (int y = 0; y < h; ++y) {
        const QRgb* from = Row(source, y);
        QRgb* to = Row(dest, y);
        for (int x = 0; x < w; ++x) to[x] = Opaque(from[x]);
    }
}

void HorizontalRun(QImage& image, int x0, int x1, int y, QRgb rgb) {
    if (y < 0 || y >= image.height()) return;
    QRgb* row = Row(image, y);
    // Clipped to the image; when x0 > x1 nothing is drawn. For example, x0 = -3 and x1 = 2 on a
    // row 10 wide sets columns 0 to 2.
    for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x) row[x] = rgb;
}

void FloodFillSurface(QImage& image, int x, int y, QRgb surface, QRgb fill) {
    // When `surface` equals `fill`, filled pixels would still match `surface` and be pushed again
    // forever, so that case returns at once.
    if (!Inside(image, x, y) || !SameRgb(Row(image, y)[x], surface) || SameRgb(surface, fill)) return;
    std::vector<std::pair<int, int>> pending{{x, y}};
    while (!pending.empty()) {
        const auto [px, py] = pending.back();
        pending.pop_back();
        // Neighbours are pushed without checks; those outside the image or already filled are
        // dropped here when popped.
        if (!Inside(image, px, py) || !SameRgb(Row(image, py)[px], surface)) continue;
        Row(image, py)[px] = Opaque(fill);
        pending.emplace_back(px + 1, py);
        pending.emplace_back(px - 1, py);
        pending.emplace_back(px, py + 1);
        pending.emplace_back(px, py - 1);
    }
}

QImage KeyedToTransparent(const QImage& picture, TGraphicsColor keyColor) {
    QImage out(picture.size(), QImage::Format_ARGB32);
    const QRgb key = ToRgb(keyColor);
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* from = Row(picture, y);
        QRgb* to = Row(out, y);
        // A key pixel becomes 0, which is fully transparent, and every other pixel is made opaque.
        for (int x = 0; x < out.width(); ++x) to[x] = SameRgb(from[x], key) ? 0u : Opaque(from[x]);
    }
    return out;
}

}  // namespace raster

namespace {

// Windows system colour indices that can reach a TGraphicsColor, and the
// palette role that stands for each.
QPalette::ColorRole SystemColorRole(unsigned index) {
    switch (index) {
        case 5: return QPalette::Base;              // COLOR_WINDOW
        case 8: return QPalette::Text;              // COLOR_WINDOWTEXT
        case 13: return QPalette::Highlight;        // COLOR_HIGHLIGHT
        case 14: return QPalette::HighlightedText;  // COLOR_HIGHLIGHTTEXT
        case 15: return QPalette::Button;           // COLOR_BTNFACE
        case 18: return QPalette::ButtonText;       // COLOR_BTNTEXT
        default: return QPalette::Window;
    }
}

}  // namespace

QColor GraphicsColorToQColor(TGraphicsColor color) {
    const auto bits = static_cast<std::uint32_t>(color);
    if ((bits & 0x80000000u) != 0) {
        // Without an application object, a default palette is used.
        const QPalette palette = qGuiApp != nullptr ? QGuiApplication::palette() : QPalette();
        QColor resolved = palette.color(QPalette::Active, SystemColorRole(bits & 0xFFu)).toRgb();
        resolved.setAlpha(255);
        return resolved;
    }
    // Byte order BBGGRR: clRed 0x0000FF gives red 255, green 0, blue 0.
    return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                  static_cast<int>((bits >> 16) & 0xFFu));
}

using namespace raster;

void RotateBitmap(QImage& bitmap, int angle) {
    if (bitmap.isNull()) return;
    EnsureRgb32Layout(bitmap);
    const double c = CosDeg(angle);
    const double s = SinDeg(angle);
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int cx = w / 2;
    const int cy = h / 2;
    // The source is read from a copy, since writing in place would feed already turned pixels into
    // later samples.
    const QImage copy = bitmap.copy();
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            const double di = i - cx;
            const double dj = j - cy;
            // Inverse turn, for example at 90 degrees (c 0, s 1): the pixel one right of centre
            // takes the source pixel one above, which is a clockwise turn on screen. Ties round to
            // even, and samples outside the image are clamped to the border.
            const auto xs = static_cast<std::int32_t>(RoundHalfEven(di * c + dj * s)) + cx;
            const auto ys = static_cast<std::int32_t>(RoundHalfEven(-di * s + dj * c)) + cy;
            Row(bitmap, j)[i] = Row(copy, ClampInt(ys, 0, h - 1))[ClampInt(xs, 0, w - 1)];
        }
    }
}

QImage ColorizeMonochrome(QImage source, TGraphicsColor color) {
    source = To32Bit(source);
    QImage result(source.size(), QImage::Format_RGB32);
    result.fill(ToRgb(color));
    // Inversion turns the black disc white and the white background black, so the AND keeps
    // `color` on the disc and black elsewhere.
    source.invertPixels(QImage::InvertRgb);
    for (int y = 0; y < result.height(); ++y) {
        const QRgb* from = Row(source, y);
        QRgb* to = Row(result, y);
        for (int x = 0; x < result.width(); ++x) to[x] = Opaque(to[x] & from[x]);
    }
    return result;
}

}  // namespace kelvaron
