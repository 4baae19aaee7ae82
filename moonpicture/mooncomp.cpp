#include "moonpicture/mooncomp.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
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

QIcon TIcon::ToQIcon() const { return QIcon(QPixmap::fromImage(ToImage())); }

void TIcon::SetImages(const QImage& mask, const QImage& colorImage) {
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

TGraphicsColor TMoon::ChooseKeyColor() const {
    // A fuchsia disc must not vanish into a fuchsia key.
    return SameRgb(ToRgb(FMoonColor), ToRgb(clFuchsia)) ? clLime : clFuchsia;
}

void TMoon::UpdatePicture() {
    ++FRebuildCount;
    FPictureBitmap = QImage();
    QImage loaded = LoadBitmapResource(MoonBitmapNames[FMoonStyle][FMoonSize]);
    FPictureBitmap = QImage(loaded.size(), QImage::Format_RGB32);
    if (FMoonStyle == msMonochrome) loaded = ColorizeMonochrome(std::move(loaded), FMoonColor);
    FKeyColor = ChooseKeyColor();
    FPictureBitmap.fill(ToRgb(FKeyColor));
    DrawKeyedOnBottomLeft(FPictureBitmap, loaded);
    DrawShadow(FPictureBitmap, FMoonSize);
    const int angle = EffectiveRotation();
    RotateBitmap(FPictureBitmap, angle);
    DrawApollo11(FPictureBitmap, angle, FMoonSize);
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
    if (!FShowApollo11) return;
    if (!(FDate > ApolloLandingTime)) return;
    if (!(FPhaseAngle <= ApolloLitUntil || FPhaseAngle >= ApolloLitFrom)) return;
    EnsureRgb32Layout(canvas);
    const TMoonGeometry& g = MoonGeometry[size];
    const int halfW = g.Width / 2;
    const int halfH = g.Height / 2;
    // R sin(longitude) right of the disc centre, on the centre's row, then the
    // same turn about (W div 2, H div 2) as the picture's.
    const double dx = g.CenterX + SinDeg(-ApolloSiteLongitude) * -g.Radius - halfW;
    const double dy = g.CenterY - halfH;
    const double c = CosDeg(angle);
    const double s = SinDeg(angle);
    const auto x = static_cast<int>(RoundHalfEven(halfW + c * dx - s * dy));
    const auto y = static_cast<int>(RoundHalfEven(halfH + s * dx + c * dy));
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
    const TMoonGeometry& g = MoonGeometry[size];

    QImage mask(g.Width, g.Height, QImage::Format_RGB32);
    mask.fill(Opaque(0));
    QImage loading = LoadBitmapResource(MoonBitmapNames[msMonochrome][size]);
    DrawOpaque(mask, loading);

    QImage colorImage(g.Width, g.Height, QImage::Format_RGB32);
    colorImage.fill(Opaque(0));
    loading = LoadBitmapResource(MoonBitmapNames[FMoonStyle][size]);
    DrawOpaque(colorImage, loading);

    if (FMoonStyle == msMonochrome) {
        const QRgb key = ToRgb(ChooseKeyColor());
        const QRgb black = ToRgb(clBlack);
        FloodFillSurface(colorImage, 0, 0, ToRgb(clWhite), key);
        FloodFillSurface(colorImage, g.CenterX, g.CenterY, black, ToRgb(FMoonColor));
        FloodFillSurface(colorImage, 0, 0, key, black);
    }

    DrawShadow(colorImage, size);
    const int angle = EffectiveRotation();
    RotateBitmap(colorImage, angle);
    RotateBitmap(mask, angle);
    DrawApollo11(colorImage, angle, size);
    FMoonIcon.SetImages(mask, colorImage);
    return FMoonIcon;
}

void TMoon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!FTransparent) painter.fillRect(QRect(0, 0, width(), height()), GraphicsColorToQColor(FColor));
    if (FPictureBitmap.isNull()) return;
    QImage picture(FPictureBitmap.size(), QImage::Format_ARGB32);
    const QRgb key = ToRgb(FKeyColor);
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* from = Row(FPictureBitmap, y);
        QRgb* to = Row(picture, y);
        for (int x = 0; x < picture.width(); ++x) to[x] = SameRgb(from[x], key) ? 0u : Opaque(from[x]);
    }
    painter.drawImage(QPoint(0, 0), picture);
}

}  // namespace kelvaron
