// The accuracy net: MoonCoordinates, SunCoordinates and the nutation against
// ERFA (the IAU's SOFA routines, Debian's liberfa-dev) at 4000 instants spread
// evenly over the years 1 to 9999, each in the frame of this code and with a
// tolerance that says where it comes from.
//
// ERFA is linked into this test program only, never into Kelvaron. A slipped
// coefficient in one of the generated tables moves every date; the net sees it
// wherever the slip moves a result by more than the tolerance there, which is
// smallest near J2000. tools/perturb_tables.py changes sampled coefficients by
// 1 % and reports what the net saw: with KELVARON_ACCURACY_DUMP set to a
// folder, every case below also writes its values and tolerances there.
#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "theories/moon_aux.h"
#include "theories/moon_elp.h"
#include "theories/vsop.h"

namespace kelvaron {
namespace {

// Julian date = TDateTime + 2415018.5; ERFA takes it in two parts. The
// theories use the instant as dynamical time, and so is it handed to ERFA.
constexpr double JulianOfDateTimeZero = 2415018.5;
constexpr double ArcsecPerDegree = 3600.0;
constexpr double RadiansPerDegree = ERFA_DD2R;
constexpr double KmPerAu = ERFA_DAU / 1000.0;

// 4000 instants from 0001-01-01 (Julian calendar, JD 1721423.5) to
// 9999-12-31 (JD 5373484.5). The step is not a whole number of days or of
// lunations, so the times of day and the phases of every term vary.
std::vector<TDateTime> Instants() {
    const double first = 1721423.5 - JulianOfDateTimeZero;
    const double last = 5373484.5 - JulianOfDateTimeZero;
    constexpr int count = 4000;
    std::vector<TDateTime> instants;
    for (int i = 0; i < count; ++i) instants.push_back(first + (last - first) * (i + 0.3183) / count);
    return instants;
}

double Centuries(TDateTime t) { return (t - 36526.5) / 36525.0; }

// -180..180
double AngleDifference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

// Spherical (longitude in [0, 360), latitude in degrees, radius) of a
// cartesian vector.
TVector3 ToSpherical(const double v[3]) {
    double theta = 0.0;
    double phi = 0.0;
    eraC2s(const_cast<double*>(v), &theta, &phi);
    return {eraAnp(theta) / RadiansPerDegree, phi / RadiansPerDegree, eraPm(const_cast<double*>(v))};
}

// GCRS (or ICRS-aligned BCRS) cartesian vector to the mean ecliptic and
// equinox of date, IAU 2006 precession with the frame bias (eraEcm06).
TVector3 ToEclipticOfDate(TDateTime t, const double gcrs[3]) {
    double rm[3][3];
    eraEcm06(JulianOfDateTimeZero, t, rm);
    double v[3];
    eraRxp(rm, const_cast<double*>(gcrs), v);
    return ToSpherical(v);
}

// One compared quantity: its name and unit for the messages.
struct TQuantity {
    const char* Name;
    const char* Unit;
};

// Collects the departures of one case, reports the first few and the count,
// and writes every value and tolerance to the dump folder when one is set.
class TNet {
public:
    TNet(const char* name, std::vector<TQuantity> quantities)
        : name_(name), quantities_(std::move(quantities)), worst_(quantities_.size(), 0.0) {
        if (const char* dir = std::getenv("KELVARON_ACCURACY_DUMP")) {
            dump_ = std::make_unique<std::ofstream>(std::string(dir) + "/" + name + ".tsv");
            *dump_ << "t";
            for (const TQuantity& q : quantities_) *dump_ << '\t' << q.Name << '\t' << q.Name << "_tol";
            *dump_ << '\n';
            dump_->precision(17);
        }
    }

    // In the quantity's unit: this code's values, their differences from the
    // expectations, and the tolerances.
    void Check(TDateTime t, const std::vector<double>& values, const std::vector<double>& differences,
               const std::vector<double>& tolerances) {
        if (dump_) *dump_ << t;
        for (std::size_t i = 0; i < quantities_.size(); ++i) {
            if (dump_) *dump_ << '\t' << values[i] << '\t' << tolerances[i];
            worst_[i] = std::fmax(worst_[i], std::fabs(differences[i]) / tolerances[i]);
            if (!(std::fabs(differences[i]) <= tolerances[i])) {
                if (++failures_ <= 5) {
                    ADD_FAILURE() << name_ << ": " << quantities_[i].Name << " at TDateTime " << t
                                  << " (T = " << Centuries(t) << ") differs by " << differences[i]
                                  << quantities_[i].Unit << ", tolerance " << tolerances[i]
                                  << quantities_[i].Unit;
                }
            }
        }
        if (dump_) *dump_ << '\n';
    }

