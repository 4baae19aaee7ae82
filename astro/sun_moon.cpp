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

// The Sun's apparent longitude, its latitude and distance, given the
// nutation in longitude of t; no right ascension or declination yet.
TBodyPosition SunEcliptic(TDateTime t, double nutationLongitude) {
    // The theory gives the heliocentric Earth; the Sun is seen opposite.
    const TVector3 earth = SunCoordinates(t);
    double lambda = Normalize360(earth.x + 180.0);
    const double beta = -earth.y;
    lambda = lambda - AberrationDeg / earth.z;
    lambda = Normalize360(lambda + nutationLongitude);

    TBodyPosition sun;
    sun.Longitude = lambda;
    sun.Latitude = beta;
    sun.Distance = earth.z * AstronomicalUnitKm;
    return sun;
}

// The same for the Moon.
TBodyPosition MoonEcliptic(TDateTime t, double nutationLongitude) {
    const TVector3 m = MoonCoordinates(t);
    TBodyPosition moon;
    moon.Distance = m.z;
    moon.Longitude = Normalize360(nutationLongitude + m.x);
    moon.Latitude = m.y;
    return moon;
}

// Right ascension and declination with the true obliquity of t.
void AddEquatorial(TBodyPosition& body, TDateTime t, const TNutation& nutation) {
    EclipticToEquatorialWithObliquity(TrueObliquity(t, nutation), body.Latitude, body.Longitude,
                                      body.RightAscension, body.Declination);
}

// Both apparent places for one nutation of t.
void SunAndMoonWith(TDateTime t, const TNutation& nutation, TBodyPosition& sun,
                    TBodyPosition& moon) {
    sun = SunEcliptic(t, nutation.Longitude);
    AddEquatorial(sun, t, nutation);
    moon = MoonEcliptic(t, nutation.Longitude);
    AddEquatorial(moon, t, nutation);
}

}  // namespace

// The functions of one instant compute what they read and no more, the
// nutation once for both bodies. Every step they take is a step of
// SunPosition and MoonPosition, so their values are those of the positions.

TBodyPosition SunPosition(TDateTime t) {
    const TNutation nutation = NutationAngles(t);
    TBodyPosition sun = SunEcliptic(t, nutation.Longitude);
    AddEquatorial(sun, t, nutation);
    return sun;
}

TBodyPosition MoonPosition(TDateTime t) {
    const TNutation nutation = NutationAngles(t);
    TBodyPosition moon = MoonEcliptic(t, nutation.Longitude);
    AddEquatorial(moon, t, nutation);
    return moon;
}

void SunAndMoonPositions(TDateTime t, TBodyPosition& sun, TBodyPosition& moon) {
    SunAndMoonWith(t, NutationAngles(t), sun, moon);
}

double MoonAgeFromPositions(const TBodyPosition& sun, const TBodyPosition& moon) {
    // ReduceBelow360, not Normalize360: a Moon a hair behind the Sun has an
    // elongation that Normalize360 makes exactly 360.0, an age of a whole
    // synodic month; the age is promised below SynodicMonth, and that Moon
    // is at conjunction, age 0.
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

// The age and the phase angle read the ecliptic places only. The nutation in
// longitude is the same for both bodies and cancels in the elongation, but
// it is added all the same: the age and the phase angle are then the very
// values of the positions that the panel shows, to the last bit, and one
// pass of the series costs little beside the two theories.
double MoonAgeDays(TDateTime t) {
    const double nutationLongitude = NutationLongitude(t);
    return MoonAgeFromPositions(SunEcliptic(t, nutationLongitude),
                                MoonEcliptic(t, nutationLongitude));
}

double MoonPhaseAngle(TDateTime t) {
    const double nutationLongitude = NutationLongitude(t);
    return MoonPhaseAngleFromPositions(SunEcliptic(t, nutationLongitude),
                                       MoonEcliptic(t, nutationLongitude));
}

double IlluminatedFraction(TDateTime t) {
    return IlluminatedFractionFromPhaseAngle(MoonPhaseAngle(t));
}

double BrightLimbAngle(TDateTime t) {
    TBodyPosition sun, moon;
    SunAndMoonPositions(t, sun, moon);
    return BrightLimbAngleFromPositions(sun, moon);
}

double MoonTiltAtLocation(TDateTime t, double latitude, double longitude) {
    const TNutation nutation = NutationAngles(t);
    TBodyPosition sun, moon;
    SunAndMoonWith(t, nutation, sun, moon);
    const double chi = BrightLimbAngleFromPositions(sun, moon);
    // Local hour angle with the longitude counted positive west (Meeus ch. 13).
    const double h =
        Normalize360(ApparentSiderealTime(t, nutation) - moon.RightAscension - longitude);
    const double q = ParallacticAngle(h, latitude, moon.Declination);
    // ReduceBelow360, not Normalize360: the tilt is promised in [0, 360),
    // and chi - q a hair below 0 (or below any whole turn) would come back
    // from Normalize360 as exactly 360.0, the direction of 0.
    return ReduceBelow360(chi - q);
}

// The distances and sizes need one theory and neither the nutation nor the
// equator; the products are the positions' own Distance.
double SunDistanceAU(TDateTime t) {
    return SunCoordinates(t).z * AstronomicalUnitKm / AstronomicalUnitKm;
}

double MoonDistanceKm(TDateTime t) { return MoonCoordinates(t).z; }

double SunDiameterArcsec(TDateTime t) {
    return SunDiameterFromDistanceKm(SunCoordinates(t).z * AstronomicalUnitKm);
}

double MoonDiameterArcsec(TDateTime t) {
    return MoonDiameterFromDistanceKm(MoonCoordinates(t).z);
}

}  // namespace kelvaron
