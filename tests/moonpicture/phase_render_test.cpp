// The renderer on its own: no widget and no resources, only a disc surface
// made here and a scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "moonpicture/phase_render.h"

namespace kelvaron {
namespace {

// A disc of one colour, or of a checkerboard of two, filling the ellipse
// whose box is columns left..right, rows top..bottom of a picture of
// `size` pixels, drawn with `scale` pixels along each picture pixel.
TDiscSurface MadeDisc(int size, int left, int right, int top, int bottom, int scale, QRgb a, QRgb b) {
    const int n = size * scale;
    QImage colors(n, n, QImage::Format_RGB32);
    colors.fill(0xFF000000u);
    std::vector<unsigned char> inside(static_cast<std::size_t>(n * n), 0);
    const double cx = (left + right + 1) / 2.0 * scale;
    const double cy = (top + bottom + 1) / 2.0 * scale;
    const double ax = (right - left + 1) / 2.0 * scale;
    const double ay = (bottom - top + 1) / 2.0 * scale;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double dx = (x + 0.5 - cx) / ax;
            const double dy = (y + 0.5 - cy) / ay;
            if (dx * dx + dy * dy > 1.0) continue;
            inside[static_cast<std::size_t>(y * n + x)] = 1;
            colors.setPixel(x, y, ((x + y) % 2 == 0 ? a : b) | 0xFF000000u);
        }
    }
    return TDiscSurface(colors, std::move(inside), scale);
}

constexpr QRgb Grey = 0x808080;

double AlphaSum(const QImage& image) {
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

double LitSum(const QImage& image) {
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qRed(qPremultiply(image.pixel(x, y))) / 128.0;
    return sum;
}

// The ellipse found from a finer mask is the one of the coarse mask: the
// same rows, measured in picture pixels.
TEST(DiscSurfaceTest, FinerMaskGivesTheSameEllipse) {
    const TDiscSurface once = MadeDisc(64, 5, 58, 2, 54, 1, Grey, Grey);
    for (const int scale : {2, 4}) {
        const TDiscSurface finer = MadeDisc(64, 5, 58, 2, 54, scale, Grey, Grey);
        EXPECT_EQ(finer.Scale(), scale);
        for (const double y : {2.25, 10.0, 28.5, 40.75, 54.5}) {
            EXPECT_NEAR(finer.Row(y).From, once.Row(y).From, 1e-9) << scale << " " << y;
            EXPECT_NEAR(finer.Row(y).To, once.Row(y).To, 1e-9) << scale << " " << y;
        }
    }
}

// At the centre of one of its own pixels the surface gives that pixel's
// colour; halfway between two of them, their mean.
TEST(DiscSurfaceTest, ColoursComeFromTheFinerGrid) {
    const QRgb light = 0xC0C0C0;
    const QRgb dark = 0x404040;
    const TDiscSurface finer = MadeDisc(64, 5, 58, 2, 54, 2, light, dark);
    EXPECT_EQ(finer.ColorAt(32.25, 28.25) & 0xFFFFFFu, light);  // fine pixel (64, 56)
    EXPECT_EQ(finer.ColorAt(32.75, 28.25) & 0xFFFFFFu, dark);   // fine pixel (65, 56)
    EXPECT_EQ(qRed(finer.ColorAt(32.5, 28.25)), 0x80);
}

struct TRenderCase {
    double PhaseAngle;
    double LitShare;  // of the disc
};

// Per device pixel, the disc covers its area at any ratio; the lit part is
// the share the phase leaves (all at full moon, none at new moon, half at
// the quarters), and at new moon the dark part still covers the disc.
TEST(RenderPhaseTest, CoverageFollowsThePhase) {
    const TMoonGeometry& g = MoonGeometry[0];
    const TDiscSurface disc = MadeDisc(64, 5, 58, 2, 54, 2, Grey, Grey);
    const double area = M_PI * 27.0 * 26.5;
    for (const TRenderCase c : {TRenderCase{0.0, 1.0}, TRenderCase{90.0, 0.5}, TRenderCase{270.0, 0.5},
                                TRenderCase{180.0, 0.0}}) {
        for (const qreal ratio : {1.5, 2.0, 3.0}) {
            const QImage image = RenderPhase(disc, TPhaseScene{g, c.PhaseAngle, 0, false, true}, ratio);
            EXPECT_EQ(image.width(), static_cast<int>(std::ceil(64 * ratio)));
            EXPECT_EQ(image.devicePixelRatio(), ratio);
            const double r2 = ratio * ratio;
            EXPECT_NEAR(AlphaSum(image) / r2, area, 0.01 * area) << c.PhaseAngle << " at " << ratio;
            // The terminator's circle is MoonGeometry's, not quite the disc.
            EXPECT_NEAR(LitSum(image) / r2, c.LitShare * area, 0.04 * area) << c.PhaseAngle << " at " << ratio;
        }
    }
}

// The marker is one picture pixel square of pure red where MarkerSpot puts it.
TEST(RenderPhaseTest, MarkerWhereTheSpotIs) {
    const TMoonGeometry& g = MoonGeometry[0];
    const TDiscSurface disc = MadeDisc(64, 5, 58, 2, 54, 1, Grey, Grey);
    const TSpot spot = MarkerSpot(g, 0);
    const QImage image = RenderPhase(disc, TPhaseScene{g, 0.0, 0, true, false}, 2.0);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == 0xFF0000u) {
                ++red;
                EXPECT_NEAR(x / 2.0, spot.X, 1.0);
                EXPECT_NEAR(y / 2.0, spot.Y, 1.0);
            }
    EXPECT_EQ(red, 4);
}

}  // namespace
}  // namespace kelvaron
