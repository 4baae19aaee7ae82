// Coefficient tables of the theories, defined in the generated *_tables.cpp
// files (tools/gen_theory_tables.py). Internal to theories/.
//
// Every table ends with its end mark (an all-zero row), so the evaluators
// walk a table without knowing its length; only the row accessors look at
// the size, to answer row numbers beyond the end with the end mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "theories/moon_aux.h"
#include "theories/moon_elp.h"
#include "theories/vsop.h"

namespace kelvaron {

// IAU 1980 nutation, 106 rows then the end mark.
extern const std::span<const TNutationTerm> NutationTable;

// The nutation's table of multiples (moon_aux.cpp) holds the multiples -4
// to 4 of each argument; every row of the series lies within them.
inline constexpr int NutationMaxMultiple = 4;

// A row of the nutation series arranged for its evaluation: the columns of
// its multipliers of l, l', F, D and Omega in the table of multiples
// (multiplier + 4), and its amplitudes and rates as the sums use them, A and
// 0.1 A' (the product that the sum (A + 0.1 A' T) forms first). The end
// mark has EndMark set.
struct TNutationIndexedTerm {
    std::uint8_t Column[5];
    bool EndMark;
    double Psi;
    double PsiRate;
    double Eps;
    double EpsRate;
};

// The series arranged for evaluation; worked out by the compiler, which
// refuses a row beyond the table of multiples.
template <std::size_t N>
constexpr std::array<TNutationIndexedTerm, N> NutationIndexedTerms(const TNutationTerm (&rows)[N]) {
    std::array<TNutationIndexedTerm, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const TNutationTerm& r = rows[i];
        const int multipliers[5] = {r.l, r.lPrime, r.F, r.D, r.Omega};
        TNutationIndexedTerm t{};
        for (int j = 0; j < 5; ++j) {
            if (multipliers[j] < -NutationMaxMultiple || multipliers[j] > NutationMaxMultiple)
                throw "a multiplier beyond the table of multiples";  // stops the compilation
            t.Column[j] = static_cast<std::uint8_t>(multipliers[j] + NutationMaxMultiple);
        }
        t.EndMark = r.l == 0 && r.lPrime == 0 && r.F == 0 && r.D == 0 && r.Omega == 0 &&
                    r.dPsi == 0 && r.dPsiRate == 0 && r.dEps == 0 && r.dEpsRate == 0;
        t.Psi = r.dPsi;
        t.PsiRate = 0.1 * r.dPsiRate;
        t.Eps = r.dEps;
        t.EpsRate = 0.1 * r.dEpsRate;
        out[i] = t;
    }
    return out;
}

// NutationTable arranged for evaluation, ending with its end mark.
extern const std::span<const TNutationIndexedTerm> NutationIndexedTable;

// Meeus 47.A longitude (series 1, 60 rows, the last of amplitude 0), 47.B
// latitude (series 2, 60 rows) and distance (series 3, the 385000.56 km
// constant and 46 rows), then an end mark each. Arcseconds and kilometres.
extern const std::span<const TElpMainTerm> ElpMainLongitudeTable;
extern const std::span<const TElpMainTerm> ElpMainLatitudeTable;
extern const std::span<const TElpMainTerm> ElpMainDistanceTable;

// A row of Meeus's table 47.A with both its amplitudes: longitude in
// arcseconds (series 1) and distance in kilometres (series 3).
struct TElpLongitudeDistanceTerm {
    std::int8_t iD;
    std::int8_t iLPrime;
    std::int8_t iL;
    std::int8_t iF;
    double longitude;
    double distance;
};

// Table 47.A (60 rows) with both amplitudes, then the end mark: series 1 and,
// less its constant 385000.56 km, series 3, for one pass over both. Where a
// row's distance amplitude is 0 it is not a row of series 3; the longitude
// amplitude of the last row is 0.
extern const std::span<const TElpLongitudeDistanceTerm> ElpMainLongitudeDistanceTable;

// The main problem's tables of multiples (moon_elp.cpp): the unit vectors of
// every combination iD D + il' l' for iD from 0 to 4 and il' from -2 to 2,
// and of every il l + iF F for il from -4 to 4 and iF from -3 to 3, which
// hold every row of Meeus's tables 47.A and 47.B. A row's argument is then
// the sum of one angle from each.
inline constexpr int ElpMaxMultipleD = 4;  // from 0
inline constexpr int ElpMaxMultipleLPrime = 2;
inline constexpr int ElpMaxMultipleL = 4;
inline constexpr int ElpMaxMultipleF = 3;
inline constexpr int ElpColumnsD = ElpMaxMultipleD + 1;
inline constexpr int ElpColumnsLPrime = 2 * ElpMaxMultipleLPrime + 1;
inline constexpr int ElpColumnsL = 2 * ElpMaxMultipleL + 1;
inline constexpr int ElpColumnsF = 2 * ElpMaxMultipleF + 1;

