// Apparent geocentric positions of the Sun and the Moon and the quantities
// derived from them: the Moon's age, phase angle, illuminated fraction, bright
// limb, tilt for an observer, distances and apparent diameters.
//
// Formulas: J. Meeus, Astronomical Algorithms, 2nd ed., chapter 25 (Sun's
// apparent longitude), 48 (phase angle, illuminated fraction, bright limb),
// 14 (parallactic angle), 55 (semidiameters). Instants are used as given: no
// correction between universal and dynamical time.
#pragma once

#include "base/datetime.h"

namespace kelvaron {

// Apparent place of date (with nutation and, for the Sun, aberration).
struct TBodyPosition {
    double Longitude = 0.0;       // ecliptic, degrees in [0, 360)
    double Latitude = 0.0;        // ecliptic, degrees
    double Distance = 0.0;        // from the Earth's centre, km
    double RightAscension = 0.0;  // degrees in [0, 360)
    double Declination = 0.0;     // degrees
};

inline constexpr double SynodicMonth = 29.530589;          // days
inline constexpr double AstronomicalUnitKm = 149597869.0;  // km

TBodyPosition SunPosition(TDateTime t);
TBodyPosition MoonPosition(TDateTime t);
// SunPosition(t) and MoonPosition(t), the same values, with the nutation
// computed once for both.
void SunAndMoonPositions(TDateTime t, TBodyPosition& sun, TBodyPosition& moon);

// Elongation in longitude as a fraction of the synodic month: [0, SynodicMonth).
double MoonAgeDays(TDateTime t);
// Signed phase angle in degrees: about 180 at new moon, 0 at full moon,
// positive while the Moon waxes, negative while it wanes.
double MoonPhaseAngle(TDateTime t);
// Illuminated fraction of the disc, 0 to 1.
double IlluminatedFraction(TDateTime t);
// Position angle of the bright limb, degrees, in ArcTan2Deg's range (-90, 270].
double BrightLimbAngle(TDateTime t);
// Bright-limb angle measured from the observer's vertical, [0, 360) degrees.
// latitude north positive; longitude positive WEST of Greenwich (Meeus's
// convention, H = theta0 - L - alpha).
double MoonTiltAtLocation(TDateTime t, double latitude, double longitude);

double SunDistanceAU(TDateTime t);
double MoonDistanceKm(TDateTime t);
double SunDiameterArcsec(TDateTime t);
double MoonDiameterArcsec(TDateTime t);

// The same quantities from positions already computed for one instant. The
// functions of one TDateTime above are these applied to SunPosition(t) and
// MoonPosition(t), so the results are identical; a caller that needs several
// of them for one moment evaluates the theories once.
double MoonAgeFromPositions(const TBodyPosition& sun, const TBodyPosition& moon);
double MoonPhaseAngleFromPositions(const TBodyPosition& sun, const TBodyPosition& moon);
double IlluminatedFractionFromPhaseAngle(double phaseAngle);
double BrightLimbAngleFromPositions(const TBodyPosition& sun, const TBodyPosition& moon);
// Parallactic angle q (Meeus 14.1) for hour angle H, latitude phi and
// declination delta, degrees, in ArcTan2Deg's range.
double ParallacticAngle(double hourAngle, double latitude, double declination);
double SunDiameterFromDistanceKm(double distanceKm);
double MoonDiameterFromDistanceKm(double distanceKm);

}  // namespace kelvaron
