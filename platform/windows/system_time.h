// Conversion of a TDateTime into the calendar fields of the Windows API.
#pragma once

#include "platform/windows/windows_api.h"

#include <cmath>

#include "base/datetime.h"

namespace kelvaron {

// False outside the years SYSTEMTIME serves (from 1601) and TDateTime's
// encoder serves (to 9999). The day of the week is filled in too, although
// SetSystemTime ignores it.
inline bool ToSystemTime(TDateTime t, SYSTEMTIME& fields) {
    const double first = static_cast<double>(DayNumberFromCivil(1601, 1, 1));
    const double end = static_cast<double>(DayNumberFromCivil(10000, 1, 1));
    if (!std::isfinite(t) || t < first || t >= end) return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDateTime(t, year, month, day, hour, minute, second, msec);
    if (year < 1601 || year > 9999) return false;
    fields = SYSTEMTIME{};
    fields.wYear = static_cast<WORD>(year);
    fields.wMonth = static_cast<WORD>(month);
    // 1899-12-30, day 0, was a Saturday (6).
    const long long dayNumber = DayNumberFromCivil(year, month, day);
    fields.wDayOfWeek = static_cast<WORD>(((dayNumber % 7) + 7 + 6) % 7);
    fields.wDay = static_cast<WORD>(day);
    fields.wHour = static_cast<WORD>(hour);
    fields.wMinute = static_cast<WORD>(minute);
    fields.wSecond = static_cast<WORD>(second);
    fields.wMilliseconds = static_cast<WORD>(msec);
    return true;
}

}  // namespace kelvaron
