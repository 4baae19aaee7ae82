// The Moon's phase drawn onto pictures, without widgets or resources: the
// dark runs and the landing-site pixel of the 1x pictures, and the whole
// picture drawn per device pixel for any ratio (the disc's outline, the
// terminator and their antialiasing, the surface interpolated from a
// bitmap of the disc).
#pragma once

#include <QImage>
#include <QRgb>
#include <vector>

#include "moonpicture/picture_types.h"

namespace kelvaron {

// The landing site is lit from sunrise (terminator at 90 degrees of phase
// past the site's meridian) until sunset.
inline constexpr double ApolloLitUntil = 113.41666666666667;
inline constexpr double ApolloLitFrom = 293.4166666666667;
static_assert(ApolloLitUntil == 90.0 + ApolloSiteLongitude);
static_assert(ApolloLitFrom == 270.0 + ApolloSiteLongitude);

// Whether the landing site is in sunlight at a phase angle (degrees, 0 full).
bool SiteLit(double phaseAngle);

// Blackens the unlit part of the disc of `g` on `canvas` for a phase angle in
// [0, 360): per row offset from the centre, a horizontal run from the
// terminator (an ellipse of horizontal half-axis R cos(phase)) to the limb,
// halves rounded to even; waxing (below 180) on the left.
void DrawDarkRuns(QImage& canvas, const TMoonGeometry& g, double phaseAngle);

struct TSpot {
    double X;
    double Y;
};

// The landing site in a picture of `g` turned by `angle`, in pixel
// coordinates before rounding: R sin(longitude) right of the disc centre, on
// the centre's row, then the same turn about (W div 2, H div 2) as the
// picture's.
TSpot MarkerSpot(const TMoonGeometry& g, int angle);

// Sets the landing-site pixel (pure red) of a picture of `g` turned by `angle`.
void DrawMarker(QImage& canvas, const TMoonGeometry& g, int angle);

// The disc of a bitmap of a picture, drawn with `Scale` bitmap pixels along
// each picture pixel: which pixels belong to it, their colours, and the
// ellipse through the disc's bounding box that the bitmaps were drawn from
// (a pixel is on the disc when its centre lies inside the ellipse).
// Coordinates are picture pixels: pixel (i, j) of the 1x picture covers
// [i, i+1) x [j, j+1).
class TDiscSurface {
public:
    TDiscSurface() = default;
    // `inside` holds one byte per pixel of `colors`, row by row, not 0 on
    // the disc.
    TDiscSurface(QImage colors, std::vector<unsigned char> inside, int scale);

    bool Empty() const { return FHalfX <= 0.0; }
    int Scale() const { return FScale; }

    struct TInterval {
        double From = 0.0;
        double To = 0.0;  // empty unless To > From
    };
    // The part of the row at height y inside the ellipse.
    TInterval Row(double y) const;

    // The disc's colour at (x, y), interpolated between the centres of the
    // four nearest disc pixels; at the rim, where all four lie outside the
    // disc, the nearest disc pixel's.
    QRgb ColorAt(double x, double y) const;

private:
    bool On(int x, int y) const;
    QRgb NearestColor(double x, double y) const;

    QImage FColors;
    std::vector<unsigned char> FInside;
    int FScale = 1;
    int FWidth = 0;
    int FHeight = 0;
    double FCenterX = 0.0;
    double FCenterY = 0.0;
    double FHalfX = 0.0;
    double FHalfY = 0.0;
};

// What one drawing shows.
struct TPhaseScene {
    TMoonGeometry Geometry = MoonGeometry[0];
    double PhaseAngle = 0.0;
    int Angle = 0;        // the turn, degrees clockwise about (W div 2, H div 2)
    bool Marker = false;  // the landing site drawn
    // An icon's dark part ends at the disc; a picture's covers the whole
    // circle of the geometry, as its 1x runs do.
    bool DarkOnDiscOnly = false;
};

// The picture for a device of `ratio` device pixels per picture pixel:
// ceil(W * ratio) by ceil(H * ratio) premultiplied ARGB pixels with that
// device pixel ratio. Each device pixel is mapped back through the turn to
// the unturned picture; there the disc, the dark part and their overlap are
// measured as the part of the device pixel's square they cover, and the lit
// disc takes the surface's colour. The marker is one picture pixel square.
QImage RenderPhase(const TDiscSurface& disc, const TPhaseScene& scene, qreal ratio);

// Device pixels along a side of `pixels` picture pixels.
int DeviceExtent(int pixels, qreal ratio);

}  // namespace kelvaron
