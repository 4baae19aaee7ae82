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
#include <span>

#include "theories/moon_aux.h"
#include "theories/moon_elp.h"
#include "theories/vsop.h"

namespace kelvaron {

// IAU 1980 nutation, 106 rows then the end mark.
extern const std::span<const TNutationTerm> NutationTable;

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

}  // namespace kelvaron
