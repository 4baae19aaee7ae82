// The Moon picture: a small widget that shows one of nine built-in Moon
// bitmaps, blackens the unlit part for the phase at its Date, turns the
// picture by a fixed or computed angle, marks the Apollo 11 landing site and
// renders the same picture as an icon.
//
// The module's face. Inside: picture_types.h (colours, sizes, bitmap names),
// raster (pixel work), phase_render (the phase drawn onto pictures, per
// device pixel at any ratio, without widgets), compose (the bitmaps at 1x,
// 2x and 4x composed into pictures and icons), moon_icon (TIcon and the
// control's icon) and mooncomp.cpp (TLocation and the TMoon widget).
#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/datetime.h"
#include "moonpicture/picture_types.h"
#include "platform/platform.h"

class QMetaProperty;

namespace kelvaron {

// Base of objects that can copy themselves from another of their kind.
class TPersistent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Copies `source` into this object. The base refuses every source with
    // EConvertError "Cannot assign a <source class> to a <this class>".
    virtual void Assign(const TPersistent* source);

protected:
    [[noreturn]] void AssignError(const TPersistent* source) const;
};

// Observer location for turning the picture as the Moon stands in that
// observer's sky.
class TLocation : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(double Latitude READ Latitude WRITE setLatitude)
    Q_PROPERTY(double Longitude READ Longitude WRITE setLongitude)
    Q_PROPERTY(QString Name READ Name WRITE setName)
public:
    using TPersistent::TPersistent;

    double Latitude() const { return FLatitude; }
    // Degrees, positive west (the convention of MoonTiltAtLocation).
    double Longitude() const { return FLongitude; }
    QString Name() const { return FName; }

    void setLatitude(double value);
    void setLongitude(double value);
    void setName(const QString& value) { FName = value; }

    // Copies Latitude, Longitude and Name from another TLocation, then
    // notifies; any other source raises EConvertError and changes nothing.
    void Assign(const TPersistent* source) override;

    std::function<void(TLocation&)> OnChange;

protected:
    void Changed();

private:
    double FLatitude = 0.0;
    double FLongitude = 0.0;
    QString FName;
};

// An icon: a colour image and a one-bit mask in which 1 is transparent,
// and optionally a way to draw the same icon for higher device pixel ratios.
class TIcon {
public:
    // Draws the icon for a device pixel ratio above 1.
    using TDrawAt = std::function<QImage(qreal ratio)>;

    bool Empty() const { return FColorImage.isNull(); }
    int Width() const { return FColorImage.width(); }
    int Height() const { return FColorImage.height(); }
    const QImage& ColorImage() const { return FColorImage; }
    const QImage& Mask() const { return FMask; }
    // The icon as an ARGB image: masked pixels fully transparent, the rest opaque.
    QImage ToImage() const;
    // The icon for a device with `ratio` device pixels per pixel: at 1 and
    // below (or when the icon has no drawing for other ratios) ToImage();
    // above 1 an image of ceil(Width() * ratio) pixels square drawn at that
    // resolution, with that device pixel ratio.
    QImage ToImage(qreal ratio) const;
    // ToImage() and, when the icon can be drawn for them, the images for
    // HigherRatios, so that a window manager or a screen of a higher device
    // pixel ratio takes a sharp image of its size rather than an enlarged one.
    // Those images are drawn when something first asks for them, each once
    // for the QIcon and its copies; until then the icon costs the 1x image.
    QIcon ToQIcon() const;
    static constexpr qreal HigherRatios[] = {1.5, 2.0, 3.0, 4.0};

    void SetImages(const QImage& mask, const QImage& colorImage, TDrawAt drawAt = {});

private:
    QImage FColorImage;
    QImage FMask;
    TDrawAt FDrawAt;
};

class TMoon;


