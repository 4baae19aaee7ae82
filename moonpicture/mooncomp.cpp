/*
 * Keeps TLocation's copying and change notice and the TMoon control's properties, rebuild and
 * painting. Setters check enum ranges, skip unchanged values and call UpdatePicture or
 * RequestRepaint; a location change reaches UpdatePicture through the OnChange hook the
 * constructor installs. UpdatePicture composes the 1x bitmap on a key colour, blackens the dark
 * part, turns it, draws the marker and records a TScene of the same settings. paintEvent derives a
 * ratio from the device and the control's size, and DevicePicture returns either the keyed 1x
 * bitmap or the scene drawn afresh for that ratio, keeping the last drawing.
 */
#include "moonpicture/mooncomp.h"

#include <QMetaProperty>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "astro/sun_moon.h"
#include "base/errors.h"
#include "base/rounding.h"
#include "moonpicture/compose.h"
#include "moonpicture/phase_render.h"
#include "moonpicture/raster.h"
#include "theories/moon_aux.h"

namespace kelvaron {

// MarkerShown compares Date with this, so the marker appears only for dates strictly after it.
const TDateTime ApolloLandingTime = EncodeDate(1969, 7, 20) + EncodeTime(20, 17, 43, 0);

namespace {

// Drops namespace qualifiers: "kelvaron::TLocation" gives "TLocation"; a name without "::" comes
// back whole.
QString ShortClassName(const QObject* object) {
    const QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

void ThrowInvalidPropertyValue() { throw EConvertError("Invalid property value"); }

}  // namespace

// ---------------------------------------------------------------------------
// TPersistent, TLocation

void TPersistent::Assign(const TPersistent* source) { AssignError(source); }

// Throws in every case; a null source is named "nil" in the message.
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
    // qobject_cast gives null for a null source and for any non-TLocation, so the base throws
    // before any field changes.
    const auto* other = qobject_cast<const TLocation*>(source);
    if (other == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    FLatitude = other->FLatitude;
    FLongitude = other->FLongitude;
    FName = other->FName;
    // One notice after all three fields, so a copy rebuilds the picture once rather than per
    // field.
    Changed();
}

void TLocation::Changed() {
    if (OnChange) OnChange(*this);
}

// ---------------------------------------------------------------------------
// TMoon

TMoon::TMoon(QWidget* parent) : QWidget(parent), FLocation(std::make_unique<TLocation>()) {
    FLocation->OnChange = [this](TLocation& location) { LocationChanged(location); };
    // setDate marks Date as stored, which the next line undoes: only a later assignment makes a
    // form writer store it.
    setDate(CurrentLocalTime());
    FDateStored = false;
    FShowApollo11 = true;
    setColor(clBlack);
    // Equal to the field's default, so this returns early and requests nothing.
    setTransparent(false);
    setMoonSize(ms64);
}

TMoon::~TMoon() = default;

void TMoon::setMoonSize(TMoonSize value) {
    // The enum runs from ms64 = 0 to ms16 = 2; anything outside throws before any state changes.
    if (value < ms64 || value > ms16) ThrowInvalidPropertyValue();
    const TMoonGeometry& g = MoonGeometry[value];
    // FMoonSize already defaults to ms64, so the width check is what lets the constructor's call
    // size a fresh widget.
    if (value == FMoonSize && width() == g.Width) return;
    FMoonSize = value;
    // Minimum and maximum are pinned to the same value so the control cannot be resized away from
    // its picture's geometry.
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
    // Brought into 0..360 for the shadow, the marker and the scene.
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
    // Color only fills the background in paintEvent, so no rebuild; a transparent control skips
    // that fill.
    if (!FTransparent) RequestRepaint();
}

void TMoon::setMoonColor(TGraphicsColor value) {
    if (value == FMoonColor) return;
    FMoonColor = value;
    // Only the monochrome bitmap is recoloured with MoonColor, so other styles keep their picture.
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
    // Any other name follows its meta-property's STORED attribute; an unknown name gives false.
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

bool TMoon::MarkerShown() const { return FShowApollo11 && FDate > ApolloLandingTime && SiteLit(FPhaseAngle); }

void TMoon::UpdatePicture() {
    ++FRebuildCount;
    // Released first so the old picture is not held alongside the new one while composing.
    FPictureBitmap = QImage();
    FKeyColor = ChooseKeyColor();
    FPictureBitmap = ComposeOnKey(FMoonStyle, FMoonSize, FMoonColor, FKeyColor);
    DrawShadow(FPictureBitmap, FMoonSize);
    // Until the turn is known (finding it may fail) the picture is unturned
    // and unmarked, at every device pixel ratio.
    FScene = TScene{FMoonStyle, FMoonSize, FMoonColor, FPhaseAngle, 0, false, false};
    // Dropped so the next DevicePicture above 1x draws the new scene rather than the old one.
    FDevicePicture = QImage();
    // Evaluated once: the bitmap, the marker and the scene all use this same angle.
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
            // Rounded half to even: a tilt of 12.5 gives 12, 13.5 gives 14.
            const double tilt = MoonTiltAtLocation(FDate, FLocation->Latitude(), FLocation->Longitude());
            // A location of NaN degrees gives no tilt; converting NaN to int is undefined.
            return std::isfinite(tilt) ? static_cast<int>(RoundHalfEven(tilt)) : 0;
        }
    }
    // Reached only for a value outside the listed enumerators.
    return 0;
}

void TMoon::DrawShadow(QImage& canvas, TMoonSize size) const { DrawDarkRuns(canvas, MoonGeometry[size], FPhaseAngle); }

void TMoon::DrawApollo11(QImage& canvas, int angle, TMoonSize size) const {
    if (MarkerShown()) DrawMarker(canvas, MoonGeometry[size], angle);
}

QImage TMoon::DrawScene(const TScene& scene, qreal ratio) {
    // The finest bitmaps needed for the ratio: 1.5 takes factor 2, 3 takes 4, anything above 4
    // takes 4.
    const TDiscSurface disc = SurfaceOf(scene.Style, scene.Size, scene.MoonColor, scene.Icon, BitmapFactorFor(ratio));
    const TPhaseScene phase{MoonGeometry[scene.Size], scene.PhaseAngle, scene.Angle, scene.Marker, scene.Icon};
    return RenderPhase(disc, phase, ratio);
}

QImage TMoon::DevicePicture(qreal ratio) const {
    if (FPictureBitmap.isNull()) return {};
    // Converted on each call; only drawings above 1x are kept.
    if (ratio <= 1.0) return raster::KeyedToTransparent(FPictureBitmap, FKeyColor);
    // The kept drawing carries its ratio, so a different ratio, compared exactly, redraws it.
    if (FDevicePicture.isNull() || FDevicePicture.devicePixelRatio() != ratio) {
        FDevicePicture = DrawScene(FScene, ratio);
    }
    return FDevicePicture;
}

qreal TMoon::PaintRatio(qreal deviceRatio) const {
    const TMoonGeometry& g = MoonGeometry[FMoonSize];
    // The smaller of the two stretches: a 96x96 control for a 64x64 picture gives 1.5, and on a
    // device of 2 a ratio of 3; a control smaller than its picture stays at 1.
    const qreal scale = std::min(static_cast<qreal>(width()) / g.Width, static_cast<qreal>(height()) / g.Height);
    return deviceRatio * std::max(scale, static_cast<qreal>(1.0));
}

void TMoon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!FTransparent) painter.fillRect(QRect(0, 0, width(), height()), GraphicsColorToQColor(FColor));
    if (FPictureBitmap.isNull()) return;
    // The device drawn on: the window's backing store, or the image that
    // render() paints into, whose ratio may differ from the window's.
    const QPaintEngine* engine = painter.paintEngine();
    const qreal device = engine != nullptr && engine->paintDevice() != nullptr
                             ? engine->paintDevice()->devicePixelRatioF()
                             : devicePixelRatioF();
    const qreal ratio = PaintRatio(device);
    const QImage picture = DevicePicture(ratio);
    // The image's own device pixel ratio already makes it the control's logical size.
    if (ratio == device) {
        painter.drawImage(QPoint(0, 0), picture);
        return;
    }
    // Drawn for the control's size: one image pixel on each device pixel.
    painter.drawImage(QRectF(0.0, 0.0, picture.width() / device, picture.height() / device), picture,
                      QRectF(0.0, 0.0, picture.width(), picture.height()));
}

}  // namespace kelvaron
