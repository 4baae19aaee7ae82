// Angle arithmetic in degrees, vectors, time arguments, nutation, obliquity,
// sidereal time, and the generic coordinate calculator shared by the theories.
//
// Angles are degrees unless a name ends in Rad. Instants are TDateTime values
// used unchanged: no correction between universal and dynamical time.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "base/datetime.h"
#include "base/rounding.h"

namespace kelvaron {

// ---------------------------------------------------------------------------
// Errors

// Raised by the astronomy algorithms for requests they cannot serve. The
// coordinate theories themselves never raise it: they compute for any date.
class E_OutOfAlgorithmRange : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Constants

inline constexpr double Pi = 3.141592653589793;
inline constexpr double PiHalf = 1.5707963267948966;

// 2000-01-01 00:00; the epoch J2000.0 is J2000Date + 0.5.
inline constexpr TDateTime J2000Date = 36526.0;

// ---------------------------------------------------------------------------
// Scalars and degree trigonometry

// The reductions and degree functions below are defined inline: every term
// of every series goes through them, where a call costs as much as the
// arithmetic.

inline double DegToRadians(double angle) { return angle / 180.0 * Pi; }
inline double RadiansToDeg(double angle) { return angle * 180.0 / Pi; }
std::int32_t FloatSign(double x);    // 0, 1 or -1 (NaN gives -1)

double TanRad(double angle);
// Range (-pi/2, 3pi/2]: atan(y/x), plus pi when x < 0; sign(y)*pi/2 when x = 0.
double ArcTan2Rad(double y, double x);
double ArcSinRad(double s);   // ArcTan2Rad(s, sqrt(1 - s*s)); NaN beyond +-1
double ArcCosRad(double c);   // pi/2 - ArcSinRad(c)

namespace detail {

// Normalize360 for angles of 2^44 turns or more, and for those that are not
// finite.
double Normalize360Far(double angle);

// RoundHalfEven for |x| < 2^52, without a branch on the sign of x: adding
// and removing 2^52 carrying the sign of x is what RoundHalfEven does on
// either side of zero. Series terms have arguments of either sign, so a
// branch there would be mispredicted half the time.
inline double RoundHalfEvenNear(double x) {
    const double shift = std::copysign(4503599627370496.0, x);
    return std::copysign((x + shift) - shift, x);
}

}  // namespace detail

// Reduces into [0, 360): k = a/360 rounded half to even, r = a - 360k, then
// 360 is added while r < 0. An input just below 0 therefore gives 360.0.
// Not finite gives NaN.
//
// Below 2^44 turns, k comes from the product with 1/360, which saves a
// division and gives the same result: the product and the quotient differ
// by a few units in their last place, so they round to different integers
// only when a/360 lies that close to some m + 1/2, and then k = m gives
// r = a - 360m, about 180, while k = m + 1 gives a - 360(m + 1), about -180,
// to which 360 is added; both subtractions and the addition are exact here,
// so both end at a - 360m. Every r is then within 180 (and a hair) of 0,
// never -0 (a - 360k is +0 when they are equal): adding 0 keeps it, and one
// addition of 360 brings a negative one into the turn. That select, unlike
// a branch, costs the same for either sign.
inline double Normalize360(double angle) {
    const double q = angle * (1.0 / 360.0);
    if (!(std::fabs(q) < 0x1p44)) return detail::Normalize360Far(angle);
    const double r = angle - 360.0 * detail::RoundHalfEvenNear(q);
    return r + (r < 0.0 ? 360.0 : 0.0);
}

// Normalize360, with its one result of exactly 360.0 (an input a hair below
// 0) taken as 0: for results promised to lie in [0, 360).
double ReduceBelow360(double angle);

// The argument is reduced with Normalize360 before it is converted.
inline double SinDeg(double angle) { return std::sin(DegToRadians(Normalize360(angle))); }
inline double CosDeg(double angle) { return std::cos(DegToRadians(Normalize360(angle))); }
double TanDeg(double angle);

double ArcTan2Deg(double y, double x);   // degrees in (-90, 270]
double ArcCosDeg(double c);              // degrees in [0, 180]
double ArcTanDeg(double ratio);          // degrees in [-90, 90]

// ---------------------------------------------------------------------------
// Cosine and sine for the series of the theories
//
// The series of the Moon and the Sun take the cosine or sine of hundreds of
// arguments per instant. These give both of one angle from polynomials, with
// no library call and no branch on the angle, to within about one unit in
// the last place of the library's functions (tests/theories/
// series_trig_test.cpp): the same values to their last bit or two, at a
// fraction of the cost, with the same bits on every platform, and, being
// plain arithmetic, at compile time as well. SinDeg, CosDeg and the other
// functions above are not changed by them.

// The unit vector (cos, sin) of an angle.
struct TCosSin {
    double Cos = 0.0;
    double Sin = 0.0;
};

// The unit vector of the sum of two angles (the angle-addition formulas).
constexpr TCosSin AddAngles(const TCosSin& a, const TCosSin& b) {
    return TCosSin{a.Cos * b.Cos - a.Sin * b.Sin, a.Sin * b.Cos + a.Cos * b.Sin};
}

namespace detail {

// cos z and sin z for |z| up to a little beyond pi/4 (0.786): polynomials
// in w = z^2 fitted to (sin z - z) / z^3 (degree 6) and (cos z - 1 + w/2) /
// w^2 (degree 5) for w from 0 to 0.786^2 (Chebyshev fits, mpmath's chebyfit
// at 50 digits), whose errors, with their coefficients rounded to doubles,
// stay below 1e-17 of the function's value; evaluated by Estrin's scheme,
// which shortens the chains of dependent operations.
constexpr TCosSin CosSinKernel(double z) {
    const double w = z * z;
    const double w2 = w * w;
    const double w4 = w2 * w2;
    const double ps = (-0.16666666666666666 + 0.008333333333333331 * w) +
                      w2 * (-0.00019841269841265027 + 2.7557319219310648e-06 * w) +
                      w4 * ((-2.5052106222548625e-08 + 1.60585300511693e-10 * w) +
                            w2 * -7.586604768695636e-13);
    const double pc = (0.041666666666666664 + -0.0013888888888887387 * w) +
                      w2 * (2.480158729874837e-05 + -2.7557317262753467e-07 * w) +
                      w4 * (2.0876144399012594e-09 + -1.1382497845488828e-11 * w);
    return TCosSin{1.0 + (w2 * pc - 0.5 * w), z + (z * w) * ps};
}

// x rounded to the nearest integer, ties to even, for |x| < 2^51: adding
// and removing 1.5 x 2^52 leaves no bit below the units.
constexpr double RoundToInteger(double x) { return (x + 0x1.8p52) - 0x1.8p52; }

// cos and sin of z + q pi/2 from those of z, for an integral q below 2^50:
// with q mod 4 = 2h + o (h, o being 0 or 1), the pair swapped when o is 1
// and negated when h is 1. Worked with products by 1, 0 and -1 instead of
// branches or a table, so that a loop over many angles can be vectorised; a
// product by 0 adds an exact zero, so each result is the chosen value itself.
constexpr TCosSin TurnByQuadrants(const TCosSin& v, double q) {
    const double m = q - 4.0 * RoundToInteger((q - 1.5) * 0.25);  // q mod 4
    const double h = RoundToInteger((m - 0.5) * 0.5);
    const double o = m - 2.0 * h;
    const double sign = 1.0 - 2.0 * h;
    const double keep = 1.0 - o;
    return TCosSin{(keep * v.Cos - o * v.Sin) * sign, (keep * v.Sin + o * v.Cos) * sign};
}

// pi/2 in three parts: the first two of 33 significant bits, so that their
// products with a quadrant count below 2^20 are exact; the third the rest.
inline constexpr double PiHalf1 = 0x1.921fb544p+0;
inline constexpr double PiHalf2 = 0x1.0b4611a6p-34;
inline constexpr double PiHalf3 = 0x1.3198a2e037073p-69;
inline constexpr double TwoOverPi = 0x1.45f306dc9c883p-1;
inline constexpr double RadiansPerDegree = 0x1.1df46a2529d39p-6;  // pi/180

// cos x and sin x for x in radians below 2^20 quarter turns (about 1.6e6
// radians), without a check: the angle reduced by its quadrant count with
// pi/2 in three parts, exactly enough that the reduction adds less than
// 1e-16 to it.
constexpr TCosSin CosSinRadNear(double x) {
    const double k = RoundToInteger(x * TwoOverPi);
    const double z = ((x - k * PiHalf1) - k * PiHalf2) - k * PiHalf3;
    return TurnByQuadrants(CosSinKernel(z), k);
}

// The largest angle (radians) that CosSinRadNear takes.
inline constexpr double NearRadians = 0x1p20 * 1.5;

}  // namespace detail

// cos x and sin x for x in radians: CosSinRadNear below 2^20 quarter turns;
// beyond, and for angles that are not finite, the library's functions.
constexpr TCosSin CosSinRad(double x) {
    if (!(x < detail::NearRadians && x > -detail::NearRadians))
        return TCosSin{std::cos(x), std::sin(x)};
    return detail::CosSinRadNear(x);
}

// cos and sin of an angle in degrees, reduced with Normalize360 as the
// degree functions reduce it, then by whole quarter turns, which is exact
// in degrees.
inline TCosSin CosSinDeg(double angle) {
    const double r = Normalize360(angle);  // [0, 360], or NaN
    if (!(r <= 360.0)) return TCosSin{r, r};
    const double q = detail::RoundToInteger(r * (1.0 / 90.0));
    const double z = (r - 90.0 * q) * detail::RadiansPerDegree;
    return detail::TurnByQuadrants(detail::CosSinKernel(z), q);
}

std::int32_t SmallerInt(std::int32_t a, std::int32_t b);
std::int32_t LargerInt(std::int32_t a, std::int32_t b);
// SmallerInt(LargerInt(value, low), high): when the bounds cross, high wins.
std::int32_t ClampInt(std::int32_t value, std::int32_t low, std::int32_t high);

// ---------------------------------------------------------------------------
// Vectors

// Cartesian (x, y, z), or spherical: x longitude (or right ascension) in
// degrees, y latitude (or declination) in degrees, z the radius.
struct TVector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// 3x3 matrix stored row by row.
struct TMatrix3 {
    std::array<double, 9> m{};
};

TVector3 SetVector3(double x, double y, double z);
double DotProduct(const TVector3& a, const TVector3& b);
TVector3 MatrixTimesVector(const TMatrix3& m, const TVector3& v);
TVector3 CartesianToSpherical(const TVector3& v);
TVector3 SphericalToCartesian(const TVector3& s);
// Rows (1, 0, 0), (0, cos a, sin a), (0, -sin a, cos a): turns the frame by +a
// about the x axis; a = -obliquity takes ecliptic to equatorial axes.
TMatrix3 RotationMatrixX(double angle);

// ---------------------------------------------------------------------------
// Time and fundamental arguments

// Julian centuries since J2000.0.
double CenturiesSinceJ2000(TDateTime t);

// The ordinal selects the row of a coefficient table.
enum TFundamentalArgument : std::int32_t {
    faArgLatitude = 0,   // F
    faElongation = 1,    // D
    faMoonAnomaly = 2,   // M' (l)
    faSunAnomaly = 3,    // M (l')
    faMoonLongitude = 4, // L'
    faNode = 5,          // Omega
};

// c0 + c1 T + ... + c4 T^4 (T in centuries) up to degree n (n > 4 reads as 4,
// n < 0 gives 0), reduced into [0, 360).
double EvalAnglePolynomial(TDateTime t, const std::array<double, 5>& c, std::int32_t n);
// ELP-2000/82 arguments as in Meeus, Astronomical Algorithms, chapter 47.
double ElpArgument(TDateTime t, TFundamentalArgument a, std::int32_t n);
// IAU 1980 nutation arguments as in Meeus, chapter 22.
double NutationArgument(TDateTime t, TFundamentalArgument a, std::int32_t n);

// E = 1 - 0.002516 T - 0.0000074 T^2 (Meeus 47.6).
double EccentricityFactor(TDateTime t);

// ---------------------------------------------------------------------------
// Nutation (IAU 1980, all 106 terms), obliquity, sidereal time

// One row of the nutation series: multipliers of l, l', F, D, Omega; then the
// amplitudes in 0.0001" and their rates per century stored ten times larger
// (in 0.00001" per century).
struct TNutationTerm {
    std::int8_t l;
    std::int8_t lPrime;
    std::int8_t F;
    std::int8_t D;
    std::int8_t Omega;
    std::int32_t dPsi;
    std::int32_t dPsiRate;
    std::int32_t dEps;
    std::int32_t dEpsRate;
};

// Row k (from 0) of the nutation series; the all-zero end mark outside it.
TNutationTerm NutationTerm(std::int32_t k);

double NutationLongitude(TDateTime t);   // delta psi, degrees
double NutationObliquity(TDateTime t);   // delta epsilon, degrees

// Both angles of the nutation, degrees.
struct TNutation {
    double Longitude = 0.0;  // delta psi
    double Obliquity = 0.0;  // delta epsilon
};
// NutationLongitude(t) and NutationObliquity(t), the same values, from one
// pass over the series: for callers that need both.
TNutation NutationAngles(TDateTime t);

double MeanObliquity(TDateTime t);       // Laskar (1986), degrees, not reduced
double TrueObliquity(TDateTime t);       // mean obliquity + delta epsilon
// The same, with the nutation of t already computed.
double TrueObliquity(TDateTime t, const TNutation& nutation);
double MeanSiderealTime(TDateTime t);    // Greenwich, degrees in [0, 360)
double ApparentSiderealTime(TDateTime t);
// The same, with the nutation of t already computed.
double ApparentSiderealTime(TDateTime t, const TNutation& nutation);

// Ecliptic latitude beta and longitude lambda (in that order) to right
// ascension in [0, 360) and declination, with the mean or the true obliquity.
void EclipticToEquatorialEx(TDateTime t, double beta, double lambda, bool useMean,
                            double& rightAscension, double& declination);
void EclipticToEquatorial(TDateTime t, double beta, double lambda,
                          double& rightAscension, double& declination);
// The same rotation for a given obliquity epsilon (degrees).
void EclipticToEquatorialWithObliquity(double epsilon, double beta, double lambda,
                                       double& rightAscension, double& declination);

// ---------------------------------------------------------------------------
// Coordinate calculators

// A theory giving the spherical coordinates of one body for CalcDate.
class TCoordinateCalc {
public:
    TCoordinateCalc() = default;
    TCoordinateCalc(const TCoordinateCalc&) = delete;
    TCoordinateCalc& operator=(const TCoordinateCalc&) = delete;

