// libFuzzer target: arbitrary text as the INSTANT of --at, --from and --to.
//
// The input's bytes, read as UTF-8, go to ParseInstantArgument. A reader
// written here from RFC 3339's grammar alone (plain byte arithmetic, whole
// milliseconds) says which texts must be taken and what instant they name;
// the parser must agree with it on both. A taken instant lies in the years 1
// to 9999, and written out by FormatInstantIsoUtc it reads back as the same
// TDateTime, bit for bit, and the same text. A refused one leaves a reason
// quoting the text. Any broken invariant traps.
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/cli_common.h"
#include "base/datetime.h"
#include "base/rounding.h"

using namespace kelvaron;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::int64_t FirstMs = -693593LL * MSecsPerDayInt;  // 0001-01-01T00:00:00Z
constexpr std::int64_t EndMs = 2958466LL * MSecsPerDayInt;    // 10000-01-01T00:00:00Z

// Reads `count` ASCII digits at `pos`.
bool Digits(std::string_view s, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// RFC 3339's date-time, YYYY-MM-DD(T|t| )HH:MM:SS[.f+](Z|z|+HH:MM|-HH:MM),
// every field in range (no leap second), the fraction rounded to the
// millisecond with halves to even, the instant in the years 1 to 9999:
// milliseconds since 1899-12-30T00:00:00Z.
std::optional<std::int64_t> ExpectedMs(std::string_view s) {
    int year, month, day, hour, minute, second;
    if (!Digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' ||
        !Digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !Digits(s, 11, 2, hour) ||
        s[13] != ':' || !Digits(s, 14, 2, minute) || s[16] != ':' || !Digits(s, 17, 2, second)) {
        return std::nullopt;
    }
    std::size_t pos = 19;
    int msec = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        const std::size_t first = pos;
        while (pos < s.size() && IsDigit(s[pos])) ++pos;
        const std::size_t digits = pos - first;
        if (digits == 0) return std::nullopt;
        // The first three digits are the milliseconds; the rest, read as a
        // fraction of a millisecond, rounds them.
        for (std::size_t i = 0; i < 3; ++i) msec = msec * 10 + (i < digits ? s[first + i] - '0' : 0);
        if (digits > 3) {
            const std::string_view rest = s.substr(first + 3, digits - 3);
            const bool aboveHalf = rest[0] > '5' ||
                                   (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string_view::npos);
            const bool half = rest[0] == '5' && !aboveHalf;
            if (aboveHalf || (half && msec % 2 == 1)) ++msec;
        }
    }
    int offsetMinutes = 0;
    if (pos + 1 == s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        // UTC
    } else if (pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && s[pos + 3] == ':') {
        int zh, zm;
        if (!Digits(s, pos + 1, 2, zh) || !Digits(s, pos + 4, 2, zm) || zh > 23 || zm > 59) return std::nullopt;
        offsetMinutes = (zh * 60 + zm) * (s[pos] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (year < MinEncodableYear || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t ms = DayNumberFromCivil(year, month, day) * MSecsPerDayInt +
                            ((hour * 60LL + minute - offsetMinutes) * 60 + second) * 1000 + msec;
    if (ms < FirstMs || ms >= EndMs) return std::nullopt;
    return ms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString error;
    const std::optional<TDateTime> parsed = ParseInstantArgument(text, error);
    const std::optional<std::int64_t> expected = ExpectedMs(bytes);

    Require(parsed.has_value() == expected.has_value());
    if (!parsed) {
        Require(error.startsWith(QStringLiteral("invalid instant \"") + text + QLatin1Char('"')));
        return 0;
    }
    Require(error.isEmpty());
    const TDateTime utc = *parsed;
    Require(std::isfinite(utc) && utc >= -693593.0 && utc < 2958466.0);
    Require(static_cast<std::int64_t>(RoundHalfEven(utc * MSecsPerDay)) == *expected);

    // Written out and read back: the same millisecond and the same text.
    const QString written = FormatInstantIsoUtc(utc);
    Require(written.size() == 24 && written.endsWith(QLatin1Char('Z')));
    QString againError;
    const std::optional<TDateTime> again = ParseInstantArgument(written, againError);
    Require(again.has_value());
    Require(static_cast<std::int64_t>(RoundHalfEven(*again * MSecsPerDay)) == *expected);
    // Every spelling of an instant is the same TDateTime, to the last bit.
    Require(*again == utc);
    Require(FormatInstantIsoUtc(*again) == written);
    return 0;
}
