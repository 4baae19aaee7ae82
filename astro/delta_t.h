// ΔT = TT − UT, the amount by which dynamical time, in which the theories of
// the Sun and the Moon run, is ahead of Universal Time.
//
// From the polynomial expressions of F. Espenak and J. Meeus, Five Millennium
// Canon of Solar Eclipses: −1999 to +3000, NASA/TP–2006–214141 (2006),
// "Polynomial Expressions for Delta T", fitted to the
// historical values of Morrison and Stephenson (2004) and to the observed
// values up to 2005, and their long-term parabola −20 + 32 u² (u in
// centuries from 1820) before −500 and after 2150, which serves outside
// −1999 … +3000 as well. No correction for the Moon's secular acceleration
// is applied: the expressions assume −26″/cy², the value of ELP-2000/82,
// the Moon's theory here.
//
// The expression for 2005 to 2050 was an extrapolation when published; it
// runs above the values observed since (by about 2 s in 2020 and 5 s in
// 2024), which no fit made in 2006 could know.
#pragma once

#include "base/datetime.h"

namespace kelvaron {

// ΔT in seconds for a decimal year in astronomical numbering (0 is 1 BC,
// −1 is 2 BC), e.g. 2024.5 for the middle of 2024.
double DeltaTSeconds(double decimalYear);

// The decimal year of an instant: 2000.0 at J2000.0 (2000-01-01 12:00 TT),
// in Julian years of 365.25 days. Within a day of the calendar's own year
// fraction, which changes ΔT by far less than its uncertainty.
double DecimalYear(TDateTime t);

// The Universal Time of an instant given in dynamical time: t − ΔT(t).
TDateTime UniversalFromDynamical(TDateTime dynamical);

}  // namespace kelvaron