    // The virtual operations in their slot order; subclasses continue it.
    virtual double CalcLongitude() = 0;          // degrees, not reduced
    virtual double CalcLatitude() = 0;           // degrees
    virtual double CalcRadius() = 0;             // in the theory's distance unit
    virtual void SetCalcDate(TDateTime date);
    virtual void CorrectCoordinates(TVector3& v);  // does nothing here
    virtual double DistanceUnitsPerAU() const;     // 1.0 here

    virtual ~TCoordinateCalc() = default;

    TDateTime GetCalcDate() const { return CalcDate; }

protected:
    TDateTime CalcDate = 0.0;
};

// Base of the lunar theories, whose distances are in kilometres.
class TCoordinateCalcMoon : public TCoordinateCalc {
public:
    double DistanceUnitsPerAU() const override;  // 149597869.0
};

// Creates a fresh theory object with its default constructor.
using TCoordinateCalcClass = std::unique_ptr<TCoordinateCalc> (*)();

template <class TTheory>
std::unique_ptr<TCoordinateCalc> CreateCoordinateCalc() {
    return std::make_unique<TTheory>();
}

// Creates a theory object for one date, reads radius, longitude and latitude
// (in that order), lets the theory correct them and reduces the longitude into
// [0, 360). The object is destroyed whatever happens; errors pass on.
TVector3 CalcCoordinates(TCoordinateCalcClass theory, TDateTime date);

}  // namespace kelvaron
