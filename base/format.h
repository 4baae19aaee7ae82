// Locale format settings and the formatter: date-time patterns and
// printf-like format items with the locale's separators.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/datetime.h"

namespace kelvaron {

// The locale's formats. Separators are UTF-8 strings because some locales use
// non-ASCII ones (a narrow no-break space, an apostrophe sign).
struct TFormatSettings {
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    std::array<std::string, 12> LongMonthNames = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    std::string ShortDateFormat = "d/m/yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
};

// The process-wide settings, English until the program fills them from the
// user's locale once at start.
const TFormatSettings& DefaultFormatSettings();
void SetDefaultFormatSettings(const TFormatSettings& settings);

// Date-time pattern letters: hh hour 00-23, nn minutes, ss seconds (two
// digits each), d day without leading zero, dd day with, m month without
// leading zero, mm with, mmmm (or mmm) the long month name, yyyy the year in
// four digits. Also h, n, s without leading zeros, yy the year's last two
// digits, zzz milliseconds, and am/pm or a/p, which switch the hours to the
// 12-hour clock and print in the case written. Letters are read in either
// case. Text in double (or single) quotes is copied without its quotes; any
// other character is copied as it is. The instant is rounded to the
// millisecond before it is split, so 09:03:07.9 shows as 09:03:07. Raises
// EConvertError when the instant lies outside the years 1 to 9999.
std::string FormatDateTime(std::string_view pattern, TDateTime t,
                           const TFormatSettings& s = DefaultFormatSettings());

// A calendar date (years 1 to 9999) and a time of day in milliseconds
// (0 to 86399999).
struct TDateTimeFields {
    int Year = 1;
    int Month = 1;
    int Day = 1;
    std::int64_t MSecOfDay = 0;
};

// FormatDateTime of a date given by its fields, for dates of a calendar that
// the proleptic Gregorian TDateTime cannot name: 29 February of the year 300
// exists in the Julian calendar only.
std::string FormatDateTimeFields(std::string_view pattern, const TDateTimeFields& fields,
                                 const TFormatSettings& s = DefaultFormatSettings());

// Format items: %s a string, %d an integer, %.Nf a fixed-point number with N
// decimals, %.Nn the same with thousands separators, %N:d (or %N:s, %N:.Mf,
// ...) the argument with index N, %% a percent sign. Items without an index
// take the argument after the previous one. A missing argument, an argument
// of the wrong type or a malformed item raises EConvertError.
using TFormatArg = std::variant<std::int64_t, double, std::string>;
std::string Format(std::string_view format, const std::vector<TFormatArg>& args,
                   const TFormatSettings& s = DefaultFormatSettings());

}  // namespace kelvaron
