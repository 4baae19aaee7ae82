// The picture and the icon drawn for device pixel ratios above 1: the
// widget paints at the ratio of the device it paints on; the disc's outline
// and the terminator follow their curves per device pixel rather than in
// steps of one picture pixel, the bitmap is interpolated rather than
// enlarged into blocks, and the 1x picture is where they must agree.
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <cmath>
#include <optional>
#include <ostream>
#include <vector>

#include "moon_test_support.h"

namespace kelvaron::test {
namespace {

// The widget painted into an image of `ratio` device pixels per pixel.
QImage PaintAt(TMoon& moon, qreal ratio, QRgb canvas = 0xFF000000u) {
    QImage image(static_cast<int>(std::ceil(moon.width() * ratio)), static_cast<int>(std::ceil(moon.height() * ratio)),
                 QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(canvas);
    moon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Each pixel of `image` repeated as a factor x factor block: the 1x
// picture as a screen of that ratio would show it enlarged.
QImage Blocks(const QImage& image, int factor) {
    QImage out(image.width() * factor, image.height() * factor, QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, image.pixel(x / factor, y / factor));
    return out;
}

// How bright each pixel of row y is, 0 to 1 (red channel, premultiplied):
// with a white disc the lit part is 1, the dark part and the surround 0.
std::vector<double> Brightness(const QImage& image, int y) {
    std::vector<double> row(static_cast<std::size_t>(image.width()));
    for (int x = 0; x < image.width(); ++x) row[static_cast<std::size_t>(x)] = qRed(qPremultiply(image.pixel(x, y))) / 255.0;
    return row;
}

// The same down column x.
std::vector<double> ColumnBrightness(const QImage& image, int x) {
    std::vector<double> column(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        column[static_cast<std::size_t>(y)] = qRed(qPremultiply(image.pixel(x, y))) / 255.0;
    return column;
}

// Edges of a run of bright pixels (0.5 or more), in pixels from the image's
// left side. The partly bright pixels at an edge add their share, so an
// edge that falls inside a pixel is found to a fraction of it: the shares
// are counted from the run's wholly bright pixel nearest to the edge
// outwards, while the brightness falls. A run without a wholly bright pixel
// gives nothing.
constexpr double WhollyBright = 0.99;

// The left edge of the rightmost run.
std::optional<double> LeftEdgeOfLastRun(const std::vector<double>& row) {
    const auto at = [&](int x) { return row[static_cast<std::size_t>(x)]; };
    int last = static_cast<int>(row.size()) - 1;
    while (last >= 0 && at(last) < 0.5) --last;
    int first = last;
    while (first > 0 && at(first - 1) >= 0.5) --first;
    int inner = first;
    while (inner <= last && at(inner) < WhollyBright) ++inner;
    if (last < 0 || inner > last) return std::nullopt;
    double bright = at(inner);
    for (int x = inner - 1; x >= 0 && at(x) <= at(x + 1); --x) bright += at(x);
    return inner + 1 - bright;
}

// The right edge of the leftmost run.
std::optional<double> RightEdgeOfFirstRun(const std::vector<double>& row) {
    const auto at = [&](int x) { return row[static_cast<std::size_t>(x)]; };
    const int n = static_cast<int>(row.size());
    int first = 0;
    while (first < n && at(first) < 0.5) ++first;
    int last = first;
    while (last + 1 < n && at(last + 1) >= 0.5) ++last;
    int inner = last;
    while (inner >= first && inner < n && at(inner) < WhollyBright) --inner;
    if (first >= n || inner < first) return std::nullopt;
    double bright = at(inner);
    for (int x = inner + 1; x < n && at(x) <= at(x - 1); ++x) bright += at(x);
    return inner + bright;
}

// The ellipse the disc bitmaps of a size were drawn from: it fits the box
// of the disc's pixels, its half-axes reaching the outer sides of the
// extreme pixels. In picture pixels, pixel (i, j) covering [i, i+1) x [j, j+1).
struct TEllipse {
    double CenterX, CenterY, HalfX, HalfY;
    // Half the width of the disc at height y, or nothing beyond it.
    double HalfWidth(double y) const {
        const double t = (y - CenterY) / HalfY;
        return t * t < 1.0 ? HalfX * std::sqrt(1.0 - t * t) : 0.0;
    }
    // Half the height of the disc at x.
    double HalfHeight(double x) const {
        const double t = (x - CenterX) / HalfX;
        return t * t < 1.0 ? HalfY * std::sqrt(1.0 - t * t) : 0.0;
    }
};

TEllipse DiscEllipse(TMoonSize size) {
    const TBox b = BoxOf(PixelsOf(Resource(MoonBitmapNames[msMonochrome][size]), RgbBlack));
    return {(b.Left + b.Right + 1) / 2.0, (b.Top + b.Bottom + 1) / 2.0, (b.Right - b.Left + 1) / 2.0,
            (b.Bottom - b.Top + 1) / 2.0};
}

// A white disc with the dark part black on black, no marker: only the lit
// part is bright.
void WhiteDisc(TMoonProbe& moon, TMoonSize size, double phaseAngle) {
    moon.setShowApollo11(false);
    moon.setMoonStyle(msMonochrome);
    moon.setMoonColor(clWhite);
    moon.setMoonSize(size);
    moon.RebuildAtPhase(phaseAngle);
}

// Where the terminator crosses the height y (picture pixels) for a phase
// angle: the rows of the dark part reach half a pixel beyond the circle of
// MoonGeometry about the centre of pixel (CenterX, CenterY), as the runs of
// the 1x picture do, and the terminator is the ellipse through the ends of
// those widened half-chords with horizontal half-axis cos(phase angle)
// times theirs.
double TerminatorX(TMoonSize size, double phaseAngle, double y) {
    const TMoonGeometry& g = MoonGeometry[size];
    const double dy = y - (g.CenterY + 0.5);
    const double halfChord = std::sqrt(g.Radius * g.Radius - dy * dy) + 0.5;
    const double k = std::cos(phaseAngle * M_PI / 180.0);
    return phaseAngle < 180.0 ? g.CenterX + 0.5 - k * halfChord : g.CenterX + 0.5 + k * halfChord;
}

// The lit part's edge on the terminator's side along device row `row` of
// a picture drawn at `ratio`, in picture pixels: waxing (below 180) the lit
// part is on the right, waning on the left.
std::optional<double> TerminatorEdge(const QImage& image, int row, qreal ratio, double phaseAngle) {
    const std::vector<double> bright = Brightness(image, row);
    const std::optional<double> edge = phaseAngle < 180.0 ? LeftEdgeOfLastRun(bright) : RightEdgeOfFirstRun(bright);
    if (!edge) return std::nullopt;
    return *edge / ratio;
}

// Rows well inside the disc, where the terminator lies two or more pixels
// from the limb: there both edges are clean in every drawing.
bool TerminatorRowCounts(TMoonSize size, double phaseAngle, double y) {
    const TMoonGeometry& g = MoonGeometry[size];
    const TEllipse disc = DiscEllipse(size);
    if (std::abs(y - (g.CenterY + 0.5)) > 0.75 * g.Radius || disc.HalfWidth(y) == 0.0) return false;
    return std::abs(TerminatorX(size, phaseAngle, y) - disc.CenterX) < disc.HalfWidth(y) - 2.0;
}

struct TPhaseCase {
    TMoonSize Size;
    double PhaseAngle;
};

std::ostream& operator<<(std::ostream& out, const TPhaseCase& c) {
    return out << "size " << MoonGeometry[c.Size].Width << " phase " << c.PhaseAngle;
}

// On the 16-pixel disc the terminator lies within two pixels of the limb on
// every row at 45 and 225 degrees.
std::vector<TPhaseCase> PhaseCases() {
    std::vector<TPhaseCase> cases;
    for (const TMoonSize size : {ms64, ms32, ms16}) {
        for (const double phase : {45.0, 60.0, 90.0, 120.0, 135.0, 225.0, 240.0, 270.0, 300.0, 315.0}) {
            if (size == ms16 && (phase == 45.0 || phase == 225.0)) continue;
            cases.push_back({size, phase});
        }
    }
    return cases;
}

class TerminatorTest : public ::testing::TestWithParam<TPhaseCase> {};

// On every device row the terminator lies where its curve crosses that
// row, to a twentieth of a device pixel; enlarged 1x blocks miss it by more.
TEST_P(TerminatorTest, FollowsItsCurvePerDevicePixel) {
    const TPhaseCase& c = GetParam();
    TMoonProbe moon;
    WhiteDisc(moon, c.Size, c.PhaseAngle);
    for (const qreal ratio : {1.5, 2.0, 3.0}) {
        const QImage image = PaintAt(moon, ratio);
        int rows = 0;
        for (int row = 0; row < image.height(); ++row) {
            const double y = (row + 0.5) / ratio;
            if (!TerminatorRowCounts(c.Size, c.PhaseAngle, y)) continue;
            const std::optional<double> edge = TerminatorEdge(image, row, ratio, c.PhaseAngle);
            ASSERT_TRUE(edge.has_value()) << "ratio " << ratio << " row " << row;
            EXPECT_NEAR(*edge, TerminatorX(c.Size, c.PhaseAngle, y), 0.05 / ratio) << "ratio " << ratio << " row " << row;
            ++rows;
        }
        EXPECT_GT(rows, 0) << "ratio " << ratio;
    }

    // The same measure on the 1x picture enlarged into 2 x 2 blocks.
    const QImage blocks = Blocks(PaintAt(moon, 1.0), 2);
    double worst = 0.0;
    for (int row = 0; row < blocks.height(); ++row) {
        const double y = (row + 0.5) / 2.0;
        if (!TerminatorRowCounts(c.Size, c.PhaseAngle, y)) continue;
        const std::optional<double> edge = TerminatorEdge(blocks, row, 2.0, c.PhaseAngle);
        ASSERT_TRUE(edge.has_value()) << row;
        worst = std::max(worst, std::abs(*edge - TerminatorX(c.Size, c.PhaseAngle, y)));
    }
    EXPECT_GT(worst, 0.1) << "the enlarged 1x picture should miss the curve by more than the drawing at 2x";
}

// Averaged over the two device rows of each picture row, the terminator at
// 2x lies within a pixel and a half of the 1x one: the 1x runs include the
// terminator's pixel and round its column, so they reach up to a pixel
// further into the lit part, and near full moon they are never narrower than
// two pixels.
TEST_P(TerminatorTest, AgreesWithTheOneTimesPicture) {
    const TPhaseCase& c = GetParam();
    TMoonProbe moon;
    WhiteDisc(moon, c.Size, c.PhaseAngle);
    const QImage once = PaintAt(moon, 1.0);
    const QImage twice = PaintAt(moon, 2.0);
    int rows = 0;
    for (int row = 0; row < once.height(); ++row) {
        if (!TerminatorRowCounts(c.Size, c.PhaseAngle, row + 0.5)) continue;
        const std::optional<double> before = TerminatorEdge(once, row, 1.0, c.PhaseAngle);
        const std::optional<double> upper = TerminatorEdge(twice, 2 * row, 2.0, c.PhaseAngle);
        const std::optional<double> lower = TerminatorEdge(twice, 2 * row + 1, 2.0, c.PhaseAngle);
        ASSERT_TRUE(before && upper && lower) << "row " << row;
        EXPECT_NEAR((*upper + *lower) / 2.0, *before, 1.5) << "row " << row;
        ++rows;
    }
    EXPECT_GT(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(Phases, TerminatorTest, ::testing::ValuesIn(PhaseCases()));

class LimbTest : public ::testing::TestWithParam<TMoonSize> {};

// At full moon the lit part is the disc. On every device row its sides lie
// on the ellipse the bitmaps were drawn from to a twentieth of a device
// pixel (each row is measured exactly); on every device column its top and
// bottom to an eighth (a device pixel is measured along four rows). The
// enlarged 1x disc, a staircase of whole pixels, misses it by more.
TEST_P(LimbTest, DiscOutlineFollowsTheEllipsePerDevicePixel) {
    const TMoonSize size = GetParam();
    const TEllipse disc = DiscEllipse(size);
    TMoonProbe moon;
    WhiteDisc(moon, size, 0.0);
    // The worst distance of the lit part's two edges from the ellipse, in
    // picture pixels, along the device rows (`rows`) or columns that lie
    // within three quarters of the half-axis across them from the centre.
    const auto worstEdge = [&](const QImage& image, qreal ratio, bool rows) {
        const double center = rows ? disc.CenterY : disc.CenterX;
        const double half = rows ? disc.HalfY : disc.HalfX;
        const double along = rows ? disc.CenterX : disc.CenterY;
        double worst = 0.0;
        for (int line = 0; line < (rows ? image.height() : image.width()); ++line) {
            const double at = (line + 0.5) / ratio;
            if (std::abs(at - center) > 0.75 * half) continue;
            const std::vector<double> bright = rows ? Brightness(image, line) : ColumnBrightness(image, line);
            const std::optional<double> first = LeftEdgeOfLastRun(bright);
            const std::optional<double> last = RightEdgeOfFirstRun(bright);
            EXPECT_TRUE(first && last) << "ratio " << ratio << (rows ? " row " : " column ") << line;
            if (!first || !last) continue;
            const double reach = rows ? disc.HalfWidth(at) : disc.HalfHeight(at);
            worst = std::max({worst, std::abs(*first / ratio - (along - reach)), std::abs(*last / ratio - (along + reach))});
        }
        return worst;
    };
    for (const qreal ratio : {1.5, 2.0, 3.0}) {
        const QImage image = PaintAt(moon, ratio);
        EXPECT_LE(worstEdge(image, ratio, true), 0.05 / ratio) << "ratio " << ratio;
        EXPECT_LE(worstEdge(image, ratio, false), 0.125 / ratio) << "ratio " << ratio;
    }
    const QImage blocks = Blocks(PaintAt(moon, 1.0), 2);
    EXPECT_GT(worstEdge(blocks, 2.0, true), 0.1);
    EXPECT_GT(worstEdge(blocks, 2.0, false), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LimbTest, ::testing::Values(ms64, ms32, ms16));

struct TSurfaceCase {
    TMoonStyle Style;
    TMoonSize Size;
};

std::ostream& operator<<(std::ostream& out, const TSurfaceCase& c) {
    return out << MoonBitmapNames[c.Style][c.Size];
}

class SurfaceTest : public ::testing::TestWithParam<TSurfaceCase> {};

// The finer bitmap of a style and size, as loaded by the resource system.
QImage FineResource(const TSurfaceCase& c, int factor) {
    return Resource((QByteArray(MoonBitmapNames[c.Style][c.Size]) + "@" + QByteArray::number(factor) + "x").constData());
}

// At 2x and 4x the surface is the finer bitmap's: inside the disc, away
// from its rim, each device pixel has the colour of the bitmap's pixel
// there (a device pixel's centre is a bitmap pixel's centre), where the 1x
// picture enlarged into blocks, or interpolated, would show another colour
// at many of them.
TEST_P(SurfaceTest, FinerBitmapAtItsRatio) {
    const TSurfaceCase& c = GetParam();
    TMoonProbe moon;
    moon.setShowApollo11(false);
    moon.setMoonStyle(c.Style);
    moon.setMoonSize(c.Size);
    moon.RebuildAtPhase(0.0);
    // The icon of the picture's size: the same surface.
    const int side = MoonGeometry[c.Size].Width;
    moon.SetIconSizeSource([side] { return TIconSize{side, side}; });
    const TIcon& icon = moon.CreateMoonIcon();
    const QImage once = PaintAt(moon, 1.0);
    for (const int factor : {2, 4}) {
        const QImage fine = FineResource(c, factor);
        ASSERT_EQ(fine.size(), once.size() * factor) << factor;
        const QImage drawn = PaintAt(moon, factor);
        const QImage iconDrawn = icon.ToImage(factor);
        const QImage blocks = Blocks(once, factor);
        int interior = 0;
        int unlikeBlocks = 0;
        for (int y = 1; y + 1 < fine.height(); ++y) {
            for (int x = 1; x + 1 < fine.width(); ++x) {
                bool inside = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) inside = inside && RgbAt(fine, x + dx, y + dy) != RgbBlack;
                // Pixels within a picture pixel of the rim take a share of the surround.
                inside = inside && RgbAt(once, x / factor, y / factor) != RgbBlack &&
                         RgbAt(once, std::max(x / factor - 1, 0), y / factor) != RgbBlack &&
                         RgbAt(once, std::min(x / factor + 1, once.width() - 1), y / factor) != RgbBlack &&
                         RgbAt(once, x / factor, std::max(y / factor - 1, 0)) != RgbBlack &&
                         RgbAt(once, x / factor, std::min(y / factor + 1, once.height() - 1)) != RgbBlack;
                if (!inside) continue;
                ++interior;
                ASSERT_EQ(RgbAt(drawn, x, y), RgbAt(fine, x, y)) << factor << "x at " << x << "," << y;
                ASSERT_EQ(RgbAt(iconDrawn, x, y), RgbAt(fine, x, y)) << "icon " << factor << "x at " << x << "," << y;
                if (RgbAt(blocks, x, y) != RgbAt(fine, x, y)) ++unlikeBlocks;
            }
        }
        EXPECT_GT(interior, fine.width() * fine.height() / 4) << factor;
        EXPECT_GT(unlikeBlocks, interior / 2) << factor;
    }
}

// Distinct colours and the energy of the finest detail (each pixel's
// difference from the mean of its eight neighbours, squared) over the
// pixels whose neighbourhood lies wholly inside the disc of `inside`.
struct TDetail {
    int Colours = 0;
    double Energy = 0.0;
};

TDetail DetailOf(const QImage& image, const QImage& inside) {
    std::set<QRgb> colours;
    double energy = 0.0;
    int pixels = 0;
    for (int y = 1; y + 1 < image.height(); ++y) {
        for (int x = 1; x + 1 < image.width(); ++x) {
            bool in = true;
            double around = 0.0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    in = in && qAlpha(inside.pixel(x + dx, y + dy)) == 255 && RgbAt(inside, x + dx, y + dy) != RgbBlack;
                    if (dx != 0 || dy != 0) around += qGray(image.pixel(x + dx, y + dy));
                }
            }
            if (!in) continue;
            colours.insert(RgbAt(image, x, y));
            const double d = qGray(image.pixel(x, y)) - around / 8.0;
            energy += d * d;
            ++pixels;
        }
    }
    return {static_cast<int>(colours.size()), pixels > 0 ? energy / pixels : 0.0};
}

// At 2x the full Moon shows at least as much surface detail as the 1x
// bitmap scaled up smoothly: more distinct colours inside the disc, and more
// energy in the finest detail.
TEST_P(SurfaceTest, MoreDetailThanTheSmoothlyScaledBitmap) {
    const TSurfaceCase& c = GetParam();
    TMoonProbe moon;
    moon.setShowApollo11(false);
    moon.setMoonStyle(c.Style);
    moon.setMoonSize(c.Size);
    moon.RebuildAtPhase(0.0);
    const QImage once = PaintAt(moon, 1.0);
    const QImage twice = PaintAt(moon, 2.0);
    QImage smooth = once.scaled(once.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    smooth.setDevicePixelRatio(1.0);
    QImage drawn = twice;
    drawn.setDevicePixelRatio(1.0);
    // Both measured over the pixels inside both discs.
    QImage inside = drawn.copy();
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
            if (RgbAt(smooth, x, y) == RgbBlack || qAlpha(drawn.pixel(x, y)) < 255) inside.setPixel(x, y, 0xFF000000u);
    const TDetail scaled = DetailOf(smooth, inside);
    const TDetail own = DetailOf(drawn, inside);
    EXPECT_GT(own.Colours, scaled.Colours);
    EXPECT_GT(own.Energy, scaled.Energy);
    std::cout << MoonBitmapNames[c.Style][c.Size] << ": colours " << own.Colours << " against " << scaled.Colours
              << ", detail energy " << own.Energy << " against " << scaled.Energy << "\n";
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, SurfaceTest,
                         ::testing::Values(TSurfaceCase{msClassic, ms64}, TSurfaceCase{msColor, ms64},
                                           TSurfaceCase{msClassic, ms32}, TSurfaceCase{msColor, ms16}));

// A control larger than its picture (a window's design scaled to a larger
// font) is filled with the picture drawn for its size: at 96 pixels on a
// screen of ratio 1 the drawing for 1.5, at 128 on a screen of ratio 1.5 the
// drawing for 3, one image pixel on each device pixel.
TEST(DevicePictureTest, LargerControlDrawsForItsSize) {
    struct TLargerCase {
        int Side;
        qreal Device;
        qreal Drawing;
    };
    for (const TLargerCase& c : {TLargerCase{96, 1.0, 1.5}, TLargerCase{128, 1.0, 2.0}, TLargerCase{128, 1.5, 3.0}}) {
        TMoonProbe moon;
        moon.setMoonStyle(msColor);
        moon.setDate(AfterLanding());
        moon.setFixedSize(c.Side, c.Side);
        EXPECT_EQ(moon.PaintRatio(c.Device), c.Drawing);
        const QImage painted = PaintAt(moon, c.Device);
        QImage expected = moon.DevicePicture(c.Drawing).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(painted.size(), expected.size()) << c.Side;
        // Over the black canvas of PaintAt: the drawing over opaque black.
        int unlike = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                if (RgbAt(painted, x, y) != (qPremultiply(expected.pixel(x, y)) & 0xFFFFFFu)) ++unlike;
        EXPECT_EQ(unlike, 0) << c.Side << " at " << c.Device;
    }
}

// The sizes of the drawings, and the ratio they carry.
TEST(DevicePictureTest, CeilingOfTheDeviceSizeWithTheRatio) {
    struct TSizeCase {
        TMoonSize Size;
        qreal Ratio;
        int Pixels;
    };
    for (const TSizeCase& c : {TSizeCase{ms64, 1.0, 64}, TSizeCase{ms64, 2.0, 128}, TSizeCase{ms64, 1.5, 96},
                               TSizeCase{ms32, 1.25, 40}, TSizeCase{ms16, 1.3, 21}, TSizeCase{ms16, 3.0, 48}}) {
        TMoon moon;
        moon.setMoonSize(c.Size);
        const QImage picture = moon.DevicePicture(c.Ratio);
        EXPECT_EQ(picture.size(), QSize(c.Pixels, c.Pixels)) << c.Ratio;
        EXPECT_EQ(picture.devicePixelRatio(), c.Ratio);
    }
}

// The device pixel ratio comes from the device painted on, not from the
// widget's screen: into a 2x image the drawing for 2, into a 1x image the
// 1x picture, whichever was painted before; a rebuild is drawn afresh.
TEST(DevicePictureTest, PaintTakesTheRatioOfTheDevice) {
    TMoonProbe moon;
    moon.setDate(AfterLanding());
    moon.RebuildAtPhase(60.0);
    const QImage once = PaintAt(moon, 1.0);

    QImage expected(128, 128, QImage::Format_ARGB32);
    expected.setDevicePixelRatio(2.0);
    expected.fill(0xFF000000u);
    {
        QPainter painter(&expected);
        painter.drawImage(QPoint(0, 0), moon.DevicePicture(2.0));
    }
    const QImage twice = PaintAt(moon, 2.0);
    EXPECT_EQ(twice, expected);
    EXPECT_NE(twice, Blocks(once, 2).convertToFormat(twice.format()));
    EXPECT_EQ(PaintAt(moon, 1.0), once);

    moon.RebuildAtPhase(250.0);
    TMoonProbe fresh;
    fresh.setDate(AfterLanding());
    fresh.RebuildAtPhase(250.0);
    EXPECT_EQ(PaintAt(moon, 2.0), PaintAt(fresh, 2.0));
    EXPECT_NE(PaintAt(moon, 2.0), twice);
}

// Turned by 180 degrees about the centre of picture pixel (32, 32), the
// drawing at 2x is the unturned one turned about device point (65, 65):
// device pixel (x, y) shows what (129 - x, 129 - y) showed, where that lies
// inside the picture.
TEST(DevicePictureTest, HalfTurnTurnsTheDrawing) {
    TMoonProbe straight;
    straight.setShowApollo11(false);
    straight.setMoonStyle(msColor);
    straight.RebuildAtPhase(70.0);
    TMoonProbe turned;
    turned.setShowApollo11(false);
    turned.setMoonStyle(msColor);
    turned.setRotation(rot_180);
    turned.RebuildAtPhase(70.0);
    const QImage a = straight.DevicePicture(2.0);
    const QImage b = turned.DevicePicture(2.0);
    for (int y = 2; y < 128; ++y) {
        for (int x = 2; x < 128; ++x) {
            const QRgb p = b.pixel(x, y);
            const QRgb q = a.pixel(129 - x, 129 - y);
            ASSERT_LE(std::abs(qRed(p) - qRed(q)), 1) << x << "," << y;
            ASSERT_LE(std::abs(qGreen(p) - qGreen(q)), 1) << x << "," << y;
            ASSERT_LE(std::abs(qBlue(p) - qBlue(q)), 1) << x << "," << y;
            ASSERT_LE(std::abs(qAlpha(p) - qAlpha(q)), 1) << x << "," << y;
        }
    }
}

struct TMarkerCase {
    TMoonSize Size;
    TRotate Rotation;
    int Angle;
};

std::ostream& operator<<(std::ostream& out, const TMarkerCase& c) {
    return out << "size " << MoonGeometry[c.Size].Width << " rotation " << c.Rotation << " angle " << c.Angle;
}

class MarkerAtRatioTest : public ::testing::TestWithParam<TMarkerCase> {};

// The marker is one picture pixel square on whole device pixels, centred
// within three quarters of a pixel of the 1x marker's centre (that one is
// rounded to a pixel, this one to a device pixel).
TEST_P(MarkerAtRatioTest, OnePicturePixelWhereThe1xMarkerIs) {
    const TMarkerCase& c = GetParam();
    TMoonProbe moon;
    moon.setDate(AfterLanding());
    moon.setMoonSize(c.Size);
    moon.setRotationAngle(c.Angle);
    moon.setRotation(c.Rotation);
    moon.RebuildAtPhase(20.0);
    const TPixelSet once = PixelsOf(moon.PictureBitmap(), RgbRed);
    ASSERT_EQ(once.size(), 1u);
    const TPixelSet twice = PixelsOf(moon.DevicePicture(2.0), RgbRed);
    ASSERT_EQ(twice.size(), 4u);
    const TPixel corner = *twice.begin();
    EXPECT_EQ(twice, (TPixelSet{corner,
                                {corner.first + 1, corner.second},
                                {corner.first, corner.second + 1},
                                {corner.first + 1, corner.second + 1}}));
    EXPECT_NEAR((corner.first + 1) / 2.0, once.begin()->first + 0.5, 0.75);
    EXPECT_NEAR((corner.second + 1) / 2.0, once.begin()->second + 0.5, 0.75);
}

INSTANTIATE_TEST_SUITE_P(Turns, MarkerAtRatioTest,
                         ::testing::Values(TMarkerCase{ms64, rot_none, 0}, TMarkerCase{ms64, rot_90, 0},
                                           TMarkerCase{ms64, rot_180, 0}, TMarkerCase{ms64, rot_270, 0},
                                           TMarkerCase{ms64, rot_angle, 37}, TMarkerCase{ms32, rot_none, 0},
                                           TMarkerCase{ms32, rot_180, 0}, TMarkerCase{ms16, rot_angle, -123}));

// Without the marker, a monochrome black disc vanishes at 2x as at 1x:
// only the dark part is drawn.
TEST(DevicePictureTest, BlackMonochromeDiscStaysInvisible) {
    TMoonProbe moon;
    moon.setShowApollo11(false);
    moon.setMoonStyle(msMonochrome);
    moon.setMoonColor(clBlack);
    moon.RebuildAtPhase(0.0);
    const QImage full = moon.DevicePicture(2.0);
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) ASSERT_EQ(qAlpha(full.pixel(x, y)), 0) << x << "," << y;
    moon.RebuildAtPhase(180.0);
    const QImage dark = moon.DevicePicture(2.0);
    EXPECT_EQ(qAlpha(dark.pixel(64, 57)), 255);
    EXPECT_EQ(RgbAt(dark, 64, 57), RgbBlack);
}

// ---------------------------------------------------------------------------
// The icon

class IconAtRatioTest : public ::testing::Test {
protected:
    void SetUp() override {
        moon_.SetIconSizeSource([] { return TIconSize{32, 32}; });
        moon_.setShowApollo11(false);
        moon_.setMoonStyle(msMonochrome);
        moon_.setMoonColor(clWhite);
    }
    TMoonProbe moon_;
};

// The application icon carries the 1x image unchanged and images for the
// higher ratios, each drawn at its own size; Qt picks them by device size.
TEST_F(IconAtRatioTest, QIconOffersTheHigherResolutionImages) {
    moon_.setShowApollo11(true);
    moon_.setDate(AfterLanding());
    moon_.SetPhase(40.0);
    const TIcon& icon = moon_.CreateMoonIcon();
    const QImage once = icon.ToImage();
    EXPECT_EQ(icon.ToImage(1.0), once);
    const QImage twice = icon.ToImage(2.0);
    EXPECT_EQ(twice.size(), QSize(64, 64));
    EXPECT_EQ(twice.devicePixelRatio(), 2.0);

    const QIcon qicon = icon.ToQIcon();
    EXPECT_EQ(qicon.availableSizes(),
              (QList<QSize>{QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(96, 96), QSize(128, 128)}));
    EXPECT_EQ(qicon.pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32), once);
    QImage picked = qicon.pixmap(QSize(32, 32), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picked.size(), QSize(64, 64));
    picked.setDevicePixelRatio(2.0);
    EXPECT_EQ(picked, twice);
    EXPECT_EQ(qicon.pixmap(QSize(128, 128), 1.0).toImage().convertToFormat(QImage::Format_ARGB32).size(), QSize(128, 128));
}

// The higher-resolution images show the picture of the call that made the
// icon, whatever changed later.
TEST_F(IconAtRatioTest, ImagesKeepTheirPicture) {
    moon_.SetPhase(90.0);
    const TIcon& icon = moon_.CreateMoonIcon();
    const QImage before = icon.ToImage(2.0);
    moon_.SetPhase(270.0);
    moon_.setMoonColor(clRed);
    EXPECT_EQ(icon.ToImage(2.0), before);
    const QImage after = moon_.CreateMoonIcon().ToImage(2.0);
    EXPECT_NE(after, before);
}

// The 2x icon is opaque where the 1x mask is (whole 2 x 2 blocks, away from
// the rim) and transparent where it is not; its dark part stays on the disc,
// and its terminator follows its curve.
TEST_F(IconAtRatioTest, TwoTimesIconFollowsMaskAndTerminator) {
    moon_.SetPhase(120.0);
    const TIcon& icon = moon_.CreateMoonIcon();
    const QImage twice = icon.ToImage(2.0);
    const QImage& mask = icon.Mask();
    for (int y = 1; y < 31; ++y) {
        for (int x = 1; x < 31; ++x) {
            int opaque = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) opaque += mask.pixelIndex(x + dx, y + dy) == 0 ? 1 : 0;
            if (opaque != 0 && opaque != 9) continue;
            for (int dy = 0; dy <= 1; ++dy)
                for (int dx = 0; dx <= 1; ++dx)
                    EXPECT_EQ(qAlpha(twice.pixel(2 * x + dx, 2 * y + dy)), opaque == 9 ? 255 : 0) << x << "," << y;
        }
    }
    for (int row = 0; row < 64; ++row) {
        const double y = (row + 0.5) / 2.0;
        if (!TerminatorRowCounts(ms32, 120.0, y)) continue;
        const std::optional<double> edge = TerminatorEdge(twice, row, 2.0, 120.0);
        ASSERT_TRUE(edge.has_value()) << row;
        EXPECT_NEAR(*edge, TerminatorX(ms32, 120.0, y), 0.025) << row;
    }

    // At new moon the whole disc is dark and nothing beyond it is drawn: the
    // icon covers exactly what it covers at full moon.
    moon_.SetPhase(0.0);
    const QImage full = moon_.CreateMoonIcon().ToImage(2.0);
    moon_.SetPhase(180.0);
    const QImage dark = moon_.CreateMoonIcon().ToImage(2.0);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(RgbAt(dark, x, y), RgbBlack) << x << "," << y;
            ASSERT_EQ(qAlpha(dark.pixel(x, y)), qAlpha(full.pixel(x, y))) << x << "," << y;
        }
    }
}

// An icon given only its images has nothing to offer beyond them.
TEST(PlainIconTest, WithoutADrawingOnlyTheImage) {
    QImage mask(16, 16, QImage::Format_RGB32);
    mask.fill(0xFFFFFFFFu);
    QImage colour(16, 16, QImage::Format_RGB32);
    colour.fill(0xFF0000FFu);
    TIcon icon;
    icon.SetImages(mask, colour);
    EXPECT_EQ(icon.ToImage(2.0), icon.ToImage());
    EXPECT_EQ(icon.ToQIcon().availableSizes(), (QList<QSize>{QSize(16, 16)}));
}

}  // namespace
}  // namespace kelvaron::test