// The places of a row's two angles in the tables of multiples; false when a
// multiplier lies beyond them.
constexpr bool ElpRowHalves(int iD, int iLPrime, int iL, int iF, unsigned& dLPrime, unsigned& lF) {
    const auto d = static_cast<unsigned>(iD);
    const auto lPrime = static_cast<unsigned>(iLPrime + ElpMaxMultipleLPrime);
    const auto l = static_cast<unsigned>(iL + ElpMaxMultipleL);
    const auto f = static_cast<unsigned>(iF + ElpMaxMultipleF);
    if ((d >= ElpColumnsD) | (lPrime >= ElpColumnsLPrime) | (l >= ElpColumnsL) | (f >= ElpColumnsF))
        return false;
    dLPrime = d * ElpColumnsLPrime + lPrime;
    lF = l * ElpColumnsF + f;
    return true;
}

// A main-problem row arranged for its evaluation: the places of its two
// angles in the tables of multiples, its multiplier of l' plus 2 (which
// power of the eccentricity factor its amplitudes take), and its amplitudes:
// longitude and distance for table 47.A, latitude and 0 for table 47.B.
struct TElpIndexedTerm {
    std::uint8_t DLPrime;
    std::uint8_t LF;
    std::uint8_t LPrimeColumn;
    double First;
    double Second;
};

constexpr TElpIndexedTerm ElpIndexedTerm(int iD, int iLPrime, int iL, int iF, double first,
                                         double second) {
    unsigned dLPrime = 0, lF = 0;
    if (!ElpRowHalves(iD, iLPrime, iL, iF, dLPrime, lF) || iLPrime < -2 || iLPrime > 2)
        throw "a multiplier beyond the tables of multiples";  // stops the compilation
    return TElpIndexedTerm{static_cast<std::uint8_t>(dLPrime), static_cast<std::uint8_t>(lF),
                           static_cast<std::uint8_t>(iLPrime + 2), first, second};
}

// A table of main-problem rows arranged for evaluation; worked out by the
// compiler, which refuses a row beyond the tables of multiples.
template <std::size_t N>
constexpr std::array<TElpIndexedTerm, N> ElpIndexedTerms(const TElpLongitudeDistanceTerm (&rows)[N]) {
    std::array<TElpIndexedTerm, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const TElpLongitudeDistanceTerm& r = rows[i];
        out[i] = ElpIndexedTerm(r.iD, r.iLPrime, r.iL, r.iF, r.longitude, r.distance);
    }
    return out;
}

template <std::size_t N>
constexpr std::array<TElpIndexedTerm, N> ElpIndexedTerms(const TElpMainTerm (&rows)[N]) {
    std::array<TElpIndexedTerm, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const TElpMainTerm& r = rows[i];
        out[i] = ElpIndexedTerm(r.iD, r.iLPrime, r.iL, r.iF, r.amplitude, 0.0);
    }
    return out;
}

// Table 47.A with longitude and distance (ElpMainLongitudeDistanceTable)
// and table 47.B with the latitude (ElpMainLatitudeTable), arranged for
// evaluation, each ending with its end mark (amplitudes 0).
extern const std::span<const TElpIndexedTerm> ElpIndexedLongitudeDistance;
extern const std::span<const TElpIndexedTerm> ElpIndexedLatitude;

// Series 4 to 9 and 10 to 21, indexed from the group's first series.
extern const std::span<const TElpFigureTerm> ElpFigureTables[6];
extern const std::span<const TElpPlanetaryTerm> ElpPlanetaryTables[12];

// VSOP87D Earth, series L0..L5, B0..B5, R0..R5, each ending with its end mark.
extern const std::span<const TVSOPTerm> VsopEarthL[6];
extern const std::span<const TVSOPTerm> VsopEarthB[6];
extern const std::span<const TVSOPTerm> VsopEarthR[6];

// A VSOP87 term arranged for evaluation by frequency, amplitude *
// cos(phase + frequency * tau) being amplitude * (cos phase * cos(frequency
// * tau) - sin phase * sin(frequency * tau)): the amplitude, the cosine and
// sine of the phase (CosSinRad), and the number of the frequency in
// VsopEarthFrequencies. The end mark has amplitude 0.
struct TVSOPPhaseTerm {
    double amplitude;
    double cosPhase;
    double sinPhase;
    std::int32_t frequency;
};

// The terms of one series with the numbers of their frequencies, arranged
// for evaluation by frequency; evaluated by the compiler.
template <std::size_t N>
constexpr std::array<TVSOPPhaseTerm, N> VsopPhaseTerms(const TVSOPTerm (&terms)[N],
                                                       const std::int32_t (&frequency)[N]) {
    std::array<TVSOPPhaseTerm, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const TCosSin phase = CosSinRad(terms[i].phase);
        out[i] = TVSOPPhaseTerm{terms[i].amplitude, phase.Cos, phase.Sin, frequency[i]};
    }
    return out;
}

// The distinct frequencies of the Earth's series, and the series (the same
// terms in the same order as VsopEarthL, VsopEarthB and VsopEarthR) arranged
// for evaluation by frequency.
inline constexpr std::size_t VsopEarthFrequencyCount = 68;
// No frequency of the Earth's series reaches it (rad per millennium).
inline constexpr double VsopEarthFrequencyBound = 170000.0;
extern const std::span<const double> VsopEarthFrequencies;
extern const std::span<const TVSOPPhaseTerm> VsopEarthPhasesL[6];
extern const std::span<const TVSOPPhaseTerm> VsopEarthPhasesB[6];
extern const std::span<const TVSOPPhaseTerm> VsopEarthPhasesR[6];

}  // namespace kelvaron
