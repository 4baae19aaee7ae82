#include "theories/moon_aux.h"

#include <cmath>
#include <limits>

#include "base/rounding.h"
#include "theories/theory_tables.h"

namespace kelvaron {

namespace {

constexpr double DaysPerJulianCentury = 36525.0;

// Lunar-theory set: ELP-2000/82 polynomials as in Meeus, chapter 47 (M from
// the arcsecond expression 1287104.79306" + 129596581.0474" T - 0.5529" T^2
// + 0.000147" T^3, divided by 3600). Rows in TFundamentalArgument order.
constexpr std::array<double, 5> ElpPolynomials[6] = {
    {93.2720950, 483202.0175233, -0.0036539, -1.0 / 3526000.0, 1.0 / 863310000.0},
    {297.8501921, 445267.1114034, -0.0018819, 1.0 / 545868.0, -1.0 / 113065000.0},
    {134.9633964, 477198.8675055, 0.0087414, 1.0 / 69699.0, -1.0 / 14712000.0},
    {357.52910918333333, 35999.05029094444, -0.00015358333333333332,
     0.000000040833333333333335, 0.0},
    {218.3164477, 481267.88123421, -0.0015786, 1.0 / 538841.0, -1.0 / 65194000.0},
    {125.0445479, -1934.1362891, 0.0020754, 1.0 / 467441.0, -1.0 / 60616000.0},
};

// Nutation set: IAU 1980 arguments as in Meeus, chapter 22; L' as above.
constexpr std::array<double, 5> NutationPolynomials[6] = {
    {93.27191, 483202.017538, -0.0036825, 1.0 / 327270.0, 0.0},
    {297.85036, 445267.11148, -0.0019142, 1.0 / 189474.0, 0.0},
    {134.96298, 477198.867398, 0.0086972, 1.0 / 56250.0, 0.0},
    {357.52772, 35999.05034, -0.0001603, -1.0 / 300000.0, 0.0},
    {218.3164477, 481267.88123421, -0.0015786, 1.0 / 538841.0, -1.0 / 65194000.0},
    {125.04452, -1934.136261, 0.0020708, 1.0 / 450000.0, 0.0},
};

// Laskar (1986), arcseconds, coefficients of U^0 .. U^10 (U in 10000 years).
constexpr double LaskarObliquity[11] = {
    84381.448, -4680.93, -1.55, 1999.25, -51.38, -249.67,
    -39.05, 7.12, 27.87, 5.79, 2.45,
};

struct TNutationArguments {
    double T, Omega, D, M, Mprime, F;
};

TNutationArguments NutationArguments(TDateTime t) {
    TNutationArguments a{};
    a.T = CenturiesSinceJ2000(t);
    a.Omega = NutationArgument(t, faNode, 4);
    a.D = NutationArgument(t, faElongation, 4);
    a.M = NutationArgument(t, faSunAnomaly, 4);
    a.Mprime = NutationArgument(t, faMoonAnomaly, 4);
    a.F = NutationArgument(t, faArgLatitude, 4);
    return a;
}

// The multiples -4 .. 4 of each argument, which hold every row of the
// IAU 1980 series (its largest multipliers are 4, of F and D).
constexpr int MaxNutationMultiple = NutationMaxMultiple;
constexpr int MultipleColumns = 2 * MaxNutationMultiple + 1;

// cos(m x) and sin(m x) for m = -4 .. 4 (column m + 4) of the five arguments
// x in the multipliers' order l, l', F, D, Omega.
struct TNutationMultiples {
    double Cos[5][MultipleColumns];
    double Sin[5][MultipleColumns];
};

// One sine and one cosine per argument; the higher multiples are powers of
// the unit vector (cos x, sin x).
TNutationMultiples NutationMultiples(const TNutationArguments& a) {
    const double x[5] = {a.Mprime, a.M, a.F, a.D, a.Omega};
    TNutationMultiples e{};
    for (int j = 0; j < 5; ++j) {
        const double radians = DegToRadians(x[j]);  // x is already in [0, 360)
        const double c1 = std::cos(radians);
        const double s1 = std::sin(radians);
        double c = 1.0;
        double s = 0.0;
        e.Cos[j][MaxNutationMultiple] = 1.0;
        e.Sin[j][MaxNutationMultiple] = 0.0;
        for (int m = 1; m <= MaxNutationMultiple; ++m) {
            const double cm = c * c1 - s * s1;
            s = s * c1 + c * s1;
            c = cm;
            e.Cos[j][MaxNutationMultiple + m] = c;
            e.Sin[j][MaxNutationMultiple + m] = s;
            e.Cos[j][MaxNutationMultiple - m] = c;
            e.Sin[j][MaxNutationMultiple - m] = -s;
        }
    }
    return e;
}

// The unit vector of multiple m of argument j.
inline TCosSin Multiple(const TNutationMultiples& e, int j, unsigned column) {
    return TCosSin{e.Cos[j][column], e.Sin[j][column]};
}

// cos and sin of the row's argument as the product of the unit vectors of
// its multiples, in the order l, l', F, D, Omega. A row has fewer than three
// arguments on average; the others have multiplier 0 and are skipped
// (multiplying by (1, 0) would change nothing). The rows come in the same
// order on every pass, so the skips are well predicted.
inline TCosSin RowCosSin(const TNutationMultiples& e, const TNutationIndexedTerm& row) {
    constexpr unsigned Zero = MaxNutationMultiple;  // the column of multiplier 0
    TCosSin v = Multiple(e, 0, row.Column[0]);
    if (row.Column[1] != Zero) v = AddAngles(v, Multiple(e, 1, row.Column[1]));
    if (row.Column[2] != Zero) v = AddAngles(v, Multiple(e, 2, row.Column[2]));
    if (row.Column[3] != Zero) v = AddAngles(v, Multiple(e, 3, row.Column[3]));
    if (row.Column[4] != Zero) v = AddAngles(v, Multiple(e, 4, row.Column[4]));
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------

std::int32_t FloatSign(double x) {
    if (x == 0.0) return 0;
    if (x > 0.0) return 1;
    return -1;
}

double TanRad(double angle) { return std::sin(angle) / std::cos(angle); }

double ArcTan2Rad(double y, double x) {
    if (x == 0.0) return FloatSign(y) * Pi * 0.5;
    double result = std::atan(y / x);
    if (x < 0.0) result += Pi;
    return result;
}

double ArcSinRad(double s) { return ArcTan2Rad(s, std::sqrt(1.0 - s * s)); }

double ArcCosRad(double c) { return PiHalf - ArcSinRad(c); }

double TanDeg(double angle) { return TanRad(DegToRadians(Normalize360(angle))); }

double ArcTan2Deg(double y, double x) { return RadiansToDeg(ArcTan2Rad(y, x)); }

double ArcCosDeg(double c) { return RadiansToDeg(ArcCosRad(c)); }

double ArcTanDeg(double ratio) { return RadiansToDeg(std::atan(ratio)); }

namespace detail {

double Normalize360Far(double angle) {
    if (!std::isfinite(angle)) return std::numeric_limits<double>::quiet_NaN();
    // k stays a double: the same value as the integer conversion wherever
    // that is defined, and no overflow for huge angles.
    const double k = RoundHalfEven(angle / 360.0);
    double r = angle - 360.0 * k;
    // Only for angles so large that 360k is far from them (beyond 1e15 or
    // so), where adding 360 one step at a time would never reach zero.
    if (r < -360.0) r = std::fmod(r, 360.0);
    while (r < 0.0) r += 360.0;
    return r;
}

}  // namespace detail

double ReduceBelow360(double angle) {
    const double r = Normalize360(angle);
    return r >= 360.0 ? 0.0 : r;
}

std::int32_t SmallerInt(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

std::int32_t LargerInt(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

std::int32_t ClampInt(std::int32_t value, std::int32_t low, std::int32_t high) {
    return SmallerInt(LargerInt(value, low), high);
}

// ---------------------------------------------------------------------------

TVector3 SetVector3(double x, double y, double z) { return TVector3{x, y, z}; }

double DotProduct(const TVector3& a, const TVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

TVector3 MatrixTimesVector(const TMatrix3& m, const TVector3& v) {
    return TVector3{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z,
                    m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
                    m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}

TVector3 CartesianToSpherical(const TVector3& v) {
    TVector3 s;
    s.x = Normalize360(ArcTan2Deg(v.y, v.x));
    s.y = ArcTanDeg(v.z / std::sqrt(v.x * v.x + v.y * v.y));
    s.z = std::sqrt(DotProduct(v, v));
    return s;
}

TVector3 SphericalToCartesian(const TVector3& s) {
    const double lambda = s.x;
    const double beta = s.y;
    const double r = s.z;
    const double cosBeta = CosDeg(beta);
    return TVector3{r * cosBeta * CosDeg(lambda), r * cosBeta * SinDeg(lambda), r * SinDeg(beta)};
}

TMatrix3 RotationMatrixX(double angle) {
    const double c = CosDeg(angle);
    const double s = SinDeg(angle);
    TMatrix3 m;
    m.m = {1.0, 0.0, 0.0, 0.0, c, s, 0.0, -s, c};
    return m;
}

// ---------------------------------------------------------------------------

double CenturiesSinceJ2000(TDateTime t) {
    return (t - J2000Date - 0.5) / DaysPerJulianCentury;
}

double EvalAnglePolynomial(TDateTime t, const std::array<double, 5>& c, std::int32_t n) {
    const double T = CenturiesSinceJ2000(t);
    const std::int32_t m = n > 4 ? 4 : n;
    double s = 0.0;
    for (std::int32_t k = m; k >= 0; --k) s = s * T + c[static_cast<std::size_t>(k)];
    return Normalize360(s);
}

double ElpArgument(TDateTime t, TFundamentalArgument a, std::int32_t n) {
    const auto i = static_cast<std::int32_t>(a);
    if (i < 0 || i > 5) return 0.0;
    return EvalAnglePolynomial(t, ElpPolynomials[i], n);
}

double NutationArgument(TDateTime t, TFundamentalArgument a, std::int32_t n) {
    const auto i = static_cast<std::int32_t>(a);
    if (i < 0 || i > 5) return 0.0;
    return EvalAnglePolynomial(t, NutationPolynomials[i], n);
}

double EccentricityFactor(TDateTime t) {
    const double T = CenturiesSinceJ2000(t);
    return 1.0 - 0.002516 * T - 0.0000074 * T * T;
}

// ---------------------------------------------------------------------------

TNutationTerm NutationTerm(std::int32_t k) {
    if (k < 0 || static_cast<std::size_t>(k) >= NutationTable.size()) return TNutationTerm{};
    return NutationTable[static_cast<std::size_t>(k)];
}

namespace {

// Which sums one pass over the nutation series forms.
enum class TNutationSums { Longitude, Obliquity, Both };

// Sums over the rows up to the end mark, in table order, of (A + 0.1 A' T)
// times the sine (in longitude) or the cosine (in obliquity) of the row's
// argument, in 0.0001"; the results in degrees. The sine and cosine of a
// row's argument come from the products of its multiples' unit vectors
// rather than from SinDeg/CosDeg of the summed argument: the same angle,
// without a reduction and two library calls per row, which made the
// nutation cost nearly as much as the Moon's whole series. The two ways
// agree to a few units in the last place of each term; the sums, to better
// than 1e-17 degrees.
template <TNutationSums Sums>
TNutation SumNutationSeries(TDateTime t) {
    constexpr bool Longitude = Sums != TNutationSums::Obliquity;
    constexpr bool Obliquity = Sums != TNutationSums::Longitude;
    const TNutationArguments a = NutationArguments(t);
    const TNutationMultiples e = NutationMultiples(a);
    double psi = 0.0;
    double eps = 0.0;
    for (const TNutationIndexedTerm* row = NutationIndexedTable.data(); !row->EndMark; ++row) {
        const TCosSin v = RowCosSin(e, *row);
        if constexpr (Longitude) psi += (row->Psi + row->PsiRate * a.T) * v.Sin;
        if constexpr (Obliquity) eps += (row->Eps + row->EpsRate * a.T) * v.Cos;
    }
    return TNutation{psi * 0.0001 / 3600.0, eps * 0.0001 / 3600.0};
}

}  // namespace

// The sums follow the IAU 1980 series term by term (Meeus, chapter 22, with
// the full table instead of the book's 63-term selection).
double NutationLongitude(TDateTime t) {
    return SumNutationSeries<TNutationSums::Longitude>(t).Longitude;
}

double NutationObliquity(TDateTime t) {
    return SumNutationSeries<TNutationSums::Obliquity>(t).Obliquity;
}

TNutation NutationAngles(TDateTime t) { return SumNutationSeries<TNutationSums::Both>(t); }

double MeanObliquity(TDateTime t) {
    const double U = CenturiesSinceJ2000(t) / 100.0;
    double s = LaskarObliquity[10];
    for (int k = 9; k >= 0; --k) s = s * U + LaskarObliquity[k];
    return s / 3600.0;
}

double TrueObliquity(TDateTime t) { return MeanObliquity(t) + NutationObliquity(t); }

double TrueObliquity(TDateTime t, const TNutation& nutation) {
    return MeanObliquity(t) + nutation.Obliquity;
}

// Meeus 12.4.
double MeanSiderealTime(TDateTime t) {
    const double d = t - J2000Date - 0.5;
    const double T = d / DaysPerJulianCentury;
    const double theta0 =
        280.46061837 + 360.98564736629 * d + (0.000387933 - T / 38710000.0) * (T * T);
    return Normalize360(theta0);
}

double ApparentSiderealTime(TDateTime t) { return ApparentSiderealTime(t, NutationAngles(t)); }

double ApparentSiderealTime(TDateTime t, const TNutation& nutation) {
    return Normalize360(nutation.Longitude * CosDeg(TrueObliquity(t, nutation)) +
                        MeanSiderealTime(t));
}

void EclipticToEquatorialEx(TDateTime t, double beta, double lambda, bool useMean,
                            double& rightAscension, double& declination) {
    const double epsilon = useMean ? MeanObliquity(t) : TrueObliquity(t);
    EclipticToEquatorialWithObliquity(epsilon, beta, lambda, rightAscension, declination);
}

void EclipticToEquatorialWithObliquity(double epsilon, double beta, double lambda,
                                       double& rightAscension, double& declination) {
    TVector3 v = SphericalToCartesian(SetVector3(lambda, beta, 1.0));
    v = MatrixTimesVector(RotationMatrixX(-epsilon), v);
    const TVector3 s = CartesianToSpherical(v);
    rightAscension = s.x;
    declination = s.y;
}

void EclipticToEquatorial(TDateTime t, double beta, double lambda,
                          double& rightAscension, double& declination) {
    EclipticToEquatorialEx(t, beta, lambda, false, rightAscension, declination);
}

// ---------------------------------------------------------------------------

void TCoordinateCalc::SetCalcDate(TDateTime date) { CalcDate = date; }

void TCoordinateCalc::CorrectCoordinates(TVector3& /*v*/) {}

double TCoordinateCalc::DistanceUnitsPerAU() const { return 1.0; }

double TCoordinateCalcMoon::DistanceUnitsPerAU() const { return 149597869.0; }

TVector3 CalcCoordinates(TCoordinateCalcClass theory, TDateTime date) {
    TVector3 v;
    {
        const std::unique_ptr<TCoordinateCalc> calc = theory();
        calc->SetCalcDate(date);
        v.z = calc->CalcRadius();
        v.x = calc->CalcLongitude();
        v.y = calc->CalcLatitude();
        calc->CorrectCoordinates(v);
    }
    // ReduceBelow360, not Normalize360: the longitude is promised in
    // [0, 360), and a theory's longitude a hair below a whole number of
    // turns would come back from Normalize360 as exactly 360.0, which is
    // the direction 0.
    v.x = ReduceBelow360(v.x);
    return v;
}

}  // namespace kelvaron
