#include "astro/delta_t.h"

#include <iterator>

#include "astro/calendar.h"

namespace kelvaron {

namespace {

// One expression of Espenak and Meeus: ΔT = Σ c[i]·x^i with x = (y − Origin)
// / Scale, for From ≤ y < the next piece's From. The coefficients are theirs
// as published, 1/7129 and the like written as they wrote them.
struct TDeltaTPiece {
    double From;
    double Origin;
    double Scale;
    double c[8];
};

constexpr TDeltaTPiece Pieces[] = {
    {-500.0, 0.0, 100.0,
     {10583.6, -1014.41, 33.78311, -5.952053, -0.1798452, 0.022174192, 0.0090316521}},
    {500.0, 1000.0, 100.0,
     {1574.2, -556.01, 71.23472, 0.319781, -0.8503463, -0.005050998, 0.0083572073}},
    {1600.0, 1600.0, 1.0, {120.0, -0.9808, -0.01532, 1.0 / 7129.0}},
    {1700.0, 1700.0, 1.0, {8.83, 0.1603, -0.0059285, 0.00013336, -1.0 / 1174000.0}},
    {1800.0, 1800.0, 1.0,
     {13.72, -0.332447, 0.0068612, 0.0041116, -0.00037436, 0.0000121272, -0.0000001699,
      0.000000000875}},
    {1860.0, 1860.0, 1.0,
     {7.62, 0.5737, -0.251754, 0.01680668, -0.0004473624, 1.0 / 233174.0}},
    {1900.0, 1900.0, 1.0, {-2.79, 1.494119, -0.0598939, 0.0061966, -0.000197}},
    {1920.0, 1920.0, 1.0, {21.20, 0.84493, -0.076100, 0.0020936}},
    {1941.0, 1950.0, 1.0, {29.07, 0.407, -1.0 / 233.0, 1.0 / 2547.0}},
    {1961.0, 1975.0, 1.0, {45.45, 1.067, -1.0 / 260.0, -1.0 / 718.0}},
    {1986.0, 2000.0, 1.0, {63.86, 0.3345, -0.060374, 0.0017275, 0.000651814, 0.00002373599}},
    {2005.0, 2000.0, 1.0, {62.92, 0.32217, 0.005589}},
};
// Where the long-term parabola takes over, with a linear term that joins it
// to the last expression.
constexpr double BlendFrom = 2050.0;
constexpr double ParabolaFrom = 2150.0;

// −20 + 32 u², u in centuries from 1820 (Morrison and Stephenson 2004).
double LongTermParabola(double y) {
    const double u = (y - 1820.0) / 100.0;
    return -20.0 + 32.0 * u * u;
}

double Evaluate(const TDeltaTPiece& piece, double y) {
    const double x = (y - piece.Origin) / piece.Scale;
    double sum = 0.0;
    for (auto i = std::size(piece.c); i-- > 0;) sum = sum * x + piece.c[i];
    return sum;
}

}  // namespace

double DeltaTSeconds(double y) {
    if (y < Pieces[0].From || y >= ParabolaFrom) return LongTermParabola(y);
    if (y >= BlendFrom) return LongTermParabola(y) - 0.5628 * (ParabolaFrom - y);
    const TDeltaTPiece* piece = &Pieces[0];
    for (const TDeltaTPiece& p : Pieces) {
        if (y >= p.From) piece = &p;
    }
    return Evaluate(*piece, y);
}

double DecimalYear(TDateTime t) {
    constexpr double J2000 = 2451545.0;
    constexpr double DaysPerJulianYear = 365.25;
    return 2000.0 + (JulianFromDateTime(t) - J2000) / DaysPerJulianYear;
}

TDateTime UniversalFromDynamical(TDateTime dynamical) {
    return dynamical - DeltaTSeconds(DecimalYear(dynamical)) / SecsPerDay;
}

}  // namespace kelvaron
