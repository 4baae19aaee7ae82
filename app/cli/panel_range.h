// The instants whose panel can be computed. The panel shows its lunation's
// new moon and the next new moon, and dates exist only in the years 1 to
// 9999: the first instant is the first new moon of year 1 (0001-01-11
// 13:57:05 UTC in ISO 8601's proleptic Gregorian calendar, 13 January in the
// Julian calendar); the last is the last new moon of year 9999 (9999-12-02
// 13:35:22 UTC), after which the next new moon falls in year 10000. Both are
// taken inward to the whole minute; beyond them the phase search needs a date
// outside the calendar and fails.
#pragma once

namespace kelvaron {

inline constexpr char PanelEarliestInstant[] = "0001-01-11T13:58:00Z";
inline constexpr char PanelLatestInstant[] = "9999-12-02T13:35:00Z";

}  // namespace kelvaron
