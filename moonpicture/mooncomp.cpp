#include "moonpicture/mooncomp.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "astro/sun_moon.h"
#include "base/errors.h"
#include "base/rounding.h"
#include "theories/moon_aux.h"

namespace kelvaron {

const TDateTime ApolloLandingTime = EncodeDate(1969, 7, 20) + EncodeTime(20, 17, 43, 0);

namespace {

// The landing site is lit from sunrise (terminator at 90 degrees of phase
// past the site's meridian) until sunset.
constexpr double ApolloLitUntil = 113.41666666666667;
constexpr double ApolloLitFrom = 293.4166666666667;
static_assert(ApolloLitUntil == 90.0 + ApolloSiteLongitude);
static_assert(ApolloLitFrom == 270.0 + ApolloSiteLongitude);

constexpr QRgb RgbMask = 0x00FFFFFFu;

QRgb Opaque(QRgb rgb) { return rgb | 0xFF000000u; }

QRgb ToRgb(TGraphicsColor color) { return Opaque(GraphicsColorToQColor(color).rgb()); }

bool SameRgb(QRgb a, QRgb b) { return (a & RgbMask) == (b & RgbMask); }

QRgb* Row(QImage& image, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)); }
const QRgb* Row(const QImage& image, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

bool Inside(const QImage& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height();
}

// Every picture is worked on as 32-bit RGB so that pixels compare and
// combine bit for bit; a failed load gives an empty image.
QImage To32Bit(const QImage& image) {
    if (image.isNull() || image.format() == QImage::Format_RGB32) return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

// A canvas handed in from outside is brought to a layout the pixel loops
// can write without running past its rows.
void EnsureRgb32Layout(QImage& image) {
    const QImage::Format f = image.format();
    if (image.isNull() || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
        f == QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    image = image.convertToFormat(QImage::Format_RGB32);
}

QImage LoadBitmapResource(const char* name) {
    return To32Bit(QImage(QStringLiteral(":/") + QLatin1String(name)));
}

// Copies `source` onto `dest` at (0, 0), except the pixels that have the
// colour of the source's own bottom-left pixel.
void DrawKeyedOnBottomLeft(QImage& dest, const QImage& source) {
    if (source.isNull()) return;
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

// Columns x0 to x1 inclusive on row y, clipped to the image.
void HorizontalRun(QImage& image, int x0, int x1, int y, QRgb rgb) {
    if (y < 0 || y >= image.height()) return;
    QRgb* row = Row(image, y);
    for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x) row[x] = rgb;
}

// Replaces the 4-connected area of colour `surface` that contains (x, y) by
// `fill`; nothing when (x, y) has another colour.
void FloodFillSurface(QImage& image, int x, int y, QRgb surface, QRgb fill) {
    if (!Inside(image, x, y) || !SameRgb(Row(image, y)[x], surface) || SameRgb(surface, fill)) return;
    std::vector<std::pair<int, int>> pending{{x, y}};
    while (!pending.empty()) {
        const auto [px, py] = pending.back();
        pending.pop_back();
        if (!Inside(image, px, py) || !SameRgb(Row(image, py)[px], surface)) continue;
        Row(image, py)[px] = Opaque(fill);
        pending.emplace_back(px + 1, py);
        pending.emplace_back(px - 1, py);
        pending.emplace_back(px, py + 1);
        pending.emplace_back(px, py - 1);
    }
}

// The key colour of a rebuild: a fuchsia disc must not vanish into a
// fuchsia key.
TGraphicsColor KeyColorFor(TGraphicsColor moonColor) {
    return SameRgb(ToRgb(moonColor), ToRgb(clFuchsia)) ? clLime : clFuchsia;
}

// A rebuild's picture before the dark part: the bitmap of `style` and `size`
// (a monochrome one recoloured) over `key`, its surround left in the key.
QImage ComposeOnKey(TMoonStyle style, TMoonSize size, TGraphicsColor moonColor, TGraphicsColor key) {
    QImage loaded = LoadBitmapResource(MoonBitmapNames[style][size]);
    QImage picture(loaded.size(), QImage::Format_RGB32);
    if (style == msMonochrome) loaded = ColorizeMonochrome(std::move(loaded), moonColor);
    picture.fill(ToRgb(key));
    DrawKeyedOnBottomLeft(picture, loaded);
    return picture;
}

// An icon's images before the dark part: the mask from the monochrome
// bitmap (white, transparent in the icon, around a black disc) and the
// colour image, whose monochrome disc is recoloured on black.
void ComposeIcon(TMoonStyle style, TMoonSize size, TGraphicsColor moonColor, QImage& mask,
                 QImage& colorImage) {
    const TMoonGeometry& g = MoonGeometry[size];
    mask = QImage(g.Width, g.Height, QImage::Format_RGB32);
    mask.fill(Opaque(0));
    QImage loading = LoadBitmapResource(MoonBitmapNames[msMonochrome][size]);
    DrawOpaque(mask, loading);

    colorImage = QImage(g.Width, g.Height, QImage::Format_RGB32);
    colorImage.fill(Opaque(0));
    loading = LoadBitmapResource(MoonBitmapNames[style][size]);
    DrawOpaque(colorImage, loading);

    if (style == msMonochrome) {
        const QRgb key = ToRgb(KeyColorFor(moonColor));
        const QRgb black = ToRgb(clBlack);
        FloodFillSurface(colorImage, 0, 0, ToRgb(clWhite), key);
        FloodFillSurface(colorImage, g.CenterX, g.CenterY, black, ToRgb(moonColor));
        FloodFillSurface(colorImage, 0, 0, key, black);
    }
}

struct TSpot {
    double X;
    double Y;
};

// The landing site in a picture of `g` turned by `angle`, in pixel
// coordinates before rounding: R sin(longitude) right of the disc centre, on
// the centre's row, then the same turn about (W div 2, H div 2) as the
// picture's.
TSpot MarkerSpot(const TMoonGeometry& g, int angle) {
    const int halfW = g.Width / 2;
    const int halfH = g.Height / 2;
    const double dx = g.CenterX + SinDeg(-ApolloSiteLongitude) * -g.Radius - halfW;
    const double dy = g.CenterY - halfH;
    const double c = CosDeg(angle);
    const double s = SinDeg(angle);
    return {halfW + c * dx - s * dy, halfH + s * dx + c * dy};
}

// The picture with its key-colour pixels transparent, as it is painted at 1x.
QImage KeyedToTransparent(const QImage& picture, TGraphicsColor keyColor) {
    QImage out(picture.size(), QImage::Format_ARGB32);
    const QRgb key = ToRgb(keyColor);
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* from = Row(picture, y);
        QRgb* to = Row(out, y);
        for (int x = 0; x < out.width(); ++x) to[x] = SameRgb(from[x], key) ? 0u : Opaque(from[x]);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Drawing for a device pixel ratio above 1
//
// Coordinates are continuous picture pixels: pixel (i, j) covers [i, i+1) x
// [j, j+1). A device pixel is mapped back through the turn to the unturned
// picture; there the disc, the dark part and their overlap are measured as
// the part of the device pixel's square they cover, and the disc's colour is
// the bitmap interpolated between pixel centres.

// Device pixels along a side of `pixels` picture pixels.
int DeviceExtent(int pixels, qreal ratio) { return static_cast<int>(std::ceil(pixels * ratio - 1e-9)); }

// A colour channel from 0.0 to 255.0, rounded.
int RoundChannel(double value) { return static_cast<int>(value + 0.5); }

struct TInterval {
    double From = 0.0;
    double To = 0.0;  // empty unless To > From
};

TInterval Intersect(TInterval a, TInterval b) { return {std::max(a.From, b.From), std::min(a.To, b.To)}; }

double Overlap(TInterval a, TInterval b) { return std::max(0.0, std::min(a.To, b.To) - std::max(a.From, b.From)); }

// The disc of a bitmap: which pixels belong to it, their colours, and the
// ellipse through the disc's bounding box that the bitmaps were drawn from
// (a pixel is on the disc when its centre lies inside the ellipse).
class TDisc {
public:
    TDisc(QImage colors, std::vector<unsigned char> inside)
        : FColors(std::move(colors)), FInside(std::move(inside)), FWidth(FColors.width()), FHeight(FColors.height()) {
        const int w = FWidth;
        int left = w, right = -1, top = FHeight, bottom = -1;
        for (int y = 0; y < FHeight; ++y) {
            for (int x = 0; x < w; ++x) {
                if (FInside[static_cast<std::size_t>(y * w + x)] == 0) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (right < 0) return;  // no disc: nothing drawn for it
        FCenterX = (left + right + 1) / 2.0;
        FCenterY = (top + bottom + 1) / 2.0;
        FHalfX = (right - left + 1) / 2.0;
        FHalfY = (bottom - top + 1) / 2.0;
    }

    // The part of the row at height y inside the ellipse.
    TInterval Row(double y) const {
        if (FHalfY <= 0.0) return {};
        const double t = (y - FCenterY) / FHalfY;
        if (t <= -1.0 || t >= 1.0) return {};
        const double half = FHalfX * std::sqrt(1.0 - t * t);
        return {FCenterX - half, FCenterX + half};
    }

    // The disc's colour at (x, y), interpolated between the centres of the
    // four nearest disc pixels; at the rim, where all four lie outside the
    // disc, the nearest disc pixel's.
    QRgb ColorAt(double x, double y) const {
        const double fx = x - 0.5;
        const double fy = y - 0.5;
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
                const QRgb c = ::kelvaron::Row(FColors, py)[px];
                r += w * qRed(c);
                g += w * qGreen(c);
                b += w * qBlue(c);
                weight += w;
            }
        }
        if (weight > 0.0) return qRgb(RoundChannel(r / weight), RoundChannel(g / weight), RoundChannel(b / weight));
        return NearestColor(x, y);
    }

private:
    bool On(int x, int y) const {
        return x >= 0 && y >= 0 && x < FWidth && y < FHeight && FInside[static_cast<std::size_t>(y * FWidth + x)] != 0;
    }

    QRgb NearestColor(double x, double y) const {
        const int cx = static_cast<int>(std::floor(x));
        const int cy = static_cast<int>(std::floor(y));
        double best = 1e300;
        QRgb color = qRgb(0, 0, 0);
        for (int py = cy - 2; py <= cy + 2; ++py) {
            for (int px = cx - 2; px <= cx + 2; ++px) {
                if (!On(px, py)) continue;
                const double d = (px + 0.5 - x) * (px + 0.5 - x) + (py + 0.5 - y) * (py + 0.5 - y);
                if (d < best) {
                    best = d;
                    color = ::kelvaron::Row(FColors, py)[px];
                }
            }
        }
        return color;
    }

    QImage FColors;
    std::vector<unsigned char> FInside;
    int FWidth;
    int FHeight;
    double FCenterX = 0.0;
    double FCenterY = 0.0;
    double FHalfX = 0.0;
    double FHalfY = 0.0;
};

// The disc as the picture shows it, its pixels those that differ from the key
// colour, or as the icon shows it, its pixels those of the mask's disc.
TDisc DiscOf(TMoonStyle style, TMoonSize size, TGraphicsColor moonColor, bool icon) {
    const TMoonGeometry& g = MoonGeometry[size];
    QImage colors;
    std::vector<unsigned char> inside(static_cast<std::size_t>(g.Width * g.Height), 0);
    const auto mark = [&](const QImage& image, QRgb outside) {
        for (int y = 0; y < std::min(g.Height, image.height()); ++y)
            for (int x = 0; x < std::min(g.Width, image.width()); ++x)
                inside[static_cast<std::size_t>(y * g.Width + x)] = SameRgb(Row(image, y)[x], outside) ? 0 : 1;
    };
    if (icon) {
        QImage mask;
        ComposeIcon(style, size, moonColor, mask, colors);
        mark(mask, 0xFFFFFFu);
    } else {
        const TGraphicsColor key = KeyColorFor(moonColor);
        colors = ComposeOnKey(style, size, moonColor, key);
        mark(colors, ToRgb(key));
        // A bitmap that failed to load has no disc.
        if (colors.size() != QSize(g.Width, g.Height)) colors = QImage(g.Width, g.Height, QImage::Format_RGB32);
    }
    return TDisc(std::move(colors), std::move(inside));
}

// The dark part of the disc of MoonGeometry for a phase angle, as the rows
// of DrawShadow draw it but continuous: the circle of radius R about the
// centre of pixel (CenterX, CenterY), cut by the terminator, an ellipse with
// horizontal half-axis R * cos(phase angle). The runs of DrawShadow include
// the limb's pixel, which reaches half a pixel beyond the circle; the half-
// chords are widened by that half pixel, so that the dark part covers the
// whole disc at new moon as the runs do, and vanishes at full moon.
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

TSpans SpansAt(const TDisc& disc, const TDarkPart& dark, bool darkOnDiscOnly, double y, double half) {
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

QString ShortClassName(const QObject* object) {
    const QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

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

void ThrowInvalidPropertyValue() { throw EConvertError("Invalid property value"); }

}  // namespace

QColor GraphicsColorToQColor(TGraphicsColor color) {
    const auto bits = static_cast<std::uint32_t>(color);
    if ((bits & 0x80000000u) != 0) {
        const QPalette palette = qGuiApp != nullptr ? QGuiApplication::palette() : QPalette();
        QColor resolved = palette.color(QPalette::Active, SystemColorRole(bits & 0xFFu)).toRgb();
        resolved.setAlpha(255);
        return resolved;
    }
    return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                  static_cast<int>((bits >> 16) & 0xFFu));
}

// ---------------------------------------------------------------------------
// TPersistent, TLocation

void TPersistent::Assign(const TPersistent* source) { AssignError(source); }

void TPersistent::AssignError(const TPersistent* source) const {
    const QString from = source != nullptr ? ShortClassName(source) : QStringLiteral("nil");
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                            .arg(from, ShortClassName(this))
                            .toStdString());
}

void TLocation::setLatitude(double value) {
    FLatitude = value;
    Changed();
}

void TLocation::setLongitude(double value) {
    FLongitude = value;
    Changed();
}

void TLocation::Assign(const TPersistent* source) {
    const auto* other = qobject_cast<const TLocation*>(source);
    if (other == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    FLatitude = other->FLatitude;
    FLongitude = other->FLongitude;
    FName = other->FName;
    Changed();
}

void TLocation::Changed() {
    if (OnChange) OnChange(*this);
}

// ---------------------------------------------------------------------------
// TIcon

QImage TIcon::ToImage() const {
    if (Empty()) return {};
    QImage out(FColorImage.size(), QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* from = Row(FColorImage, y);
        QRgb* to = Row(out, y);
        for (int x = 0; x < out.width(); ++x) {
            const bool transparent = FMask.pixelIndex(x, y) == 1;
            to[x] = transparent ? 0u : Opaque(from[x]);
        }
    }
    return out;
}

QImage TIcon::ToImage(qreal ratio) const {
    if (ratio <= 1.0 || !FDrawAt || Empty()) return ToImage();
    return FDrawAt(ratio).convertToFormat(QImage::Format_ARGB32);
}

QIcon TIcon::ToQIcon() const {
    QIcon icon(QPixmap::fromImage(ToImage()));
    if (!FDrawAt || Empty()) return icon;
    for (const qreal ratio : HigherRatios) {
        // Offered by their size in pixels, as images of their own.
        QImage image = ToImage(ratio);
        image.setDevicePixelRatio(1.0);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void TIcon::SetImages(const QImage& mask, const QImage& colorImage, TDrawAt drawAt) {
    FDrawAt = std::move(drawAt);
    FColorImage = To32Bit(colorImage);
    const QImage mask32 = To32Bit(mask);
    // Bit 1 where the mask is white, as in the AND mask of an icon.
    FMask = QImage(mask32.size(), QImage::Format_Mono);
    FMask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < mask32.height(); ++y) {
        for (int x = 0; x < mask32.width(); ++x) {
            FMask.setPixel(x, y, SameRgb(Row(mask32, y)[x], 0xFFFFFFu) ? 1u : 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// Picture operations

void RotateBitmap(QImage& bitmap, int angle) {
    if (bitmap.isNull()) return;
    EnsureRgb32Layout(bitmap);
    const double c = CosDeg(angle);
    const double s = SinDeg(angle);
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int cx = w / 2;
    const int cy = h / 2;
    const QImage copy = bitmap.copy();
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            const double di = i - cx;
            const double dj = j - cy;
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
    source.invertPixels(QImage::InvertRgb);
    for (int y = 0; y < result.height(); ++y) {
        const QRgb* from = Row(source, y);
        QRgb* to = Row(result, y);
        for (int x = 0; x < result.width(); ++x) to[x] = Opaque(to[x] & from[x]);
    }
    return result;
}

// ---------------------------------------------------------------------------
// TMoon

TMoon::TMoon(QWidget* parent) : QWidget(parent), FLocation(std::make_unique<TLocation>()) {
    FLocation->OnChange = [this](TLocation& location) { LocationChanged(location); };
    setDate(CurrentLocalTime());
    FDateStored = false;
    FShowApollo11 = true;
    setColor(clBlack);
    setTransparent(false);
    setMoonSize(ms64);
}

TMoon::~TMoon() = default;

void TMoon::setMoonSize(TMoonSize value) {
    if (value < ms64 || value > ms16) ThrowInvalidPropertyValue();
    const TMoonGeometry& g = MoonGeometry[value];
    if (value == FMoonSize && width() == g.Width) return;
    FMoonSize = value;
    setMaximumHeight(g.Height);
    setMinimumHeight(g.Height);
    resize(width(), g.Height);
    setMaximumWidth(g.Width);
    setMinimumWidth(g.Width);
    resize(g.Width, height());
    UpdatePicture();
}

void TMoon::setDate(TDateTime value) {
    FDate = value;
    FPhaseAngle = Normalize360(MoonPhaseAngle(value));
    UpdatePicture();
    FDateStored = true;
}

void TMoon::setRotation(TRotate value) {
    if (value < rot_none || value > rot_location) ThrowInvalidPropertyValue();
    if (value == FRotation) return;
    FRotation = value;
    UpdatePicture();
}

void TMoon::setShowApollo11(bool value) {
    if (value == FShowApollo11) return;
    FShowApollo11 = value;
    UpdatePicture();
}

void TMoon::setMoonStyle(TMoonStyle value) {
    if (value < msClassic || value > msMonochrome) ThrowInvalidPropertyValue();
    if (value == FMoonStyle) return;
    FMoonStyle = value;
    UpdatePicture();
}

void TMoon::setTransparent(bool value) {
    if (value == FTransparent) return;
    FTransparent = value;
    RequestRepaint();
}

void TMoon::setColor(TGraphicsColor value) {
    if (value == FColor) return;
    FColor = value;
    if (!FTransparent) RequestRepaint();
}

void TMoon::setMoonColor(TGraphicsColor value) {
    if (value == FMoonColor) return;
    FMoonColor = value;
    if (FMoonStyle == msMonochrome) UpdatePicture();
}

void TMoon::setRotationAngle(std::int32_t value) {
    if (value == FRotationAngle) return;
    FRotationAngle = value;
    UpdatePicture();
}

void TMoon::setLocation(const TLocation* value) { FLocation->Assign(value); }

bool TMoon::PropertyStored(const char* name) const {
    if (std::strcmp(name, "Date") == 0) return FDateStored;
    const int index = metaObject()->indexOfProperty(name);
    return index >= 0 && metaObject()->property(index).isStored();
}

void TMoon::Loaded() { UpdatePicture(); }

void TMoon::LocationChanged(TLocation&) { UpdatePicture(); }

void TMoon::RequestRepaint() {
    ++FRepaintRequestCount;
    update();
}

TGraphicsColor TMoon::ChooseKeyColor() const { return KeyColorFor(FMoonColor); }

bool TMoon::MarkerShown() const {
    return FShowApollo11 && FDate > ApolloLandingTime &&
           (FPhaseAngle <= ApolloLitUntil || FPhaseAngle >= ApolloLitFrom);
}

void TMoon::UpdatePicture() {
    ++FRebuildCount;
    FPictureBitmap = QImage();
    FKeyColor = ChooseKeyColor();
    FPictureBitmap = ComposeOnKey(FMoonStyle, FMoonSize, FMoonColor, FKeyColor);
    DrawShadow(FPictureBitmap, FMoonSize);
    // Until the turn is known (finding it may fail) the picture is unturned
    // and unmarked, at every device pixel ratio.
    FScene = TScene{FMoonStyle, FMoonSize, FMoonColor, FPhaseAngle, 0, false, false};
    FDevicePicture = QImage();
    const int angle = EffectiveRotation();
    RotateBitmap(FPictureBitmap, angle);
    DrawApollo11(FPictureBitmap, angle, FMoonSize);
    FScene.Angle = angle;
    FScene.Marker = MarkerShown();
    RequestRepaint();
}

int TMoon::EffectiveRotation() const {
    switch (FRotation) {
        case rot_none: return 0;
        case rot_90: return 90;
        case rot_180: return 180;
        case rot_270: return 270;
        case rot_angle: return FRotationAngle;
        case rot_location: {
            const double tilt = MoonTiltAtLocation(FDate, FLocation->Latitude(), FLocation->Longitude());
            // A location of NaN degrees gives no tilt; converting NaN to int is undefined.
            return std::isfinite(tilt) ? static_cast<int>(RoundHalfEven(tilt)) : 0;
        }
    }
    return 0;
}

void TMoon::DrawShadow(QImage& canvas, TMoonSize size) const {
    EnsureRgb32Layout(canvas);
    const TMoonGeometry& g = MoonGeometry[size];
    const double k = CosDeg(FPhaseAngle);
    const QRgb black = ToRgb(clBlack);
    for (int i = 0; i <= g.Radius; ++i) {
        // Half-chord of the disc on this row offset; the terminator is an
        // ellipse with horizontal half-axis R * k.
        const double e = std::sqrt(static_cast<double>(g.Radius * g.Radius - i * i));
        const auto limb = static_cast<int>(RoundHalfEven(e));
        const auto terminator = static_cast<int>(RoundHalfEven(e * k));
        if (limb <= terminator) continue;
        int from = 0;
        int to = 0;
        if (FPhaseAngle < 180.0) {  // waxing: dark on the left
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

void TMoon::DrawApollo11(QImage& canvas, int angle, TMoonSize size) const {
    if (!MarkerShown()) return;
    EnsureRgb32Layout(canvas);
    const TSpot spot = MarkerSpot(MoonGeometry[size], angle);
    const auto x = static_cast<int>(RoundHalfEven(spot.X));
    const auto y = static_cast<int>(RoundHalfEven(spot.Y));
    if (Inside(canvas, x, y)) Row(canvas, y)[x] = ToRgb(clRed);
}

void TMoon::SetIconSizeSource(std::function<TIconSize()> source) {
    FIconSizeSource = std::move(source);
}

const TIcon& TMoon::CreateMoonIcon() {
    const TIconSize system = FIconSizeSource ? FIconSizeSource() : SystemIconSize();
    TMoonSize size = ms32;
    if (system.Width == system.Height) {
        if (system.Width == 16) size = ms16;
        if (system.Width == 64) size = ms64;
    }
    QImage mask;
    QImage colorImage;
    ComposeIcon(FMoonStyle, size, FMoonColor, mask, colorImage);
    DrawShadow(colorImage, size);
    const int angle = EffectiveRotation();
    RotateBitmap(colorImage, angle);
    RotateBitmap(mask, angle);
    DrawApollo11(colorImage, angle, size);
    const TScene scene{FMoonStyle, size, FMoonColor, FPhaseAngle, angle, MarkerShown(), true};
    FMoonIcon.SetImages(mask, colorImage, [scene](qreal ratio) { return DrawScene(scene, ratio); });
    return FMoonIcon;
}

QImage TMoon::DrawScene(const TScene& scene, qreal ratio) {
    const TMoonGeometry& g = MoonGeometry[scene.Size];
    const TDisc disc = DiscOf(scene.Style, scene.Size, scene.MoonColor, scene.Icon);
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
            if (!rowsStay || column == 0) spans = SpansAt(disc, dark, scene.Icon, y, half);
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

QImage TMoon::DevicePicture(qreal ratio) const {
    if (FPictureBitmap.isNull()) return {};
    if (ratio <= 1.0) return KeyedToTransparent(FPictureBitmap, FKeyColor);
    if (FDevicePicture.isNull() || FDevicePicture.devicePixelRatio() != ratio) {
        FDevicePicture = DrawScene(FScene, ratio);
    }
    return FDevicePicture;
}

void TMoon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!FTransparent) painter.fillRect(QRect(0, 0, width(), height()), GraphicsColorToQColor(FColor));
    if (FPictureBitmap.isNull()) return;
    // The device drawn on: the window's backing store, or the image that
    // render() paints into, whose ratio may differ from the window's.
    const QPaintEngine* engine = painter.paintEngine();
    const qreal ratio = engine != nullptr && engine->paintDevice() != nullptr
                            ? engine->paintDevice()->devicePixelRatioF()
                            : devicePixelRatioF();
    painter.drawImage(QPoint(0, 0), DevicePicture(ratio));
}

}  // namespace kelvaron
