// TDateTime and the proleptic-Gregorian date encoder and decoder.
//
// A TDateTime counts days since 1899-12-30 00:00; the fraction is the time of
// day. For values below zero the integer part, taken toward zero, is the day
// number and the absolute value of the fraction is the time of day, so -1.25
// is 1899-12-29 06:00 (not 18:00).
#pragma once

#include <cstdint>

namespace kelvaron {

using TDateTime = double;

inline constexpr double HoursPerDay = 24.0;
inline constexpr double MinsPerDay = 1440.0;
inline constexpr double SecsPerDay = 86400.0;
inline constexpr double MSecsPerDay = 86400000.0;
inline constexpr std::int64_t MSecsPerDayInt = 86400000;

// 1970-01-01 00:00, the Unix epoch: day 25569 of the TDateTime count.
inline constexpr std::int64_t UnixEpochDayNumber = 25569;
inline constexpr TDateTime UnixEpochDateTime = 25569.0;

inline constexpr int MinEncodableYear = 1;
inline constexpr int MaxEncodableYear = 9999;

bool IsLeapYear(int year);                // proleptic Gregorian
int DaysInMonth(int year, int month);     // 0 for a month outside 1..12

// Day number (days since 1899-12-30) of a proleptic-Gregorian date; no range
// check. EncodeDate is the checked form.
std::int64_t DayNumberFromCivil(int year, int month, int day);
void CivilFromDayNumber(std::int64_t dayNumber, int& year, int& month, int& day);

// Date at 00:00. Years 1 to 9999 only; anything else raises EConvertError.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);

// Time of day as a fraction of a day; raises EConvertError outside
// 00:00:00.000 .. 23:59:59.999.
TDateTime EncodeTime(int hour, int minute, int second, int msec);

// Joins a date and a time of day in the reading of negative values above:
// for a date before 1899-12-30 the time is subtracted.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// An instant split into its day number and milliseconds of the day. The whole
// value is rounded to the millisecond (halves to even) before it is split, so
// 23:59:59.9996 becomes 00:00:00.000 of the next day.
struct TDayAndTime {
    std::int64_t Day;     // toward zero, as in the reading of negative values
    std::int64_t MSecs;   // 0 .. 86399999
};
TDayAndTime SplitDateTime(TDateTime t);

void DecodeDate(TDateTime t, int& year, int& month, int& day);
void DecodeTime(TDateTime t, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime t, int& year, int& month, int& day,
                    int& hour, int& minute, int& second, int& msec);

}  // namespace kelvaron
