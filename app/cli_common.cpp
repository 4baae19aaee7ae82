/*
 * Turns command-line text into values and values into output for the subcommands.
 * ParseInstantArgument reads a zoned instant into a UTC TDateTime, and FormatInstantIsoUtc turns
 * such a value back into ISO text by way of milliseconds since 1970. WriteProduced is where a
 * command's output is built in full, written, flushed and checked, and where every exception
 * becomes one message and exit code 1. The help helpers adjust the parser's text, and JsonString
 * and JsonNumber spell single values as JSON.
 */
#include "app/cli_common.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QRegularExpression>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "base/rounding.h"

namespace kelvaron {

namespace {
constexpr double UnixEpoch = 25569.0;  // 1970-01-01 00:00 as a TDateTime
}

std::optional<TDateTime> ParseInstantArgument(const QString& text, QString& error) {
    // The zone is compulsory: an instant without one would silently depend on
    // the machine's time zone. The text ends at \z: $ would also let a final
    // line break through.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?(Z|[+-]\d{2}:\d{2})\z)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        error = QStringLiteral("invalid instant \"%1\": expected ISO 8601 with a zone, "
                               "e.g. 2024-01-15T12:00:00Z or 2024-01-15T13:00:00+01:00")
                    .arg(text);
        return std::nullopt;
    }
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    QString msText = m.captured(7);
    // A fraction of one to three digits is padded on the right to milliseconds: ".5" becomes
    // "500", ".25" becomes "250", and no fraction gives 0.
    const int msec = msText.isEmpty() ? 0 : msText.leftJustified(3, QLatin1Char('0')).toInt();
    TDateTime date = 0.0;
    // TryEncodeDate refuses days a month lacks, such as February 30; the pattern accepts any two
    // digits, so the time fields are bounded here, which also refuses a second of 60.
    if (!TryEncodeDate(year, month, day, date) || hour > 23 || minute > 59 || second > 59) {
        error = QStringLiteral("invalid instant \"%1\": no such date or time").arg(text);
        return std::nullopt;
    }
    int offsetMinutes = 0;  // east of UTC
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        // The zone reads "+HH:MM" or "-HH:MM", hours at positions 1 and 2 and minutes at 4 and 5:
        // "+05:30" gives 5 and 30, and with the sign "-02:30" gives -150 minutes.
        const int zh = zone.mid(1, 2).toInt();
        const int zm = zone.mid(4, 2).toInt();
        if (zh > 23 || zm > 59) {
            error = QStringLiteral("invalid instant \"%1\": bad zone offset").arg(text);
            return std::nullopt;
        }
        offsetMinutes = (zh * 60 + zm) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // Whole milliseconds of the day, then one division: keeps the instant
    // exactly where a TDateTime built from the same fields would be.
    const long long msOfDay =
        ((hour * 60LL + minute - offsetMinutes) * 60 + second) * 1000 + msec;
    // Subtracting the offset can take the count below zero or past a day, and the division then
    // carries the instant into the neighbouring day: 00:30+01:00 gives -1,800,000 ms, a 48th of a
    // day before the date, which is 23:30 UTC the day before.
    const TDateTime utc = date + static_cast<double>(msOfDay) / MSecsPerDay;
    if (utc < 0.0 - 693593.0 || utc >= 2958466.0) {  // years 1 .. 9999
        error = QStringLiteral("invalid instant \"%1\": outside the years 1 to 9999").arg(text);
        return std::nullopt;
    }
    return utc;
}

void PrintLine(std::FILE* out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
    std::fputc('\n', out);
}

int WriteProduced(const char* command, const std::function<std::string()>& produce) {
    try {
        const std::string text = produce();
        std::fwrite(text.data(), 1, text.size(), stdout);
        // The flush pushes out what stdio still buffers, so a full disk or a closed pipe shows
        // here and not unseen at exit; ferror also catches a failed fwrite before it.
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            std::fprintf(stderr, "%s: cannot write the output: %s\n", command, std::strerror(errno));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", command, e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected error\n", command);
        return 1;
    }
    return 0;
}

bool HelpRequested(const QCommandLineParser& parser) {
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
}

QString CommandHelpText(const QCommandLineParser& parser) {
    QString help = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    // "Usage: panel [options]" becomes "Usage: kelvaron panel [options]"; a text that does not
    // begin with "Usage: " is returned as it is.
    if (help.startsWith(usage)) help.insert(usage.size(), QStringLiteral("kelvaron "));
    return help;
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                    out += buffer;
                } else {
                    out += ch;  // UTF-8 passes through unchanged
                }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double x) {
    if (!std::isfinite(x)) return "null";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, result.ptr);
}

std::string JsonNumber(std::int64_t x) { return std::to_string(x); }

QString FormatInstantIsoUtc(TDateTime utc) {
    // The TDateTime less UnixEpoch is days since 1970; times MSecsPerDay and rounded half to even
    // it is Qt's milliseconds since the epoch, so 25569.5 gives 43,200,000 and
    // "1970-01-01T12:00:00.000Z".
    const double ms = RoundHalfEven((utc - UnixEpoch) * MSecsPerDay);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

}  // namespace kelvaron
