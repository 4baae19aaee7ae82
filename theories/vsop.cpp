#include "theories/vsop.h"

#include <cmath>
#include <span>

#include "theories/theory_tables.h"

namespace kelvaron {

namespace {

// 0.03916" and 0.09033" in degrees (Meeus 32.3).
constexpr double FK5LatitudeShift = 0.03916 / 3600.0;
constexpr double FK5LongitudeShift = 0.09033 / 3600.0;

void EarthTerm(const std::span<const TVSOPTerm> (&series)[6], TVSOPTerm& row, std::int32_t k,
               std::int32_t alpha) {
    if (alpha < 0 || alpha > 5 || k < 0) {
        row = TVSOPTerm{};
        return;
    }
    const std::span<const TVSOPTerm> table = series[alpha];
    row = static_cast<std::size_t>(k) < table.size() ? table[static_cast<std::size_t>(k)]
                                                     : TVSOPTerm{};
}

double MillenniaSince(TDateTime t) { return CenturiesSinceJ2000(t) / 10.0; }

// Meeus, chapter 32: each power's series summed term by term, the powers
// combined by Horner's rule. readRow(row, k, alpha) fills term k of power
// alpha: a theory object's accessor or a table read directly.
template <class TReadRow>
double SumSeries(TReadRow readRow, double tau) {
    double S[6];
    TVSOPTerm row{};
    for (std::int32_t alpha = 0; alpha <= 5; ++alpha) {
        S[alpha] = 0.0;
        for (std::int32_t k = 0;; ++k) {
            readRow(row, k, alpha);
            if (row.amplitude == 0.0) break;
            S[alpha] += row.amplitude * std::cos(row.phase + row.frequency * tau);
        }
    }
    double s = S[5];
    for (int alpha = 4; alpha >= 0; --alpha) s = s * tau + S[alpha];
    return s * 1e-8;
}

// One coordinate of the Earth from its tables, as TVSOPEarth's accessors
// give them, without a virtual call per term.
double SumEarthSeries(const std::span<const TVSOPTerm> (&series)[6], double tau) {
    return SumSeries(
        [&](TVSOPTerm& row, std::int32_t k, std::int32_t alpha) { EarthTerm(series, row, k, alpha); },
        tau);
}

}  // namespace

double TVSOP::CalcLongitude() { return RadiansToDeg(SumVSOPSeries(&TVSOP::LTerm)); }

double TVSOP::CalcLatitude() { return RadiansToDeg(SumVSOPSeries(&TVSOP::BTerm)); }

double TVSOP::CalcRadius() { return SumVSOPSeries(&TVSOP::RTerm); }

void TVSOP::CorrectCoordinates(TVector3& v) { v = FK5Correction(CalcDate, v); }

double TVSOP::DistanceUnitsPerAU() const { return 1.0; }

double TVSOP::MillenniaSinceJ2000() const { return MillenniaSince(CalcDate); }

double TVSOP::SumVSOPSeries(TTermAccessor accessor) const {
    return SumSeries([&](TVSOPTerm& row, std::int32_t k,
                         std::int32_t alpha) { (this->*accessor)(row, k, alpha); },
                     MillenniaSinceJ2000());
}

void TVSOPEarth::LTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const {
    EarthTerm(VsopEarthL, row, k, alpha);
}

void TVSOPEarth::BTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const {
    EarthTerm(VsopEarthB, row, k, alpha);
}

void TVSOPEarth::RTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const {
    EarthTerm(VsopEarthR, row, k, alpha);
}

TVector3 FK5Correction(TDateTime t, const TVector3& v) {
    const double T = CenturiesSinceJ2000(t);
    const double L = v.x;
    const double B = v.y;
    const double lambdaPrime = L + (-1.397 - 0.00031 * T) * T;
    const double sinLambdaPrime = SinDeg(lambdaPrime);
    const double cosLambdaPrime = CosDeg(lambdaPrime);
    TVector3 result;
    result.x = L + TanDeg(B) * (sinLambdaPrime + cosLambdaPrime) * FK5LatitudeShift -
               FK5LongitudeShift;
    result.y = B + (cosLambdaPrime - sinLambdaPrime) * FK5LatitudeShift;
    result.z = v.z;
    return result;
}

// The steps of CalcCoordinates(&CreateCoordinateCalc<TVSOPEarth>, date)
// without the object: radius, longitude, latitude, the FK5 correction of
// TVSOP, the longitude reduced. The same values, without an allocation or a
// virtual call per term.
TVector3 SunCoordinates(TDateTime date) {
    const double tau = MillenniaSince(date);
    TVector3 v;
    v.z = SumEarthSeries(VsopEarthR, tau);
    v.x = RadiansToDeg(SumEarthSeries(VsopEarthL, tau));
    v.y = RadiansToDeg(SumEarthSeries(VsopEarthB, tau));
    v = FK5Correction(date, v);
    // ReduceBelow360, as CalcCoordinates: the longitude is promised below 360.
    v.x = ReduceBelow360(v.x);
    return v;
}

}  // namespace kelvaron