    ~TNet() {
        // The margin, for whoever tightens or loosens a tolerance.
        std::printf("%s: largest |difference| / tolerance:", name_);
        for (std::size_t i = 0; i < quantities_.size(); ++i)
            std::printf(" %s %.3f", quantities_[i].Name, worst_[i]);
        std::printf("\n");
        if (failures_ > 5) ADD_FAILURE() << name_ << ": " << failures_ << " departures in all";
    }

private:
    const char* name_;
    std::vector<TQuantity> quantities_;
    std::vector<double> worst_;
    std::unique_ptr<std::ofstream> dump_;
    int failures_ = 0;
};

double SinDegrees(double a) { return std::sin(a * RadiansPerDegree); }

// ---------------------------------------------------------------------------
// The Moon.
//
// eraMoon98 evaluates the same truncation of ELP-2000/82 as MoonCoordinates,
// Meeus's tables 47.A and 47.B with his eccentricity factor, so the
// truncation's own accuracy (Meeus: about 10" in longitude, 4" in latitude)
// cancels and the two agree far more closely. What differs, and how the
// expectation takes it into account:
//
// 1. eraMoon98 gives GCRS cartesian coordinates in au; eraEcm06 takes them
//    back to the mean ecliptic and equinox of date (at J2000 the round trip
//    leaves 0.00005" between the two).
// 2. It leaves the light-time correction out of the Moon's mean longitude
//    (ERFA's documentation of eraMoon98): its L' is larger by the
//    constant 0.74398" (measured at J2000.0, where nothing else differs by
//    more than 0.0001").
// 3. It keeps Meeus's nine additive terms in his linearised form (A1 = 119.75
//    + 131.849 T and so on), while this code has the same terms in their
//    ELP-2000/82 form with the planets' mean longitudes; the arguments drift
//    apart (A1's by 22 degrees per century) and the two forms differ by up to
//    28" in longitude a few centuries from J2000. The expectation adds the ELP
//    form and takes away Meeus's, both from their published coefficients.
constexpr double LightTimeOmittedArcsec = 0.74398;

// ELP-2000/82 form minus Meeus's form of the additive terms, arcseconds.
void AdditiveTermsFormDifference(double T, double& longitude, double& latitude) {
    // ELP-2000/82: the arguments' linear parts (Chapront-Touze & Chapront),
    // zeta with the precession 5029.0966" per century, the Earth's mean
    // longitude L' - D - 180, Venus and Jupiter as in the theory.
    const double lp = 218.3164477 + 481267.88123421 * T;
    const double d = 297.8501921 + 445267.1114034 * T;
    const double l = 134.9633964 + 477198.8675055 * T;
    const double f = 93.2720950 + 483202.0175233 * T;
    const double zeta = lp + 5029.0966 / 3600.0 * T;
    const double earth = lp - d - 180.0;
    const double venus = 181.97980084722224 + 58517.81567598611 * T;
    const double jupiter = 34.35148392222222 + 3034.905674613889 * T;
    const double venusTerm = 18.0 * venus - 16.0 * earth - l;
    const double elpLongitude = 7.06304 * SinDegrees(zeta - f + 0.00094) +
                                1.14307 * SinDegrees(2.0 * earth - 2.0 * jupiter + 2.0 * d - l + 180.11977) +
                                14.24883 * SinDegrees(venusTerm + 26.54261);
    const double elpLatitude = 8.04508 * SinDegrees(zeta + 180.00071) +
                               0.45586 * SinDegrees(zeta - l + 0.00075) +
                               0.41571 * SinDegrees(zeta + l + 180.00069) +
                               0.63014 * SinDegrees(venusTerm - f + 26.54272) +
                               0.63037 * SinDegrees(venusTerm + f + 26.54287) +
                               1.37497 * SinDegrees(earth + d + 275.13226);
    // Meeus, chapter 47: full polynomials 47.1, 47.4, 47.5 and A1 to A3;
    // coefficients in 0.000001 degree.
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
    const double lpFull = 218.3164477 + 481267.88123421 * T - 0.0015786 * T2 + T3 / 538841.0 - T4 / 65194000.0;
    const double lFull = 134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0 - T4 / 14712000.0;
    const double fFull = 93.2720950 + 483202.0175233 * T - 0.0036539 * T2 - T3 / 3526000.0 + T4 / 863310000.0;
    const double a1 = 119.75 + 131.849 * T;
    const double a2 = 53.09 + 479264.290 * T;
    const double a3 = 313.45 + 481266.484 * T;
    const double meeusLongitude =
        (3958.0 * SinDegrees(a1) + 1962.0 * SinDegrees(lpFull - fFull) + 318.0 * SinDegrees(a2)) * 0.0036;
    const double meeusLatitude =
        (-2235.0 * SinDegrees(lpFull) + 382.0 * SinDegrees(a3) + 175.0 * SinDegrees(a1 - fFull) +
         175.0 * SinDegrees(a1 + fFull) + 127.0 * SinDegrees(lpFull - lFull) - 115.0 * SinDegrees(lpFull + lFull)) *
        0.0036;
    longitude = elpLongitude - meeusLongitude;
    latitude = elpLatitude - meeusLatitude;
}

// Tolerances of the Moon. Near J2000 both sides evaluate the same published
// coefficients and agree to 0.00005" and 0.0000002 km: 0.001" and 0.0001 km
// leave room for rounding, and a 1 % change of the smallest row of any table
// (1.0584" in longitude, 0.3852" in latitude, 1.117 km in distance) moves a
// result by at least four times its tolerance.
//
// Growth away from J2000: eraMoon98's elongation D and argument of latitude F
// depart from Meeus's polynomials 47.2 and 47.5 in their highest terms. The
// results differ by exactly what a D larger by 2 T^4 / 113065000 degrees and
// an F larger by 2 T^3 / 3526000 degrees give (measured: at T = 80 the
// distances differ by -75.6 sin 2D - 94.5 sin(2D - l) km, which is dr/dD times
// -0.0128 rad). A change dD moves a coordinate by at most dD times the sum of
// |multiplier of D x amplitude| over Meeus's table (likewise for F); those
// sums, from tables 47.A and 47.B (plus the additive terms in F), are below.
struct TMoonTolerance {
    double Longitude;  // arcseconds
    double Latitude;   // arcseconds
    double Distance;   // km
};

TMoonTolerance MoonTolerance(double T) {
    // A tenth more for the terms of second order in dD and dF.
    const double dD = 1.1 * 2.0 * std::pow(T, 4) / 113065000.0 * RadiansPerDegree;
    const double dF = 1.1 * 2.0 * std::fabs(std::pow(T, 3)) / 3526000.0 * RadiansPerDegree;
    return {0.001 + 16447.4 * dD + 1171.0 * dF,
            0.001 + 2599.8 * dD + 21930.0 * dF,
            0.0001 + 15608.3 * dD + 221.0 * dF};
}

TEST(ErfaAccuracy, MoonCoordinatesAgreeWithEraMoon98) {
    TNet net("moon", {{"longitude", "\""}, {"latitude", "\""}, {"distance", " km"}});
    for (TDateTime t : Instants()) {
        const double T = Centuries(t);
        double pv[2][3];
        eraMoon98(JulianOfDateTimeZero, t, pv);
        const TVector3 erfa = ToEclipticOfDate(t, pv[0]);
        double formLongitude = 0.0;
        double formLatitude = 0.0;
        AdditiveTermsFormDifference(T, formLongitude, formLatitude);
        const double expectedLongitude =
            erfa.x + (formLongitude - LightTimeOmittedArcsec) / ArcsecPerDegree;
        const double expectedLatitude = erfa.y + formLatitude / ArcsecPerDegree;

        const TVector3 moon = MoonCoordinates(t);
        const TMoonTolerance tol = MoonTolerance(T);
        net.Check(t, {moon.x * ArcsecPerDegree, moon.y * ArcsecPerDegree, moon.z},
                  {AngleDifference(moon.x, expectedLongitude) * ArcsecPerDegree,
                   (moon.y - expectedLatitude) * ArcsecPerDegree, moon.z - erfa.z * KmPerAu},
                  {tol.Longitude, tol.Latitude, tol.Distance});
    }
}

// ---------------------------------------------------------------------------
// The Sun.
//
// SunCoordinates is the Earth's heliocentric place after VSOP87D in the
// mean ecliptic and equinox of date (FK5), truncated to the terms of Meeus's
// appendix III. ERFA has no VSOP87; eraEpv00 (a fit to VSOP2000 and DE405)
// gives the Earth's heliocentric position in ICRS-aligned axes, which
// eraEcm06 turns into the mean ecliptic and equinox of date. The frame bias
// and the FK5 offset (0.09") are far inside the tolerances.
//
// Tolerances: near J2000 the truncation decides. Meeus keeps the terms down
// to about 25e-8 rad (0.05"); what the omitted ones leave was measured
// against eraEpv00, which is far closer to DE405 than that between 1900 and
// 2100 (its documentation): at most 0.87" in longitude, 0.30" in latitude and
// 250e-8 au in the radius over 1950-2050. The tolerance there is 1.2", 0.5"
// and 400e-8 au. eraEpv00 is a fit to 1900-2100 (its documentation; outside
// it returns the warning status 1) and drifts away outside: the growth
// terms are the measured disagreement at 100 instants per century over the
// whole range with a third to spare (at T = 80: 432", 227", 81000e-8 au). It
// is the yardstick that drifts: eraPlan94 (Simon et al. 1994) stays within
// 12" of this code's latitude at T = 79, where eraEpv00 is 220" away.
struct TSunTolerance {
    double Longitude;  // arcseconds
    double Latitude;   // arcseconds
    double Radius;     // au
};

TSunTolerance SunTolerance(double T) {
    const double a = std::fabs(T);
    return {1.2 + 0.3 * a + 0.02 * a * a + 0.001 * a * a * a,
            0.5 + 0.06 * a + 0.006 * a * a + 0.0006 * a * a * a,
            (400.0 + 20.0 * a + 5.0 * a * a + 0.2 * a * a * a) * 1e-8};
}

TEST(ErfaAccuracy, SunCoordinatesAgreeWithEraEpv00) {
    TNet net("sun", {{"longitude", "\""}, {"latitude", "\""}, {"radius", " au"}});
    for (TDateTime t : Instants()) {
        double heliocentric[2][3];
        double barycentric[2][3];
        eraEpv00(JulianOfDateTimeZero, t, heliocentric, barycentric);  // 1 outside 1900-2100: known
        const TVector3 erfa = ToEclipticOfDate(t, heliocentric[0]);

        const TVector3 earth = SunCoordinates(t);
        const TSunTolerance tol = SunTolerance(Centuries(t));
        net.Check(t, {earth.x * ArcsecPerDegree, earth.y * ArcsecPerDegree, earth.z},
                  {AngleDifference(earth.x, erfa.x) * ArcsecPerDegree, (earth.y - erfa.y) * ArcsecPerDegree,
                   earth.z - erfa.z},
                  {tol.Longitude, tol.Latitude, tol.Radius});
    }
}

// ---------------------------------------------------------------------------
// The nutation.
//
// eraNut80 sums the same 106-term IAU 1980 series. Its fundamental arguments
// are the IAU 1980 polynomials in arcseconds (Seidelmann 1982); this code's
// are Meeus's (chapter 22), the same polynomials in degrees with rounded
// coefficients. The constant terms differ by at most 3.4e-6 degrees, which
// moves the sums by under 1e-6" (17.2" x Omega's 2.2e-6 degrees = 6.7e-7" is
// nearly all of it): the tolerance is 1e-6".
//
// Growth: the linear, quadratic and cubic coefficients differ by at most
// 1.67e-7 degrees per century (Omega: 1934.136261 against 6962890.539"/3600),
// 3.34e-8 per century squared (Omega: 0.0020708 against 7.455"/3600) and
// 2.5e-11 per century cubed (F: 1/327270 against 0.011"/3600). A term moves by
// at most its amplitude times the sum of its |multipliers| times the largest
// argument difference; summed over the published table that is 27.965"
// (+ 0.02035" |T|) for the longitude and 13.764" (+ 0.00374" |T|) for the
// obliquity.
double NutationArgumentDrift(double T) {
    const double a = std::fabs(T);
    return (1.67e-7 * a + 3.34e-8 * a * a + 2.5e-11 * a * a * a) * RadiansPerDegree;
}

TEST(ErfaAccuracy, NutationAgreesWithEraNut80) {
    TNet net("nutation", {{"longitude", "\""}, {"obliquity", "\""}});
    for (TDateTime t : Instants()) {
        double dpsi = 0.0;
        double deps = 0.0;
        eraNut80(JulianOfDateTimeZero, t, &dpsi, &deps);
        const double a = std::fabs(Centuries(t));
        const double drift = NutationArgumentDrift(Centuries(t));
        const double psi = NutationLongitude(t) * ArcsecPerDegree;
        const double eps = NutationObliquity(t) * ArcsecPerDegree;
        net.Check(t, {psi, eps}, {psi - dpsi * ERFA_DR2AS, eps - deps * ERFA_DR2AS},
                  {1e-6 + (27.965 + 0.02035 * a) * drift, 1e-6 + (13.764 + 0.00374 * a) * drift});
    }
}

}  // namespace
}  // namespace kelvaron
