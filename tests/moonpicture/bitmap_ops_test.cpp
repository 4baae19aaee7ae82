// The pixel operations under the picture: colour conversion, the turn and
// the monochrome recolouring.
#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "moon_test_support.h"

namespace kelvaron::test {
namespace {

// TGraphicsColor keeps red in the lowest byte and blue in the highest, so 0x123456 converts to red
// 0x56, green 0x34, blue 0x12; the named colours must agree with that byte order.
TEST(GraphicsColorTest, BytesAreBlueGreenRed) {
    struct TCase {
        TGraphicsColor Color;
        int R, G, B;
    };
    const TCase cases[] = {
        {clBlack, 0, 0, 0},       {clRed, 255, 0, 0},         {clLime, 0, 255, 0},
        {clBlue, 0, 0, 255},      {clFuchsia, 255, 0, 255},   {clWhite, 255, 255, 255},
        {0x123456, 0x56, 0x34, 0x12},
    };
    for (const TCase& c : cases) {
        const QColor q = GraphicsColorToQColor(c.Color);
        // std::hex makes a failing case print its colour value in hexadecimal.
        EXPECT_EQ(q, QColor(c.R, c.G, c.B)) << std::hex << c.Color;
    }
}

// Only these two system colours are checked: clWindow must come from QPalette::Base and clBtnFace
// from QPalette::Button of the application palette in force at the call.
TEST(GraphicsColorTest, SystemColoursComeFromThePalette) {
    const QPalette saved = QGuiApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    palette.setColor(QPalette::Button, QColor(4, 5, 6));
    QGuiApplication::setPalette(palette);
    EXPECT_EQ(GraphicsColorToQColor(clWindow), QColor(1, 2, 3));
    EXPECT_EQ(GraphicsColorToQColor(clBtnFace), QColor(4, 5, 6));
    // The checks above are EXPECTs, which do not abort, so this restore always runs and later
    // tests see the original palette.
    QGuiApplication::setPalette(saved);
}

// Each pixel holds its own coordinates, so a turned image tells where every
// pixel was taken from.
QImage CoordinateImage(int w, int h) {
    // qRgb(x, y, 0) stores x in red and y in green, so a pixel's colour is its own coordinates;
    // this only works while both stay below 256.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x, y, 0));
    return image;
}

// One turn: the angle in degrees, the image size, and the inverse mapping the turned image must
// show.
struct TTurnCase {
    int Angle;
    int W;
    int H;
    // Source of destination pixel (i, j), before clamping to the border.
    std::function<TPixel(int i, int j, int cx, int cy)> Source;
};

std::ostream& operator<<(std::ostream& out, const TTurnCase& c) {
    return out << c.Angle << " degrees on " << c.W << "x" << c.H;
}

class RotateBitmapTest : public ::testing::TestWithParam<TTurnCase> {};

TEST_P(RotateBitmapTest, EveryPixelComesFromItsInverseTurnClampedToTheBorder) {
    const TTurnCase& c = GetParam();
    QImage image = CoordinateImage(c.W, c.H);
    RotateBitmap(image, c.Angle);
    ASSERT_EQ(image.size(), QSize(c.W, c.H));
    // Integer centre: on 5x3 this is (2, 1), not the exact middle (2.5, 1.5).
    const int cx = c.W / 2;
    const int cy = c.H / 2;
    for (int i = 0; i < c.W; ++i) {
        for (int j = 0; j < c.H; ++j) {
            const TPixel s = c.Source(i, j, cx, cy);
            // A source that falls outside the image takes the nearest border pixel, e.g. (-1, 3)
            // on 5x3 becomes (0, 2).
            const int xs = std::clamp(s.first, 0, c.W - 1);
            const int ys = std::clamp(s.second, 0, c.H - 1);
            // Only the RGB bytes are compared; the alpha byte is masked off on both sides.
            ASSERT_EQ(image.pixel(i, j) & 0xFFFFFFu, qRgb(xs, ys, 0) & 0xFFFFFFu)
                << "destination " << i << "," << j;
        }
    }
}

const auto Unturned = [](int i, int j, int, int) { return TPixel{i, j}; };
// The top edge moves to the right.
const auto Quarter = [](int i, int j, int cx, int cy) { return TPixel{j - cy + cx, cx + cy - i}; };
// On 64x64 destination (0, 0) takes (64, 64), which clamps to (63, 63).
const auto Half = [](int i, int j, int cx, int cy) { return TPixel{2 * cx - i, 2 * cy - j}; };
// Inverse of Quarter: destination (i, j) takes what Quarter would send to (i, j).
const auto ThreeQuarters = [](int i, int j, int cx, int cy) { return TPixel{cx + cy - j, i - cx + cy}; };

// -90 must behave as 270, and 360 and 450 as 0 and 90; the 5x3 cases check that a turn on a
// non-square image keeps its size.
INSTANTIATE_TEST_SUITE_P(
    QuarterTurns, RotateBitmapTest,
    ::testing::Values(TTurnCase{0, 64, 64, Unturned}, TTurnCase{90, 64, 64, Quarter},
                      TTurnCase{180, 64, 64, Half}, TTurnCase{270, 64, 64, ThreeQuarters},
                      TTurnCase{360, 16, 16, Unturned}, TTurnCase{-90, 16, 16, ThreeQuarters},
                      TTurnCase{450, 16, 16, Quarter}, TTurnCase{90, 5, 3, Quarter},
                      TTurnCase{180, 5, 3, Half}));

TEST(RotateBitmapTest, ObliqueTurnSamplesTheNearestPixel) {
    // 45 degrees on 5x5 about (2, 2): destination (4, 2) is 2 right of the
    // centre, its inverse turn lies at (2 + 1.414, 2 - 1.414), nearest (3, 1);
    // (4, 4) is at distance 2.83 along the diagonal and maps onto the
    // centre's row, (2 + 2.83, 2), nearest (5, 2), clamped to (4, 2).
    QImage image = CoordinateImage(5, 5);
    RotateBitmap(image, 45);
    EXPECT_EQ(image.pixel(4, 2) & 0xFFFFFFu, qRgb(3, 1, 0) & 0xFFFFFFu);
    EXPECT_EQ(image.pixel(4, 4) & 0xFFFFFFu, qRgb(4, 2, 0) & 0xFFFFFFu);
    // The centre pixel maps onto itself at any angle.
    EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFFu, qRgb(2, 2, 0) & 0xFFFFFFu);
}

// Black pixels take the given colour and white pixels become black; 0x123456 comes out as QRgb
// 0x563412 by the byte order of the first test, and with clBlack both pixels end up black.
TEST(ColorizeMonochromeTest, BlackBecomesTheColourAndWhiteBecomesBlack) {
    QImage source(2, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(0, 0, 0));
    source.setPixel(1, 0, qRgb(255, 255, 255));
    const struct {
        TGraphicsColor Color;
        QRgb Expected;
    } cases[] = {{clRed, 0xFF0000}, {clBlue, 0x0000FF}, {0x123456, 0x563412}, {clBlack, 0x000000}};
    for (const auto& c : cases) {
        const QImage result = ColorizeMonochrome(source, c.Color);
        ASSERT_EQ(result.size(), source.size());
        EXPECT_EQ(RgbAt(result, 0, 0), c.Expected) << std::hex << c.Color;
        EXPECT_EQ(RgbAt(result, 1, 0), RgbBlack) << std::hex << c.Color;
    }
}

TEST(ColorizeMonochromeTest, OneBitResourceGivesTheDiscInTheColour) {
    // The 1-bit resource is passed to ColorizeMonochrome as Qt loads it, in whatever format that
    // gives.
    const QImage loaded = QImage(QStringLiteral(":/MOON_BW_TINY"));
    ASSERT_FALSE(loaded.isNull());
    const QImage result = ColorizeMonochrome(loaded, clLime);
    const QImage bw = Resource("MOON_BW_TINY");
    // Lime pixels of the result must be exactly the black pixels of the picture, and black pixels
    // exactly the white ones.
    EXPECT_EQ(PixelsOf(result, RgbLime), PixelsOf(bw, RgbBlack));
    EXPECT_EQ(PixelsOf(result, RgbBlack), PixelsOf(bw, RgbWhite));
}

}  // namespace
}  // namespace kelvaron::test
