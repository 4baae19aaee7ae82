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

// The powers' sums combined by Horner's rule, in 1e-8 rad or AU.
double CombinePowers(const double (&S)[6], double tau) {
    double s = S[5];
    for (int alpha = 4; alpha >= 0; --alpha) s = s * tau + S[alpha];
    return s * 1e-8;
}

// One term, amplitude * cos(phase + frequency * tau), as the angle addition
// of the phase and of frequency * tau: the same value, to a unit in its last
// place or two, as the cosine of the summed argument. With the cosine and
// sine of each phase worked out beforehand, a pass over the series takes
// one cosine and sine per distinct frequency (68 for the Earth's 195 terms)
// instead of one per term.
constexpr double TermValue(double amplitude, const TCosSin& phase, const TCosSin& frequencyTau) {
    return amplitude * (phase.Cos * frequencyTau.Cos - phase.Sin * frequencyTau.Sin);
}

// Meeus, chapter 32: each power's series summed term by term, the powers
// combined by Horner's rule. readRow(row, k, alpha) fills term k of power
// alpha: a theory object's accessor. Each term's phase and frequency are
// taken as the row gives them.
template <class TReadRow>
double SumSeries(TReadRow readRow, double tau) {
    double S[6];
    TVSOPTerm row{};
    for (std::int32_t alpha = 0; alpha <= 5; ++alpha) {
        S[alpha] = 0.0;
        for (std::int32_t k = 0;; ++k) {
            readRow(row, k, alpha);
            if (row.amplitude == 0.0) break;
            S[alpha] += TermValue(row.amplitude, CosSinRad(row.phase),
                                  CosSinRad(row.frequency * tau));
        }
    }
    return CombinePowers(S, tau);
}

// The cosine and sine of frequency * tau for every distinct frequency of the
// Earth's series: once per instant, for all three coordinates.
struct TFrequencyAngles {
    TCosSin ByNumber[VsopEarthFrequencyCount];
};

TFrequencyAngles FrequencyAngles(double tau) {
    TFrequencyAngles a{};
    const double* frequency = VsopEarthFrequencies.data();
    if (std::fabs(tau) * VsopEarthFrequencyBound < detail::NearRadians) {
        // Every angle within CosSinRadNear's reach, as CosSinRad would find
        // one by one: a loop without a branch, which the compiler vectorises.
        for (std::size_t i = 0; i < VsopEarthFrequencyCount; ++i)
            a.ByNumber[i] = detail::CosSinRadNear(frequency[i] * tau);
    } else {
        for (std::size_t i = 0; i < VsopEarthFrequencyCount; ++i)
            a.ByNumber[i] = CosSinRad(frequency[i] * tau);
    }
    return a;
}

// One coordinate of the Earth from its tables arranged by frequency, as
// TVSOPEarth's accessors give them, without a virtual call per term: the
// same terms (their phases' cosine and sine worked out by the compiler with
// the same function), added in the same order.
double SumEarthSeries(const std::span<const TVSOPPhaseTerm> (&series)[6],
                      const TFrequencyAngles& angles, double tau) {
    double S[6];
    for (int alpha = 0; alpha <= 5; ++alpha) {
        double sum = 0.0;
        for (const TVSOPPhaseTerm& t : series[alpha]) {
            if (t.amplitude == 0.0) break;
            sum += TermValue(t.amplitude, TCosSin{t.cosPhase, t.sinPhase},
                             angles.ByNumber[static_cast<std::size_t>(t.frequency)]);
        }
        S[alpha] = sum;
    }
    return CombinePowers(S, tau);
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
    const TFrequencyAngles angles = FrequencyAngles(tau);
    TVector3 v;
    v.z = SumEarthSeries(VsopEarthPhasesR, angles, tau);
    v.x = RadiansToDeg(SumEarthSeries(VsopEarthPhasesL, angles, tau));
    v.y = RadiansToDeg(SumEarthSeries(VsopEarthPhasesB, angles, tau));
    v = FK5Correction(date, v);
    // ReduceBelow360, as CalcCoordinates: the longitude is promised below 360.
    v.x = ReduceBelow360(v.x);
    return v;
}

}  // namespace kelvaron
