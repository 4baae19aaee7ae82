// Coefficient tables of the theories, defined in the generated *_tables.cpp
// files (tools/gen_theory_tables.py). Internal to theories/.
//
// Every table ends with its end mark (an all-zero row), so the evaluators
// walk a table without knowing its length; only the row accessors look at
// the size, to answer row numbers beyond the end with the end mark.
#pragma once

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

// Series 4 to 9 and 10 to 21, indexed from the group's first series.
extern const std::span<const TElpFigureTerm> ElpFigureTables[6];
extern const std::span<const TElpPlanetaryTerm> ElpPlanetaryTables[12];

// VSOP87D Earth, series L0..L5, B0..B5, R0..R5, each ending with its end mark.
extern const std::span<const TVSOPTerm> VsopEarthL[6];
extern const std::span<const TVSOPTerm> VsopEarthB[6];
extern const std::span<const TVSOPTerm> VsopEarthR[6];

}  // namespace kelvaron