class TMoon : public QWidget {
    Q_OBJECT
public:
    enum TMoonSize { ms64 = 0, ms32 = 1, ms16 = 2 };
    Q_ENUM(TMoonSize)
    enum TMoonStyle { msClassic = 0, msColor = 1, msMonochrome = 2 };
    Q_ENUM(TMoonStyle)
    enum TRotate { rot_none = 0, rot_90 = 1, rot_180 = 2, rot_270 = 3, rot_angle = 4, rot_location = 5 };
    Q_ENUM(TRotate)

private:
    // In the order a form sets them.
    Q_PROPERTY(TMoonSize MoonSize READ MoonSize WRITE setMoonSize)
    Q_PROPERTY(double Date READ Date WRITE setDate)
    Q_PROPERTY(TRotate Rotation READ Rotation WRITE setRotation)
    Q_PROPERTY(bool ShowApollo11 READ ShowApollo11 WRITE setShowApollo11)
    Q_PROPERTY(TMoonStyle MoonStyle READ MoonStyle WRITE setMoonStyle)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)
    Q_PROPERTY(kelvaron::TGraphicsColor Color READ Color WRITE setColor)
    Q_PROPERTY(kelvaron::TGraphicsColor MoonColor READ MoonColor WRITE setMoonColor)
    Q_PROPERTY(qint32 RotationAngle READ RotationAngle WRITE setRotationAngle)
    Q_PROPERTY(kelvaron::TLocation* Location READ Location WRITE setLocation)

public:
    explicit TMoon(QWidget* parent = nullptr);
    ~TMoon() override;

    TMoonSize MoonSize() const { return FMoonSize; }
    TDateTime Date() const { return FDate; }
    TRotate Rotation() const { return FRotation; }
    bool ShowApollo11() const { return FShowApollo11; }
    TMoonStyle MoonStyle() const { return FMoonStyle; }
    bool Transparent() const { return FTransparent; }
    TGraphicsColor Color() const { return FColor; }
    TGraphicsColor MoonColor() const { return FMoonColor; }
    std::int32_t RotationAngle() const { return FRotationAngle; }
    TLocation* Location() const { return FLocation.get(); }

    void setMoonSize(TMoonSize value);
    void setDate(TDateTime value);
    void setRotation(TRotate value);
    void setShowApollo11(bool value);
    void setMoonStyle(TMoonStyle value);
    void setTransparent(bool value);
    void setColor(TGraphicsColor value);
    void setMoonColor(TGraphicsColor value);
    void setRotationAngle(std::int32_t value);
    // Copies `value` into the owned location (which rebuilds the picture).
    void setLocation(const TLocation* value);

    // True once Date was assigned after construction: only then does a form
    // writer store it. Qt 6 allows no function for a property's STORED
    // attribute, so writers ask here (see PropertyStored).
    bool DateStored() const { return FDateStored; }
    // Whether a form writer stores the named property now.
    bool PropertyStored(const char* name) const;

    // Normalize360(MoonPhaseAngle(Date)): 0 full moon, 180 new, below 180 waxing.
    double PhaseAngle() const { return FPhaseAngle; }
    // The composed picture; its pixels of KeyColor() are not painted.
    const QImage& PictureBitmap() const { return FPictureBitmap; }
    // The picture as painted on a device with `ratio` device pixels per
    // picture pixel (the device's ratio times the control's size against the
    // picture's, when the control is larger than its picture). At 1 (and below) PictureBitmap with its key-colour
    // pixels transparent. Above 1 the picture of the last rebuild drawn
    // afresh for the device, ceil(Width * ratio) pixels square with that
    // device pixel ratio: the bitmap scaled smoothly, the disc's outline, the
    // terminator and the dark part computed per device pixel, the
    // landing-site marker one logical pixel square. Kept until the next
    // rebuild or another ratio.
    QImage DevicePicture(qreal ratio) const;
    // The picture's transparent colour, chosen at the last rebuild.
    TGraphicsColor KeyColor() const { return FKeyColor; }

    // To be called by the form's owner after the form has set the stored
    // properties: builds the picture once for the final settings.
    void Loaded();

    // Rebuilds PictureBitmap from the bitmap resources and the current
    // properties, then requests a repaint.
    void UpdatePicture();

    // The turn in whole degrees that Rotation asks for, evaluated afresh.
    int EffectiveRotation() const;

    // How many device pixels a picture pixel takes when the control is
    // painted on a device of `deviceRatio`: the control's size against its
    // picture's, times the device's ratio.
    qreal PaintRatio(qreal deviceRatio) const;

    // Blackens the unlit part of the disc of a picture of `size` on `canvas`.
    void DrawShadow(QImage& canvas, TMoonSize size) const;
    // Sets the landing-site pixel on `canvas`, a picture of `size` turned by
    // `angle`, when the marker is shown and the site is lit.
    void DrawApollo11(QImage& canvas, int angle, TMoonSize size) const;

    // Refills the owned icon with the current picture at the system icon
    // size and returns it. The object stays owned by the control.
    const TIcon& CreateMoonIcon();

    // Where CreateMoonIcon asks for the system icon size; an empty function
    // restores the platform's SystemIconSize.
    void SetIconSizeSource(std::function<TIconSize()> source);

    // Counters for tests: pictures built and repaints requested so far.
    int RebuildCount() const { return FRebuildCount; }
    int RepaintRequestCount() const { return FRepaintRequestCount; }

