#include "app/cli/cli_common.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "base/rounding.h"

namespace kelvaron {

namespace {

// Whole milliseconds from the fraction of a second's digits, the digits past
// the third rounded with halves to even ("0.0005" is 0 ms, "0.0015" 2 ms);
// 1000 when it rounds up to the next second.
int FractionMilliseconds(const QString& digits) {
    int ms = digits.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    if (digits.size() <= 3) return ms;
    const QChar first = digits.at(3);
    const bool restIsZero = digits.mid(4).count(QLatin1Char('0')) == digits.size() - 4;
    if (first > QLatin1Char('5') || (first == QLatin1Char('5') && (!restIsZero || ms % 2 == 1))) ++ms;
    return ms;
}

}  // namespace

std::optional<TDateTime> ParseInstantArgument(const QString& text, QString& error) {
    // RFC 3339's date-time: "T" or, as section 5.6 allows, a space between
    // date and time; "t" and "z" as well as "T" and "Z". The zone is
    // compulsory: an instant without one would silently depend on the
    // machine's time zone. The text ends at \z: $ would also let a final line
    // break through.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?([Zz]|[+-]\d{2}:\d{2})\z)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        error = QStringLiteral("invalid instant \"%1\": expected RFC 3339 with a zone, "
                               "e.g. 2024-01-15T12:00:00Z or \"2024-01-15 13:00:00+01:00\"")
                    .arg(text);
        return std::nullopt;
    }
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    const int msec = FractionMilliseconds(m.captured(7));
    TDateTime date = 0.0;
    if (!TryEncodeDate(year, month, day, date) || hour > 23 || minute > 59 || second > 60) {
        error = QStringLiteral("invalid instant \"%1\": no such date or time").arg(text);
        return std::nullopt;
    }
    // RFC 3339 writes a leap second as :60; a TDateTime has no place for it.
    if (second == 60) {
        error = QStringLiteral("invalid instant \"%1\": a leap second cannot be represented").arg(text);
        return std::nullopt;
    }
    int offsetMinutes = 0;  // east of UTC; "-00:00", an unknown local offset, is UTC too
    const QString zone = m.captured(8);
    if (zone.size() > 1) {
        const int zh = zone.mid(1, 2).toInt();
        const int zm = zone.mid(4, 2).toInt();
        if (zh > 23 || zm > 59) {
            error = QStringLiteral("invalid instant \"%1\": bad zone offset").arg(text);
            return std::nullopt;
        }
        offsetMinutes = (zh * 60 + zm) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // The instant in whole milliseconds, taken apart into the UTC day and the
    // milliseconds of that day, then one division: every spelling of one
    // instant gives the same TDateTime, the one built from its UTC fields.
    const std::int64_t ms = DayNumberFromCivil(year, month, day) * MSecsPerDayInt +
                            ((hour * 60LL + minute - offsetMinutes) * 60 + second) * 1000 + msec;
    constexpr std::int64_t FirstMs = -693593LL * MSecsPerDayInt;  // 0001-01-01T00:00:00Z
    constexpr std::int64_t EndMs = 2958466LL * MSecsPerDayInt;    // 10000-01-01T00:00:00Z
    if (ms < FirstMs || ms >= EndMs) {
        error = QStringLiteral("invalid instant \"%1\": outside the years 1 to 9999").arg(text);
        return std::nullopt;
    }
    std::int64_t utcDay = ms / MSecsPerDayInt;
    if (ms % MSecsPerDayInt < 0) --utcDay;
    return static_cast<double>(utcDay) + static_cast<double>(ms - utcDay * MSecsPerDayInt) / MSecsPerDay;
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
    if (help.startsWith(usage)) help.insert(usage.size(), QStringLiteral("kelvaron "));
    return help;
}

QString CommandHelpText(const QCommandLineParser& parser, const TCommandUsage& usage) {
    const std::string name = std::string("kelvaron ") + usage.Name + " ";
    QString usageLines = QString::fromStdString(
        WrapSynopsis("Usage: " + name, usage.Synopsis, name.size() + 7));
    QString help = parser.helpText();
    // The parser's own usage line is the first; the description follows.
    help.remove(0, help.indexOf(QLatin1Char('\n')) + 1);
    return (usageLines + help).trimmed();
}

namespace {

// The synopsis cut into the pieces a line may break between: each bracketed
// group, and each run of words outside brackets ("--png FILE").
std::vector<std::string_view> SynopsisGroups(std::string_view synopsis) {
    std::vector<std::string_view> groups;
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = 0; i < synopsis.size(); ++i) {
        const char c = synopsis[i];
        if (c == '[') ++depth;
        if (c == ']') --depth;
        const bool breakHere = c == ' ' && depth == 0 && i > 0 &&
                               (synopsis[i - 1] == ']' ||
                                (i + 1 < synopsis.size() && synopsis[i + 1] == '['));
        if (breakHere) {
            groups.push_back(synopsis.substr(start, i - start));
            start = i + 1;
        }
    }
    groups.push_back(synopsis.substr(start));
    return groups;
}

// Words of `text` on lines of at most `width` characters, each indented by
// `indent` spaces and ended with a line feed.
std::string WrapWords(std::string_view text, std::size_t indent, std::size_t width) {
    std::string out;
    std::string line(indent, ' ');
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        if (line.size() > indent && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.assign(indent, ' ');
        }
        if (line.size() > indent) line += ' ';
        line += word;
        start = end + 1;
    }
    return out + line + "\n";
}

}  // namespace

std::string WrapSynopsis(std::string_view lead, std::string_view synopsis, std::size_t indent,
                         std::size_t width) {
    std::string out;
    std::string line(lead);
    bool lineHasGroup = false;
    for (const std::string_view group : SynopsisGroups(synopsis)) {
        if (lineHasGroup && line.size() + 1 + group.size() > width) {
            out += line + "\n";
            line.assign(indent, ' ');
            lineHasGroup = false;
        }
        if (lineHasGroup) line += ' ';
        line += group;
        lineHasGroup = true;
    }
    return out + line + "\n";
}

std::string CommandListing(const TCommandUsage& usage) {
    return WrapSynopsis(std::string("  ") + usage.Name + " ", usage.Synopsis, 7) +
           WrapWords(usage.Summary, 6, 80);
}

QString FormatInstantIsoUtc(TDateTime utc) {
    const double ms = RoundHalfEven((utc - UnixEpochDateTime) * MSecsPerDay);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

}  // namespace kelvaron
