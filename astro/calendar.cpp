#include "astro/calendar.h"

#include <cmath>

#include "base/errors.h"

namespace kelvaron {

namespace {

// Above this Julian date (some 270 million years on) a year no longer fits
// the int it is reported in; NaN lands here too.
constexpr double MaxSupportedJD = 1.0e11;

bool IsJulianLeapYear(int year) { return year % 4 == 0; }

bool IsGregorianLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Checks the date and shifts January and February to months 13 and 14 of
// the previous year (Meeus, chapter 7).
void CheckAndShift(int year, int month, int day, bool leap, int& y, int& m) {
    if (year < 1 || year > 9999) throw EConvertError("Invalid year");
    if (month < 1 || month > 12) throw EConvertError("Invalid month");
    y = year;
    m = month;
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    int lastDay = 31;
    switch (m) {
        case 4: case 6: case 9: case 11: lastDay = 30; break;
        case 14: lastDay = leap ? 29 : 28; break;
        default: break;
    }
    if (day < 1 || day > lastDay) throw EConvertError("Invalid day");
}

double JulianDayOfShifted(int y, int m, int day, double b) {
    return std::trunc(365.25 * (y + 4716)) + std::trunc(30.6001 * (m + 1)) + day + b - 1524.5;
}

void CheckJulianDate(double jd) {
    if (jd < 0.0) throw EConvertError("Negative julian dates not supported");
    if (!(jd <= MaxSupportedJD)) throw EConvertError("Julian date out of range");
}

// Meeus, chapter 7, from A on; the result names the day containing jd.
void CalendarFromA(double a, int& year, int& month, int& day) {
    const double p = a + 1524.0;
    const double q = std::trunc((p - 122.1) / 365.25);
    const double r = std::trunc(365.25 * q);
    const double s = std::trunc((p - r) / 30.6001);
    day = static_cast<int>(p - r - std::trunc(30.6001 * s));
    if (s < 14.0) {
        month = static_cast<int>(s) - 1;
        year = static_cast<int>(q) - 4716;
    } else {
        month = static_cast<int>(s) - 13;
        year = static_cast<int>(q) - 4715;
    }
}

}  // namespace

double JulianFromDateTime(TDateTime t) { return t + JulianDateOffset; }

TDateTime DateTimeFromJulian(double jd) { return jd - JulianDateOffset; }

double JulianCalendarToJD(int year, int month, int day) {
    int y = 0;
    int m = 0;
    CheckAndShift(year, month, day, IsJulianLeapYear(year), y, m);
    return JulianDayOfShifted(y, m, day, 0.0);
}

double GregorianCalendarToJD(int year, int month, int day) {
    int y = 0;
    int m = 0;
    CheckAndShift(year, month, day, IsGregorianLeapYear(year), y, m);
    const int a = y / 100;
    const int b = 2 - a + a / 4;
    return JulianDayOfShifted(y, m, day, b);
}

double CalendarToJD(int year, int month, int day, double switchJD) {
    const double julian = JulianCalendarToJD(year, month, day);
    if (julian < switchJD) return julian;
    const double gregorian = GregorianCalendarToJD(year, month, day);
    if (gregorian < switchJD) throw EConvertError("Date invalid due to calendar change");
    return gregorian;
}

void JDToJulianCalendar(double jd, int& year, int& month, int& day) {
    CheckJulianDate(jd);
    CalendarFromA(std::trunc(jd + 0.5), year, month, day);
}

void JDToGregorianCalendar(double jd, int& year, int& month, int& day) {
    CheckJulianDate(jd);
    const double z = std::trunc(jd + 0.5);
    // Meeus truncates; rounding down instead gives the same days from
    // 400-03-01 (Gregorian) on and keeps the earlier ones right, where alpha
    // turns negative.
    const double alpha = std::floor((z - 1867216.25) / 36524.25);
    CalendarFromA(z + 1.0 + alpha - std::floor(alpha / 4.0), year, month, day);
}

void JDToCalendar(double jd, int& year, int& month, int& day, double switchJD) {
    CheckJulianDate(jd);
    if (jd < switchJD)
        JDToJulianCalendar(jd, year, month, day);
    else
        JDToGregorianCalendar(jd, year, month, day);
}

TDateTime CalendarToDateTime(int year, int month, int day) {
    return DateTimeFromJulian(CalendarToJD(year, month, day));
}

void DateTimeToCalendar(TDateTime t, int& year, int& month, int& day) {
    JDToCalendar(JulianFromDateTime(t), year, month, day);
}

TDateTime ToDisplayDateTime(TDateTime t) {
    int year = 0;
    int month = 0;
    int day = 0;
    DateTimeToCalendar(t, year, month, day);
    // The formatter reads a negative value's fraction as a time of day to be
    // taken away from the day's start backwards; move it so that the same
    // calendar day and time of day come out.
    double v = EncodeDate(year, month, day) + (t - std::trunc(t));
    const double whole = std::trunc(v);
    const double fraction = v - whole;
    if (v < 0.0 && fraction != 0.0) v = whole - (1.0 - std::fabs(fraction));
    return v;
}

}  // namespace kelvaron
