// The composed picture from the real bitmaps, and how the widget paints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "moon_test_support.h"

namespace kelvaron::test {
namespace {

// Full moon, no marker, no turn: the picture is the bitmap with its black
// surround replaced by the key colour.
TEST(PictureTest, FullMoonIsTheBitmapOnTheKeyColour) {
    for (const TMoonStyle style : {msClassic, msColor}) {
        for (const TMoonSize size : {ms64, ms32, ms16}) {
            TMoonProbe moon;
            moon.setShowApollo11(false);
            moon.setMoonStyle(style);
            moon.setMoonSize(size);
            moon.RebuildAtPhase(0.0);
            const QImage bitmap = Resource(MoonBitmapNames[style][size]);
            const QImage& picture = moon.PictureBitmap();
            ASSERT_EQ(picture.size(), bitmap.size());
            EXPECT_EQ(moon.KeyColor(), clFuchsia);
            for (int y = 0; y < bitmap.height(); ++y) {
                for (int x = 0; x < bitmap.width(); ++x) {
                    const QRgb source = RgbAt(bitmap, x, y);
                    ASSERT_EQ(RgbAt(picture, x, y), source == RgbBlack ? RgbFuchsia : source)
                        << MoonBitmapNames[style][size] << " at " << x << "," << y;
                }
            }
        }
    }
}

struct TMonoCase {
    TGraphicsColor MoonColor;
    QRgb Disc;
    TGraphicsColor Key;
};

std::ostream& operator<<(std::ostream& out, const TMonoCase& c) {
    return out << "MoonColor " << std::hex << c.MoonColor;
}

class MonochromeTest : public ::testing::TestWithParam<TMonoCase> {};

TEST_P(MonochromeTest, DiscInMoonColourOnTheKeyColour) {
    const TMonoCase& c = GetParam();
    TMoonProbe moon;
    moon.setShowApollo11(false);
    moon.setMoonStyle(msMonochrome);
    moon.setMoonColor(c.MoonColor);
    moon.RebuildAtPhase(0.0);
    EXPECT_EQ(moon.KeyColor(), c.Key);
    const QRgb key = GraphicsColorToQColor(c.Key).rgb() & 0xFFFFFFu;
    const QImage bw = Resource("MOON_BW_LARGE");
    EXPECT_EQ(PixelsOf(moon.PictureBitmap(), c.Disc), PixelsOf(bw, RgbBlack));
    EXPECT_EQ(PixelsOf(moon.PictureBitmap(), key), PixelsOf(bw, RgbWhite));
}

INSTANTIATE_TEST_SUITE_P(Colours, MonochromeTest,
                         ::testing::Values(TMonoCase{clRed, 0xFF0000, clFuchsia},
                                           TMonoCase{clBlue, 0x0000FF, clFuchsia},
                                           TMonoCase{clLime, 0x00FF00, clFuchsia},
                                           // A fuchsia disc must stay visible.
                                           TMonoCase{clFuchsia, 0xFF00FF, clLime}));

TEST(PictureTest, BlackMonochromeDiscVanishesIntoTheKeyLeavingShadowAndMarker) {
    TMoonProbe moon;
    moon.setMoonStyle(msMonochrome);
    moon.setMoonColor(clBlack);
    moon.setDate(AfterLanding());
    moon.RebuildAtPhase(0.0);
    EXPECT_EQ(PixelsNotOf(moon.PictureBitmap(), RgbFuchsia), (TPixelSet{{42, 28}}));

    moon.RebuildAtPhase(90.0);  // marker lit, left half dark
    QImage shadow(64, 64, QImage::Format_RGB32);
    shadow.fill(0xFFFFFFFFu);
    moon.DrawShadow(shadow, ms64);
    TPixelSet expected = PixelsOf(shadow, RgbBlack);
    expected.insert({42, 28});
    EXPECT_EQ(PixelsNotOf(moon.PictureBitmap(), RgbFuchsia), expected);
    EXPECT_EQ(PixelsOf(moon.PictureBitmap(), RgbRed), (TPixelSet{{42, 28}}));
}

TEST(PictureTest, HalfTurnMovesTheLargeDiscDownAndRight) {
    TMoonProbe straight;
    straight.setShowApollo11(false);
    straight.RebuildAtPhase(0.0);
    TMoonProbe turned;
    turned.setShowApollo11(false);
    turned.setRotation(rot_180);
    turned.RebuildAtPhase(0.0);

    // The disc centre (31, 28) lands on (33, 36): the turn is about (32, 32).
    EXPECT_EQ(RgbAt(turned.PictureBitmap(), 33, 36), RgbAt(straight.PictureBitmap(), 31, 28));
    // The disc's columns 5-58 and rows 2-54 become 6-59 and 10-62.
    const TPixelSet disc = PixelsNotOf(turned.PictureBitmap(), RgbFuchsia);
    ASSERT_FALSE(disc.empty());
    const TBox box = BoxOf(disc);
    EXPECT_EQ(box.Left, 6);
    EXPECT_EQ(box.Right, 59);
    EXPECT_EQ(box.Top, 10);
    EXPECT_EQ(box.Bottom, 62);
    // Destination row 63 samples source row 1; row 0 would sample row 64,
    // beyond the border, and repeats row 63; column 0 likewise repeats column 63.
    for (int x = 0; x < 64; ++x) {
        const int xs = std::min(64 - x, 63);
        EXPECT_EQ(RgbAt(turned.PictureBitmap(), x, 63), RgbAt(straight.PictureBitmap(), xs, 1)) << x;
        EXPECT_EQ(RgbAt(turned.PictureBitmap(), x, 0), RgbAt(straight.PictureBitmap(), xs, 63)) << x;
    }
}

TEST(PictureTest, ChangingMoonColourOutsideMonochromeOnlyMattersAtTheNextBuild) {
    TMoonProbe moon;
    moon.setMoonColor(clFuchsia);
    EXPECT_EQ(moon.KeyColor(), clFuchsia);
    moon.UpdatePicture();
    EXPECT_EQ(moon.KeyColor(), clLime);
}

// Paints the widget over `background` the way a parent would show it.
QImage PaintOver(TMoon& moon, QRgb background) {
    QImage canvas(moon.size(), QImage::Format_RGB32);
    canvas.fill(0xFF000000u | background);
    moon.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    return canvas;
}

// Over a green parent, with Color blue: opaque, the key pixels show the
// control's colour; transparent, they show the parent.
struct TPaintCase {
    const char* Name;
    bool Transparent;
    QRgb KeyShowsAs;
};

std::ostream& operator<<(std::ostream& out, const TPaintCase& c) { return out << c.Name; }

class PaintTest : public ::testing::TestWithParam<TPaintCase> {};

TEST_P(PaintTest, DrawsAllButKeyPixelsOverColourOrBackground) {
    const TPaintCase& c = GetParam();
    TMoonProbe moon;
    moon.setShowApollo11(false);
    moon.setColor(clBlue);
    moon.setTransparent(c.Transparent);
    moon.RebuildAtPhase(180.0);  // all dark, and dark runs beside the disc
    const QImage painted = PaintOver(moon, 0x008000);
    const QImage& picture = moon.PictureBitmap();
    ASSERT_EQ(painted.size(), picture.size());
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb p = RgbAt(picture, x, y);
            ASSERT_EQ(RgbAt(painted, x, y), p == RgbFuchsia ? c.KeyShowsAs : p) << x << "," << y;
        }
    }
    // The shadow run on row 1, above the drawn disc, is painted; row 0 is key.
    EXPECT_EQ(RgbAt(painted, 31, 1), RgbBlack);
    EXPECT_EQ(RgbAt(painted, 31, 0), c.KeyShowsAs);
}

INSTANTIATE_TEST_SUITE_P(Modes, PaintTest,
                         ::testing::Values(TPaintCase{"Opaque", false, 0x0000FF},
                                           TPaintCase{"Transparent", true, 0x008000}),
                         [](const ::testing::TestParamInfo<TPaintCase>& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace kelvaron::test
