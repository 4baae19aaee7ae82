// Local wall-clock times in Europe/Berlin and the instants they name, the
// seconds since 1970 taken from GNU date (TZ=Europe/Berlin date -d ... +%s).
#pragma once

#include <cstdint>
#include <ostream>

#include "base/datetime.h"

namespace kelvaron::testsupport {

struct TBerlinInstant {
    int Year, Month, Day, Hour, Minute, Second, MSec;
    std::int64_t UnixSeconds;

    TDateTime Local() const {
        return ComposeDateTime(EncodeDate(Year, Month, Day), EncodeTime(Hour, Minute, Second, MSec));
    }
    // The same instant in UTC, from the seconds since 1970 alone.
    TDateTime Utc() const {
        return 25569.0 + static_cast<double>(UnixSeconds * 1000 + MSec) / MSecsPerDay;
    }
    std::int64_t UnixMicroseconds() const { return UnixSeconds * 1000000 + MSec * 1000; }
};

inline std::ostream& operator<<(std::ostream& out, const TBerlinInstant& c) {
    return out << c.Year << '-' << c.Month << '-' << c.Day << ' ' << c.Hour << ':' << c.Minute
               << ':' << c.Second << '.' << c.MSec;
}

inline constexpr TBerlinInstant BerlinInstants[] = {
    {2024, 1, 15, 12, 34, 56, 789, 1705318496},    // winter time, UTC+1
    {2024, 7, 15, 12, 34, 56, 789, 1721039696},    // summer time, UTC+2
    {2024, 3, 31, 1, 59, 59, 999, 1711846799},     // last millisecond of winter time
    {2024, 3, 31, 3, 0, 0, 0, 1711846800},         // first instant of summer time
    {2024, 10, 27, 4, 0, 0, 0, 1729998000},        // after the return to winter time
    {1970, 1, 1, 0, 59, 59, 0, -1},                // mktime's error value, yet valid
    {1969, 7, 20, 21, 56, 15, 500, -14180625},     // before 1970
    {2038, 1, 19, 4, 14, 8, 0, 2147483648},        // past 32-bit time_t
    {2100, 2, 28, 23, 59, 59, 0, 4107538799},
};

}  // namespace kelvaron::testsupport
