/*
 * Renders instants through letter patterns, and values through printf-like items, using a shared
 * TFormatSettings unless the caller passes one. FormatDateTime rounds and splits the instant and
 * hands calendar fields to FormatDateTimeFields, which scans the pattern for am/pm before walking
 * it run by run. Format parses each item's index, alignment, width, precision and type, checks the
 * argument's variant alternative, renders it and pads it by code points. A malformed item or
 * out-of-range value raises EConvertError.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

#include "base/errors.h"

namespace kelvaron {

namespace {

// Built on first use with the TFormatSettings defaults.
TFormatSettings& DefaultSettingsStore() {
    static TFormatSettings settings;
    return settings;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Case-insensitive match of `word` at position i of `text`.
bool MatchesAt(std::string_view text, std::size_t i, std::string_view word) {
    // Only text is lowered, so word must be written in lower case; i must not exceed text.size().
    if (text.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (Lower(text[i + k]) != word[k]) return false;
    return true;
}

std::size_t RunLength(std::string_view text, std::size_t i) {
    std::size_t n = 1;
    while (i + n < text.size() && Lower(text[i + n]) == Lower(text[i])) ++n;
    return n;
}

void AppendPadded(std::string& out, std::int64_t value, int digits) {
    std::string s = std::to_string(value);
    // Pads but never truncates: 7 with 2 digits is "07", 12345 with 4 stays "12345".
    if (static_cast<int>(s.size()) < digits) out.append(static_cast<std::size_t>(digits) - s.size(), '0');
    out += s;
}

// Skips a quoted literal starting at i; returns the index after it.
std::size_t SkipQuoted(std::string_view pattern, std::size_t i, std::string* out) {
    const char quote = pattern[i];
    std::size_t end = pattern.find(quote, i + 1);
    // An unclosed quote runs to the end of the pattern, and the rest is copied as text.
    if (end == std::string_view::npos) end = pattern.size();
    if (out) out->append(pattern.substr(i + 1, end - i - 1));
    return end < pattern.size() ? end + 1 : end;
}

bool UsesTwelveHourClock(std::string_view pattern) {
    // Scans the whole pattern first because an hour letter may come before its am/pm marker;
    // quoted text is skipped so a quoted "am/pm" does not switch the clock.
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '"' || pattern[i] == '\'') {
            i = SkipQuoted(pattern, i, nullptr);
            continue;
        }
        if (MatchesAt(pattern, i, "am/pm") || MatchesAt(pattern, i, "a/p")) return true;
        ++i;
    }
    return false;
}

// Fewest TDateTime values outside the years 1 to 9999, with a day's margin;
// the exact check is made on the decoded year.
constexpr double MinFormattableDateTime = -693594.0;
constexpr double MaxFormattableDateTime = 2958466.0;

// ---- format items ---------------------------------------------------------

const char* TypeName(const TFormatArg& arg) {
    switch (arg.index()) {
        case 0: return "an integer";
        case 1: return "a floating-point number";
        default: return "a string";
    }
}

[[noreturn]] void ItemError(std::string_view format, std::size_t position, const std::string& what) {
    throw EConvertError("Format \"" + std::string(format) + "\": item at position " +
                        std::to_string(position) + " " + what);
}

std::size_t CodePoints(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void GroupThousands(std::string_view digits, std::string_view separator, std::string& out) {
    // The first group takes the remainder of 1 to 3 digits: "1234567" gives "1", ",234", ",567".
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits.substr(0, lead));
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        out.append(separator);
        out.append(digits.substr(i, 3));
    }
}

// Correctly rounded fixed-point text with the settings' separators.
std::string FormatFixed(double value, int precision, bool thousands, const TFormatSettings& s) {
    // Caught first, so non-finite values get these fixed spellings instead of to_chars text passed
    // through the digit grouping.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Room for the largest double in fixed notation, 309 integer digits, plus the 64 decimals
    // Format allows, the sign and the point.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, precision);
    if (result.ec != std::errc()) throw EConvertError("Number too long to format");
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    bool negative = false;
    // The sign comes off so that grouping counts only digits.
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // A value that rounds to zero shows no sign: "-0.0" would read as a
    // different number from "0.0".
    if (whole.find_first_not_of('0') == std::string_view::npos &&
        fraction.find_first_not_of('0') == std::string_view::npos)
        negative = false;
    std::string out;
    if (negative) out += '-';
    if (thousands)
        GroupThousands(whole, s.ThousandSeparator, out);
    else
        out.append(whole);
    if (!fraction.empty()) {
        out += s.DecimalSeparator;
        out.append(fraction);
    }
    return out;
}

std::string FormatInteger(std::int64_t value, int minDigits) {
    std::string digits = std::to_string(value);
    std::string sign;
    // The sign is removed before padding so zeros go after it: -42 with 5 digits gives "-00042"; a
    // minDigits of -1 (no precision) adds nothing.
    if (digits.front() == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    if (minDigits > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
    return sign + digits;
}

constexpr int MaxPrecision = 64;
constexpr int MaxWidth = 1024;

// Reads a decimal number at i; a long one saturates rather than overflows,
// and the caller's range checks refuse it.
bool ReadNumber(std::string_view format, std::size_t& i, int& value) {
    const std::size_t start = i;
    value = 0;
    while (i < format.size() && IsDigit(format[i])) {
        // Once value reaches 100000 further digits are only skipped, so it stays at most 999999
        // and cannot overflow int.
        if (value < 100000) value = value * 10 + (format[i] - '0');
        ++i;
    }
    return i > start;
}

}  // namespace

const TFormatSettings& DefaultFormatSettings() { return DefaultSettingsStore(); }

// Assigns into the shared store, so references returned earlier by DefaultFormatSettings see the
// new values.
void SetDefaultFormatSettings(const TFormatSettings& settings) { DefaultSettingsStore() = settings; }

std::string FormatDateTime(std::string_view pattern, TDateTime t, const TFormatSettings& s) {
    // A negated range test, so NaN fails too; 31 December 9999 23:59:59.9996 passes here but
    // rounds into year 10000, which FormatDateTimeFields then refuses.
    if (!(t > MinFormattableDateTime && t < MaxFormattableDateTime))
        throw EConvertError("Date-time value out of range");
    const TDayAndTime split = SplitDateTime(t);
    TDateTimeFields fields;
    CivilFromDayNumber(split.Day, fields.Year, fields.Month, fields.Day);
    fields.MSecOfDay = split.MSecs;
    return FormatDateTimeFields(pattern, fields, s);
}

std::string FormatDateTimeFields(std::string_view pattern, const TDateTimeFields& fields,
                                 const TFormatSettings& s) {
    const int year = fields.Year;
    const int month = fields.Month;
    const int day = fields.Day;
    // Days are checked only up to 31, not against the month, so Julian dates such as 29 February
    // 300 pass.
    if (year < MinEncodableYear || year > MaxEncodableYear || month < 1 || month > 12 || day < 1 || day > 31 ||
        fields.MSecOfDay < 0 || fields.MSecOfDay >= MSecsPerDayInt)
        throw EConvertError("Date-time value out of range");
    // For MSecOfDay 45296789: msec 789, second 56, minute 34, hour24 12.
    const std::int64_t msec = fields.MSecOfDay % 1000;
    const std::int64_t second = fields.MSecOfDay / 1000 % 60;
    const std::int64_t minute = fields.MSecOfDay / 60000 % 60;
    const std::int64_t hour24 = fields.MSecOfDay / 3600000;
    const bool twelveHour = UsesTwelveHourClock(pattern);
    // On the 12-hour clock hour24 0 shows 12, 13 shows 1 and 12 stays 12.
    const std::int64_t hour = twelveHour ? (hour24 % 12 == 0 ? 12 : hour24 % 12) : hour24;

    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const char lc = Lower(c);
        if (c == '"' || c == '\'') {
            i = SkipQuoted(pattern, i, &out);
            continue;
        }
        // Matched before the letter runs so the 'm' in am/pm is not read as a month; the marker
        // prints as written, so "AM/PM" at hour24 15 gives "PM".
        if (lc == 'a' && MatchesAt(pattern, i, "am/pm")) {
            const std::string_view word = hour24 < 12 ? pattern.substr(i, 2) : pattern.substr(i + 3, 2);
            out.append(word);
            i += 5;
            continue;
        }
        if (lc == 'a' && MatchesAt(pattern, i, "a/p")) {
            out += hour24 < 12 ? pattern[i] : pattern[i + 2];
            i += 3;
            continue;
        }
        const std::size_t run = (lc == 'h' || lc == 'n' || lc == 's' || lc == 'd' || lc == 'm' ||
                                 lc == 'y' || lc == 'z')
                                    ? RunLength(pattern, i)
                                    : 0;
        switch (lc) {
            case 'h':
            case 'n':
            case 's':
            case 'd': {
                const std::int64_t value = lc == 'h' ? hour : lc == 'n' ? minute : lc == 's' ? second : day;
                // Two letters at most are taken at a time, so "ddd" on the 5th prints "05" then
                // "5", giving "055".
                const std::size_t used = run >= 2 ? 2 : 1;
                AppendPadded(out, value, static_cast<int>(used));
                i += used;
                continue;
            }
            case 'm': {
                // A run of 1 prints without padding, 2 with it, 3 or 4 the long name; a longer run
                // is taken four letters at a time.
                const std::size_t used = run >= 4 ? 4 : run;
                if (used >= 3)
                    out += s.LongMonthNames[static_cast<std::size_t>(month - 1)];
                else
                    AppendPadded(out, month, static_cast<int>(used));
                i += used;
                continue;
            }
            case 'y':
                // The whole run is used: y or yy prints the last two digits ("24" for 2024), three
                // or more letters print the year once in four digits ("0005" for year 5).
                if (run <= 2)
                    AppendPadded(out, year % 100, 2);
                else
                    AppendPadded(out, year, 4);
                i += run;
                continue;
            case 'z': {
                // "zz" is two one-letter items: msec 7 prints "77".
                const std::size_t used = run >= 3 ? 3 : 1;
                AppendPadded(out, msec, used == 3 ? 3 : 1);
                i += used;
                continue;
            }
            default:
                out += c;
                ++i;
        }
    }
    return out;
}

std::string Format(std::string_view format, const std::vector<TFormatArg>& args,
                   const TFormatSettings& s) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        const std::size_t itemStart = i;
        ++i;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t argIndex = next;
        int number = 0;
        bool haveNumber = ReadNumber(format, i, number);
        // A number followed by ':' is an argument index; otherwise it was the width and no '-' is
        // read after it, so "%5-d" fails with '-' as its type.
        if (haveNumber && i < format.size() && format[i] == ':') {
            argIndex = static_cast<std::size_t>(number);
            haveNumber = false;
            ++i;
        }
        bool leftAlign = false;
        if (!haveNumber && i < format.size() && format[i] == '-') {
            leftAlign = true;
            ++i;
        }
        int width = 0;
        if (haveNumber)
            width = number;
        else
            ReadNumber(format, i, width);
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A '.' needs digits after it: "%.f" is refused, not read as precision 0.
            if (!ReadNumber(format, i, precision) || precision > MaxPrecision)
                ItemError(format, itemStart, "needs a precision of 0 to 64 digits after '.'");
        }
        if (width > MaxWidth) ItemError(format, itemStart, "has a width that is too large");
        if (i >= format.size()) ItemError(format, itemStart, "ends without a type letter");
        // Read in either case, so %D works; the error quotes the letter as written.
        const char type = Lower(format[i]);
        ++i;
        if (type != 'd' && type != 's' && type != 'f' && type != 'n')
            ItemError(format, itemStart, "has the unknown type '" + std::string(1, format[i - 1]) + "'");
        if (argIndex >= args.size())
            ItemError(format, itemStart,
                      "refers to argument " + std::to_string(argIndex) + ", but " +
                          std::to_string(args.size()) + " argument(s) were given");
        const TFormatArg& arg = args[argIndex];
        // Items without an index continue after the last argument used: in "%1:d %d" the second
        // item takes argument 2.
        next = argIndex + 1;

        std::string text;
        const auto expect = [&](std::size_t kind, const char* name) {
            if (arg.index() != kind)
                ItemError(format, itemStart,
                          "expects " + std::string(name) + ", but argument " + std::to_string(argIndex) +
                              " is " + TypeName(arg));
        };
        switch (type) {
            case 'd':
                expect(0, "an integer");
                text = FormatInteger(std::get<std::int64_t>(arg), precision);
                break;
            case 's':
                expect(2, "a string");
                if (precision >= 0) ItemError(format, itemStart, "has a precision, which strings do not take");
                text = std::get<std::string>(arg);
                break;
            default:
                expect(1, "a floating-point number");
                // Two decimals by default, and only 'n' groups thousands: "%.1n" of 1234567.891
                // gives "1,234,567.9" with the default settings.
                text = FormatFixed(std::get<double>(arg), precision < 0 ? 2 : precision, type == 'n', s);
                break;
        }
        // Width counts code points, not bytes, so a multi-byte separator pads like one character;
        // longer text is never cut.
        const std::size_t length = CodePoints(text);
        if (length < static_cast<std::size_t>(width)) {
            const std::string pad(static_cast<std::size_t>(width) - length, ' ');
            text = leftAlign ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}

}  // namespace kelvaron
