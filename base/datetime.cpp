/*
 * Converts between proleptic-Gregorian dates and TDateTime day counts, encodes and decodes times
 * of day, and splits instants into a day and its milliseconds. Encoding checks its input and then
 * calls DayNumberFromCivil. Every decoder first calls SplitDateTime, so date and time come from
 * one rounded millisecond count, and a carry past midnight moves both together.
 */
#include "base/datetime.h"

#include <cmath>
#include <cstdlib>

#include "base/errors.h"
#include "base/rounding.h"

namespace kelvaron {

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

// Days from civil and back after H. Hinnant's "chrono-compatible low-level
// date algorithms" (eras of 400 years, March-based years), shifted to the
// TDateTime epoch.
std::int64_t DayNumberFromCivil(int year, int month, int day) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Floor division by 400 for negative years too, which C++'s truncating division would not
    // give; yoe then lies in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    // mp counts months from March (March 0, February 11), and (153*mp+2)/5 gives the days before
    // that month: for June, mp 3, 461/5 = 92.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080; 4*146097 + 135080
    // - 719468 is 0, so the result is UnixEpochDayNumber.
    return era * 146097 + doe - 719468 + UnixEpochDayNumber;
}

void CivilFromDayNumber(std::int64_t dayNumber, int& year, int& month, int& day) {
    const std::int64_t z = dayNumber - UnixEpochDayNumber + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The leap days within the era are removed before dividing by 365, so the last day of a leap
    // year (doe 1460 in the era's first four-year cycle) still falls in its own year, 3, and not
    // in year 4.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < MinEncodableYear || year > MaxEncodableYear) return false;
    if (month < 1 || month > 12) return false;
    if (day < 1 || day > DaysInMonth(year, month)) return false;
    result = static_cast<TDateTime>(DayNumberFromCivil(year, month, day));
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result = 0.0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError("Invalid argument to date encode");
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        throw EConvertError("Invalid argument to time encode");
    const std::int64_t ms = ((hour * 60 + minute) * 60 + second) * 1000LL + msec;
    return static_cast<double>(ms) / MSecsPerDay;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // With date -1 (1899-12-29) and time 0.25 the result is -1.25, read as 06:00 of that day;
    // adding would give -0.75, a different day and hour.
    return date < 0 ? date - time : date + time;
}

TDayAndTime SplitDateTime(TDateTime t) {
    const std::int64_t total = RoundHalfEvenInt64(t * MSecsPerDay);
    // Integer division truncates toward zero and llabs makes the remainder positive: -1.25 becomes
    // -108000000 ms, giving Day -1 and MSecs 21600000 (06:00).
    return {total / MSecsPerDayInt, std::llabs(total) % MSecsPerDayInt};
}

void DecodeDate(TDateTime t, int& year, int& month, int& day) {
    CivilFromDayNumber(SplitDateTime(t).Day, year, month, day);
}

void DecodeTime(TDateTime t, int& hour, int& minute, int& second, int& msec) {
    std::int64_t ms = SplitDateTime(t).MSecs;
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    second = static_cast<int>(ms % 60);
    ms /= 60;
    minute = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime t, int& year, int& month, int& day,
                    int& hour, int& minute, int& second, int& msec) {
    DecodeDate(t, year, month, day);
    DecodeTime(t, hour, minute, second, msec);
}

}  // namespace kelvaron