protected:
    // Paints at the device pixel ratio of the device painted on, filling the
    // control: a control larger than its picture (a window's design scaled to
    // a larger font) gets the picture drawn for its size. A window moved to a
    // screen of another ratio is repainted whole by Qt, and the picture for
    // the new ratio is drawn then.
    void paintEvent(QPaintEvent* event) override;

    // Sets PhaseAngle without touching Date, for drawing a chosen phase.
    void SetPhaseAngle(double value) { FPhaseAngle = value; }

private:
    // What a picture shows, as a rebuild or an icon saw it: enough to draw
    // the same picture again for any device pixel ratio.
    struct TScene {
        TMoonStyle Style = msClassic;
        TMoonSize Size = ms64;
        TGraphicsColor MoonColor = clBlack;
        double PhaseAngle = 0.0;
        int Angle = 0;
        bool Marker = false;
        // An icon's disc is its mask's, and its dark part ends at the disc.
        bool Icon = false;
    };
    static QImage DrawScene(const TScene& scene, qreal ratio);

    void RequestRepaint();
    void LocationChanged(TLocation& location);
    TGraphicsColor ChooseKeyColor() const;
    // Whether DrawApollo11 draws the marker at all.
    bool MarkerShown() const;

    std::unique_ptr<TLocation> FLocation;
    QImage FPictureBitmap;
    TGraphicsColor FKeyColor = clFuchsia;
    TIcon FMoonIcon;
    TScene FScene;
    mutable QImage FDevicePicture;  // DevicePicture's last drawing above 1x
    double FPhaseAngle = 0.0;
    std::int32_t FRotationAngle = 0;
    TMoonSize FMoonSize = ms64;
    TGraphicsColor FMoonColor = clBlack;
    TDateTime FDate = 0.0;
    bool FDateStored = false;
    TRotate FRotation = rot_none;
    bool FShowApollo11 = false;
    TMoonStyle FMoonStyle = msClassic;
    bool FTransparent = false;
    TGraphicsColor FColor = clWindow;  // the control's colour before the constructor sets it
    std::function<TIconSize()> FIconSizeSource;
    int FRebuildCount = 0;
    int FRepaintRequestCount = 0;
};

using TMoonSize = TMoon::TMoonSize;
using TMoonStyle = TMoon::TMoonStyle;
using TRotate = TMoon::TRotate;
using enum TMoon::TMoonSize;
using enum TMoon::TMoonStyle;
using enum TMoon::TRotate;

// Apollo 11 touched down on 1969-07-20 at 20:17:43 UTC.
extern const TDateTime ApolloLandingTime;

}  // namespace kelvaron
