// Julian dates and calendar dates in the calendar in force: the Julian
// calendar up to 1582-10-04, the Gregorian calendar from 1582-10-15 on.
// Conversions after Meeus, Astronomical Algorithms, chapter 7.
//
// Errors are EConvertError with the messages "Invalid day", "Invalid month",
// "Invalid year", "Date invalid due to calendar change" and "Negative julian
// dates not supported".
#pragma once

#include "base/datetime.h"

namespace kelvaron {

// Julian date of TDateTime 0 (1899-12-30 00:00).
inline constexpr double JulianDateOffset = 2415018.5;
// Julian date of 1582-10-15 00:00, the first day of the Gregorian calendar.
inline constexpr double CalendarSwitchJD = 2299160.5;

double JulianFromDateTime(TDateTime t);
TDateTime DateTimeFromJulian(double jd);

// Julian date of 00:00 of the given day. Years 1 to 9999, months 1 to 12.
double JulianCalendarToJD(int year, int month, int day);
double GregorianCalendarToJD(int year, int month, int day);
// The calendar in force for that date; a date in the gap left by the change
// (1582-10-05 to 1582-10-14 with the default switch) is refused.
double CalendarToJD(int year, int month, int day, double switchJD = CalendarSwitchJD);

// The day containing the Julian date. Years at or before 0 come out in
// astronomical numbering (year 0 is 1 BC, -1 is 2 BC, ...).
void JDToJulianCalendar(double jd, int& year, int& month, int& day);
void JDToGregorianCalendar(double jd, int& year, int& month, int& day);
void JDToCalendar(double jd, int& year, int& month, int& day,
                  double switchJD = CalendarSwitchJD);

TDateTime CalendarToDateTime(int year, int month, int day);
void DateTimeToCalendar(TDateTime t, int& year, int& month, int& day);

// The value to give the date-time formatter, which reads TDateTime in the
// proleptic Gregorian calendar, so that it prints the date of the calendar in
// force with the instant's time of day. Unchanged from 1899-12-30 on.
TDateTime ToDisplayDateTime(TDateTime t);

}  // namespace kelvaron
