#include "astro/sun_moon.h"

#include "theories/moon_aux.h"
#include "theories/moon_elp.h"
#include "theories/vsop.h"

namespace kelvaron {

namespace {

// Annual aberration, 20.4898" at 1 AU (Meeus 25.10), in degrees.
constexpr double AberrationDeg = 0.005691611111111111;
// Sun's semidiameter at 1 AU, arcseconds (Meeus chapter 55).
constexpr double SunSemidiameterAt1AU = 959.63;
// Moon's semidiameter times distance, km x arcseconds (Meeus chapter 55).
constexpr double MoonSemidiameterKm = 358473400.0;

}  // namespace

TBodyPosition SunPosition(TDateTime t) {
    // The theory gives the heliocentric Earth; the Sun is seen opposite.
    const TVector3 earth = SunCoordinates(t);
    double lambda = Normalize360(earth.x + 180.0);
    const double beta = -earth.y;
    lambda = lambda - AberrationDeg / earth.z;
    lambda = Normalize360(lambda + NutationLongitude(t));

    TBodyPosition sun;
    sun.Longitude = lambda;
    sun.Latitude = beta;
    sun.Distance = earth.z * AstronomicalUnitKm;
    EclipticToEquatorial(t, sun.Latitude, sun.Longitude, sun.RightAscension, sun.Declination);
    return sun;
}

TBodyPosition MoonPosition(TDateTime t) {
    const TVector3 m = MoonCoordinates(t);
    TBodyPosition moon;
    moon.Distance = m.z;
    moon.Longitude = Normalize360(NutationLongitude(t) + m.x);
    moon.Latitude = m.y;
    EclipticToEquatorial(t, moon.Latitude, moon.Longitude, moon.RightAscension,
                         moon.Declination);
    return moon;
}

double MoonAgeFromPositions(const TBodyPosition& sun, const TBodyPosition& moon) {
    return ReduceBelow360(moon.Longitude - sun.Longitude) / 360.0 * SynodicMonth;
}

double MoonPhaseAngleFromPositions(const TBodyPosition& sun, const TBodyPosition& moon) {
    // Meeus 48.2 and 48.3 with the geocentric elongation psi.
    const double psi = ArcCosDeg(CosDeg(moon.Latitude) * CosDeg(moon.Longitude - sun.Longitude));
    double i = ArcTan2Deg(sun.Distance * SinDeg(psi), moon.Distance - sun.Distance * CosDeg(psi));
    // Waning: the Moon is more than half a turn ahead of the Sun.
    if (Normalize360(moon.Longitude - sun.Longitude) > 180.0) i = -i;
    return i;
}

double IlluminatedFractionFromPhaseAngle(double phaseAngle) {
    return (1.0 + CosDeg(phaseAngle)) / 2.0;  // Meeus 48.1
}

double BrightLimbAngleFromPositions(const TBodyPosition& sun, const TBodyPosition& moon) {
    // Meeus 48.5
    const double dAlpha = sun.RightAscension - moon.RightAscension;
    return ArcTan2Deg(CosDeg(sun.Declination) * SinDeg(dAlpha),
                      SinDeg(sun.Declination) * CosDeg(moon.Declination) -
                          CosDeg(sun.Declination) * SinDeg(moon.Declination) * CosDeg(dAlpha));
}

double ParallacticAngle(double hourAngle, double latitude, double declination) {
    // Meeus 14.1
    return ArcTan2Deg(SinDeg(hourAngle), TanDeg(latitude) * CosDeg(declination) -
                                             SinDeg(declination) * CosDeg(hourAngle));
}

double SunDiameterFromDistanceKm(double distanceKm) {
    return SunSemidiameterAt1AU / (distanceKm / AstronomicalUnitKm) * 2.0;
}

double MoonDiameterFromDistanceKm(double distanceKm) {
    return MoonSemidiameterKm / distanceKm * 2.0;
}

double MoonAgeDays(TDateTime t) {
    return MoonAgeFromPositions(SunPosition(t), MoonPosition(t));
}

double MoonPhaseAngle(TDateTime t) {
    return MoonPhaseAngleFromPositions(SunPosition(t), MoonPosition(t));
}

double IlluminatedFraction(TDateTime t) {
    return IlluminatedFractionFromPhaseAngle(MoonPhaseAngle(t));
}

double BrightLimbAngle(TDateTime t) {
    return BrightLimbAngleFromPositions(SunPosition(t), MoonPosition(t));
}

double MoonTiltAtLocation(TDateTime t, double latitude, double longitude) {
    const TBodyPosition sun = SunPosition(t);
    const TBodyPosition moon = MoonPosition(t);
    const double chi = BrightLimbAngleFromPositions(sun, moon);
    // Local hour angle with the longitude counted positive west (Meeus ch. 13).
    const double h = Normalize360(ApparentSiderealTime(t) - moon.RightAscension - longitude);
    const double q = ParallacticAngle(h, latitude, moon.Declination);
    return ReduceBelow360(chi - q);
}

double SunDistanceAU(TDateTime t) {
    return SunPosition(t).Distance / AstronomicalUnitKm;
}

double MoonDistanceKm(TDateTime t) {
    return MoonPosition(t).Distance;
}

double SunDiameterArcsec(TDateTime t) {
    return SunDiameterFromDistanceKm(SunPosition(t).Distance);
}

double MoonDiameterArcsec(TDateTime t) {
    return MoonDiameterFromDistanceKm(MoonPosition(t).Distance);
}

}  // namespace kelvaron
