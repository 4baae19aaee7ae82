#include "moonpicture/phase_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "base/rounding.h"
#include "moonpicture/raster.h"
#include "theories/moon_aux.h"

namespace kelvaron {

using namespace raster;
using TInterval = TDiscSurface::TInterval;

bool SiteLit(double phaseAngle) { return phaseAngle <= ApolloLitUntil || phaseAngle >= ApolloLitFrom; }

void DrawDarkRuns(QImage& canvas, const TMoonGeometry& g, double phaseAngle) {
    EnsureRgb32Layout(canvas);
    const double k = CosDeg(phaseAngle);
    const QRgb black = ToRgb(clBlack);
    for (int i = 0; i <= g.Radius; ++i) {
        const double e = std::sqrt(static_cast<double>(g.Radius * g.Radius - i * i));
        const auto limb = static_cast<int>(RoundHalfEven(e));
        const auto terminator = static_cast<int>(RoundHalfEven(e * k));
        if (limb <= terminator) continue;
        int from = 0;
        int to = 0;
        if (phaseAngle < 180.0) {
            from = g.CenterX - limb;
            to = g.CenterX - terminator;
        } else {
            from = g.CenterX + terminator;
            to = g.CenterX + limb;
        }
        HorizontalRun(canvas, from, to, g.CenterY + i, black);
        HorizontalRun(canvas, from, to, g.CenterY - i, black);
    }
}

TSpot MarkerSpot(const TMoonGeometry& g, int angle) {
    const int halfW = g.Width / 2;
    const int halfH = g.Height / 2;
    const double dx = g.CenterX + SinDeg(-ApolloSiteLongitude) * -g.Radius - halfW;
    const double dy = g.CenterY - halfH;
    const double c = CosDeg(angle);
    const double s = SinDeg(angle);
    return {halfW + c * dx - s * dy, halfH + s * dx + c * dy};
}

void DrawMarker(QImage& canvas, const TMoonGeometry& g, int angle) {
    EnsureRgb32Layout(canvas);
    const TSpot spot = MarkerSpot(g, angle);
    const auto x = static_cast<int>(RoundHalfEven(spot.X));
    const auto y = static_cast<int>(RoundHalfEven(spot.Y));
    if (Inside(canvas, x, y)) Row(canvas, y)[x] = ToRgb(clRed);
}

// ---------------------------------------------------------------------------
// TDiscSurface

namespace {

// A colour channel from 0.0 to 255.0, rounded.
int RoundChannel(double value) { return static_cast<int>(value + 0.5); }

}  // namespace

TDiscSurface::TDiscSurface(QImage colors, std::vector<unsigned char> inside, int scale)
    : FColors(std::move(colors)),
      FInside(std::move(inside)),
      FScale(std::max(scale, 1)),
      FWidth(FColors.width()),
      FHeight(FColors.height()) {
    int left = FWidth, right = -1, top = FHeight, bottom = -1;
    for (int y = 0; y < FHeight; ++y) {
        for (int x = 0; x < FWidth; ++x) {
            if (FInside[static_cast<std::size_t>(y * FWidth + x)] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return;  // no disc: nothing drawn for it
    const double s = FScale;
    FCenterX = (left + right + 1) / 2.0 / s;
    FCenterY = (top + bottom + 1) / 2.0 / s;
    FHalfX = (right - left + 1) / 2.0 / s;
    FHalfY = (bottom - top + 1) / 2.0 / s;
}

TInterval TDiscSurface::Row(double y) const {
    if (FHalfY <= 0.0) return {};
    const double t = (y - FCenterY) / FHalfY;
    if (t <= -1.0 || t >= 1.0) return {};
    const double half = FHalfX * std::sqrt(1.0 - t * t);
    return {FCenterX - half, FCenterX + half};
}

QRgb TDiscSurface::ColorAt(double x, double y) const {
    const double fx = x * FScale - 0.5;
    const double fy = y * FScale - 0.5;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const double tx = fx - x0;
    const double ty = fy - y0;
    double r = 0.0, g = 0.0, b = 0.0, weight = 0.0;
    for (int dy = 0; dy <= 1; ++dy) {
        for (int dx = 0; dx <= 1; ++dx) {
            const int px = x0 + dx;
            const int py = y0 + dy;
            if (!On(px, py)) continue;
            const double w = (dx != 0 ? tx : 1.0 - tx) * (dy != 0 ? ty : 1.0 - ty);
            const QRgb c = raster::Row(FColors, py)[px];
            r += w * qRed(c);
            g += w * qGreen(c);
            b += w * qBlue(c);
            weight += w;
        }
    }
    if (weight > 0.0) return qRgb(RoundChannel(r / weight), RoundChannel(g / weight), RoundChannel(b / weight));
    return NearestColor(x * FScale, y * FScale);
}

bool TDiscSurface::On(int x, int y) const {
    return x >= 0 && y >= 0 && x < FWidth && y < FHeight && FInside[static_cast<std::size_t>(y * FWidth + x)] != 0;
}

QRgb TDiscSurface::NearestColor(double x, double y) const {
    // The mean of the nearest disc pixels, so that a tie does not depend on
    // the order of the search (a picture turned by half a turn stays the same
    // picture turned).
    const int cx = static_cast<int>(std::floor(x));
    const int cy = static_cast<int>(std::floor(y));
    const int reach = 2 * FScale;
    double best = 1e300;
    for (int py = cy - reach; py <= cy + reach; ++py)
        for (int px = cx - reach; px <= cx + reach; ++px)
            if (On(px, py)) best = std::min(best, (px + 0.5 - x) * (px + 0.5 - x) + (py + 0.5 - y) * (py + 0.5 - y));
    double r = 0.0, g = 0.0, b = 0.0;
    int count = 0;
    for (int py = cy - reach; py <= cy + reach; ++py) {
        for (int px = cx - reach; px <= cx + reach; ++px) {
            if (!On(px, py)) continue;
            const double d = (px + 0.5 - x) * (px + 0.5 - x) + (py + 0.5 - y) * (py + 0.5 - y);
            if (d > best + 1e-9) continue;
            const QRgb c = raster::Row(FColors, py)[px];
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
            ++count;
        }
    }
    if (count == 0) return qRgb(0, 0, 0);
    return qRgb(RoundChannel(r / count), RoundChannel(g / count), RoundChannel(b / count));
}

// ---------------------------------------------------------------------------
// Drawing per device pixel

namespace {

TInterval Intersect(TInterval a, TInterval b) { return {std::max(a.From, b.From), std::min(a.To, b.To)}; }

double Overlap(TInterval a, TInterval b) { return std::max(0.0, std::min(a.To, b.To) - std::max(a.From, b.From)); }

// The dark part of the disc of MoonGeometry for a phase angle, as the rows
// of DrawDarkRuns draw it but continuous: the circle of radius R about the
// centre of pixel (CenterX, CenterY), cut by the terminator, an ellipse with
// horizontal half-axis R * cos(phase angle). The runs include the limb's
// pixel, which reaches half a pixel beyond the circle; the half-chords are
// widened by that half pixel, so that the dark part covers the whole disc at
// new moon as the runs do, and vanishes at full moon.
class TDarkPart {
public:
    TDarkPart(const TMoonGeometry& g, double phaseAngle)
        : FCenterX(g.CenterX + 0.5),
          FCenterY(g.CenterY + 0.5),
          FRadius(g.Radius),
          FCos(CosDeg(phaseAngle)),
          FWaxing(phaseAngle < 180.0) {}

    TInterval Row(double y) const {
        const double dy = y - FCenterY;
        if (dy <= -FRadius || dy >= FRadius) return {};
        const double halfChord = std::sqrt(FRadius * FRadius - dy * dy) + 0.5;
        if (FWaxing) return {FCenterX - halfChord, FCenterX - FCos * halfChord};  // dark on the left
        return {FCenterX + FCos * halfChord, FCenterX + halfChord};
    }

private:
    double FCenterX;
    double FCenterY;
    double FRadius;
    double FCos;
    bool FWaxing;
};

// A device pixel's square, of side 2 * half about its centre, is measured
// along SubRows rows; along each row the covered length is exact.
constexpr int SubRows = 4;

// The disc's and the dark part's intervals on the rows of a square about y.
struct TSpans {
    TInterval Disc[SubRows];
    TInterval Dark[SubRows];
};

TSpans SpansAt(const TDiscSurface& disc, const TDarkPart& dark, bool darkOnDiscOnly, double y, double half) {
    TSpans spans;
    for (int j = 0; j < SubRows; ++j) {
        const double rowY = y - half + 2.0 * half * (j + 0.5) / SubRows;
        spans.Disc[j] = disc.Row(rowY);
        spans.Dark[j] = darkOnDiscOnly ? Intersect(dark.Row(rowY), spans.Disc[j]) : dark.Row(rowY);
    }
    return spans;
}

struct TCoverage {
    double Disc = 0.0;
    double Dark = 0.0;
    double Both = 0.0;
};

// How much of the square about x whose rows `spans` describes the disc, the
// dark part and both cover.
TCoverage Cover(const TSpans& spans, double x, double half) {
    const TInterval square{x - half, x + half};
    TCoverage c;
    for (int j = 0; j < SubRows; ++j) {
        c.Disc += Overlap(square, spans.Disc[j]);
        c.Dark += Overlap(square, spans.Dark[j]);
        c.Both += Overlap(square, Intersect(spans.Disc[j], spans.Dark[j]));
    }
    const double area = 2.0 * half * SubRows;
    return {std::min(c.Disc / area, 1.0), std::min(c.Dark / area, 1.0), std::min(c.Both / area, 1.0)};
}

}  // namespace

int DeviceExtent(int pixels, qreal ratio) { return static_cast<int>(std::ceil(pixels * ratio - 1e-9)); }

QImage RenderPhase(const TDiscSurface& disc, const TPhaseScene& scene, qreal ratio) {
    const TMoonGeometry& g = scene.Geometry;
    const TDarkPart dark(g, scene.PhaseAngle);

    QImage out(DeviceExtent(g.Width, ratio), DeviceExtent(g.Height, ratio), QImage::Format_ARGB32_Premultiplied);
    // The turn of RotateBitmap, about the centre of pixel (W div 2, H div 2);
    // points beyond the picture take the nearest point of its border.
    const double c = CosDeg(scene.Angle);
    const double s = SinDeg(scene.Angle);
    const double ox = g.Width / 2 + 0.5;
    const double oy = g.Height / 2 + 0.5;
    const double half = 0.5 / ratio;
    // Turned by a multiple of 180 degrees, a device row stays on one row of
    // the picture, whose intervals are found once.
    const bool rowsStay = scene.Angle % 180 == 0;
    TSpans spans;
    for (int row = 0; row < out.height(); ++row) {
        QRgb* to = Row(out, row);
        const double py = (row + 0.5) / ratio - oy;
        for (int column = 0; column < out.width(); ++column) {
            const double px = (column + 0.5) / ratio - ox;
            const double x = std::clamp(ox + px * c + py * s, 0.0, static_cast<double>(g.Width));
            const double y = std::clamp(oy - px * s + py * c, 0.0, static_cast<double>(g.Height));
            if (!rowsStay || column == 0) spans = SpansAt(disc, dark, scene.DarkOnDiscOnly, y, half);
            const TCoverage cover = Cover(spans, x, half);
            // Premultiplied: the lit disc in its colour, the dark part black.
            const double lit = cover.Disc - cover.Both;
            const double alpha = cover.Disc + cover.Dark - cover.Both;
            const QRgb color = lit > 0.0 ? disc.ColorAt(x, y) : 0u;
            to[column] = qRgba(RoundChannel(qRed(color) * lit), RoundChannel(qGreen(color) * lit),
                               RoundChannel(qBlue(color) * lit), RoundChannel(255.0 * std::min(alpha, 1.0)));
        }
    }

    if (scene.Marker) {
        // One picture pixel square on whole device pixels, at the site's
        // position before the rounding that places the 1x marker.
        const TSpot spot = MarkerSpot(g, scene.Angle);
        const int side = std::max(1, static_cast<int>(std::lround(ratio)));
        const auto left = static_cast<int>(std::lround(spot.X * ratio));
        const auto top = static_cast<int>(std::lround(spot.Y * ratio));
        for (int y = std::max(top, 0); y < std::min(top + side, out.height()); ++y)
            for (int x = std::max(left, 0); x < std::min(left + side, out.width()); ++x) Row(out, y)[x] = ToRgb(clRed);
    }
    out.setDevicePixelRatio(ratio);
    return out;
}

}  // namespace kelvaron
