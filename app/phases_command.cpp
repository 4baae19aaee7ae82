// kelvaron phases [--from INSTANT] [--to INSTANT] [--json]: every new moon,
// first quarter, full moon and last quarter of a range, each with its
// lunation and, for full moons, the name the panel gives it.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/cli_common.h"
#include "app/commands.h"
#include "app/locale_settings.h"
#include "astro/calendar.h"
#include "astro/display.h"
#include "astro/panel.h"
#include "astro/phases.h"
#include "platform/platform.h"

namespace kelvaron {

namespace {

constexpr int MaxRangeYears = 200;

struct TPhaseKind {
    TMoonPhase Phase;
    const char* Name;      // in the plain lines
    const char* JsonName;  // the "phase" member
};

// In their order within a lunation.
constexpr TPhaseKind PrincipalPhases[] = {
    {mpNew, "New moon", "new"},
    {mpFirstQuarter, "First quarter", "firstQuarter"},
    {mpFull, "Full moon", "full"},
    {mpLastQuarter, "Last quarter", "lastQuarter"},
};

struct TPhaseEntry {
    const TPhaseKind* Kind = nullptr;
    TDateTime Instant = 0.0;  // UTC
    std::int64_t Lunation = 0;
    bool BlueMoon = false;
    std::string FullMoonName;  // empty unless a full moon
};


// The same calendar date `years` later, at the same time of day; 29 February
// becomes 28 February in a common year. Days are counted as the instants given
// on the command line are, in the proleptic Gregorian calendar.
TDateTime AddYears(TDateTime t, int years) {
    const double day = std::floor(t);
    int year = 0, month = 0, dayOfMonth = 0;
    CivilFromDayNumber(static_cast<std::int64_t>(day), year, month, dayOfMonth);
    const int target = year + years;
    const int lastDay = DaysInMonth(target, month);
    return static_cast<double>(DayNumberFromCivil(target, month, std::min(dayOfMonth, lastDay))) +
           (t - day);
}

// Calls `onPhase` for every principal phase at or after `from` and before `to`,
// in time order. Each lunation's instants are found as the panel finds them
// one day after that lunation's new moon, so both show the same instants.
template <typename OnPhase>
void ForEachPhase(TDateTime from, TDateTime to, OnPhase onPhase) {
    // A moment one day into the lunation in progress at `from`.
    TDateTime probe = PrecedingPhase(from, mpNew) + 1.0;
    for (;;) {
        const TDateTime newMoon = PrecedingPhase(probe, mpNew);
        if (newMoon >= to) return;
        // Searched one day after the new moon, as the panel does: safe from
        // the sub-second wobble of a recomputed instant.
        const std::int64_t lunation = LunationNumber(newMoon + 1.0);
        for (const TPhaseKind& kind : PrincipalPhases) {
            TPhaseEntry entry;
            entry.Kind = &kind;
            entry.Instant = kind.Phase == mpNew ? newMoon : FollowingPhase(newMoon, kind.Phase);
            if (entry.Instant < from || entry.Instant >= to) continue;
            entry.Lunation = lunation;
            if (kind.Phase == mpFull) {
                entry.BlueMoon = LunationHasBlueMoon(static_cast<std::int32_t>(lunation));
                FullMoonName(FullMoonHintIndex(entry.BlueMoon, entry.Instant), entry.FullMoonName);
            }
            onPhase(entry);
        }
        probe = FollowingPhase(newMoon + 1.0, mpNew) + 1.0;
    }
}

std::string PlainLine(const TPhaseEntry& e) {
    std::string line = FormatPhaseInstant(e.Instant);
    line += '\t';
    line += e.Kind->Name;
    line += '\t';
    line += std::to_string(e.Lunation);
    if (!e.FullMoonName.empty()) {
        line += '\t';
        line += e.FullMoonName;
    }
    line += '\n';
    return line;
}

std::string JsonObject(const TPhaseEntry& e) {
    std::string o = "{\"phase\": ";
    o += JsonString(e.Kind->JsonName);
    o += ", \"julianDate\": ";
    o += JsonNumber(JulianFromDateTime(e.Instant));
    o += ", \"utc\": ";
    o += JsonString(FormatInstantIsoUtc(e.Instant).toStdString());
    o += ", \"lunation\": ";
    o += std::to_string(e.Lunation);
    o += ", \"blueMoon\": ";
    o += e.BlueMoon ? "true" : "false";
    o += ", \"fullMoonName\": ";
    o += e.FullMoonName.empty() ? std::string("null") : JsonString(e.FullMoonName);
    o += '}';
    return o;
}

}  // namespace

int RunPhasesCommand(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvaron phases"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Every new moon, first quarter, full moon and last quarter from --from up to, not\n"
        "including, --to: one line each, the instant in UTC, the phase, the lunation\n"
        "(Brown's numbering) and, for full moons, the traditional name or \"Blue Moon\".\n"
        "The range is at most 200 years."));
    parser.addHelpOption();
    const QCommandLineOption fromOption(
        QStringLiteral("from"),
        QStringLiteral("Start of the range, ISO 8601 with a zone (default: now)."),
        QStringLiteral("INSTANT"));
    const QCommandLineOption toOption(
        QStringLiteral("to"), QStringLiteral("End of the range (default: one year after the start)."),
        QStringLiteral("INSTANT"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("One JSON array of objects."));
    parser.addOption(fromOption);
    parser.addOption(toOption);
    parser.addOption(jsonOption);

    const auto refuse = [](const QString& message) {
        PrintLine(stderr, QStringLiteral("kelvaron phases: ") + message);
        return 2;
    };
    if (!parser.parse(QCoreApplication::arguments())) return refuse(parser.errorText());
    if (HelpRequested(parser)) {
        PrintLine(stdout, CommandHelpText(parser).trimmed());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuse(QStringLiteral("unexpected argument \"%1\"")
                          .arg(parser.positionalArguments().constFirst()));
    }

    // The option's instant; nothing, after saying why, when it cannot be read.
    const auto instant = [&](const QCommandLineOption& option) -> std::optional<TDateTime> {
        QString error;
        const std::optional<TDateTime> t = ParseInstantArgument(parser.value(option), error);
        if (!t) refuse(error);
        return t;
    };
    TDateTime from = 0.0;
    if (parser.isSet(fromOption)) {
        const std::optional<TDateTime> t = instant(fromOption);
        if (!t) return 2;
        from = *t;
    } else {
        from = CurrentLocalTime() + LocalTimeOffsetMinutes() / MinsPerDay;
    }
    const QString fromText =
        parser.isSet(fromOption) ? parser.value(fromOption) : QStringLiteral("now");
    TDateTime to = 0.0;
    if (parser.isSet(toOption)) {
        const std::optional<TDateTime> t = instant(toOption);
        if (!t) return 2;
        to = *t;
        if (to < from) {
            return refuse(QStringLiteral("--to \"%1\" lies before the start of the range (%2)")
                              .arg(parser.value(toOption), fromText));
        }
        if (to > AddYears(from, MaxRangeYears)) {
            return refuse(QStringLiteral("the range from %1 to \"%2\" is longer than %3 years")
                              .arg(fromText, parser.value(toOption))
                              .arg(MaxRangeYears));
        }
    } else {
        // No further than the last instant the command line takes.
        const auto endOfYears = static_cast<TDateTime>(DayNumberFromCivil(MaxEncodableYear + 1, 1, 1));
        to = std::min(AddYears(from, 1), endOfYears);
    }

    // The instants take the locale's month names, as the panel shows them.
    InstallLocaleFormatSettings(QLocale());

    const bool json = parser.isSet(jsonOption);
    return WriteProduced("kelvaron phases", [&] {
        std::string text = json ? "[" : "";
        bool first = true;
        ForEachPhase(from, to, [&](const TPhaseEntry& entry) {
            if (json) {
                text += first ? "\n  " : ",\n  ";
                text += JsonObject(entry);
            } else {
                text += PlainLine(entry);
            }
            first = false;
        });
        if (json) text += first ? "]\n" : "\n]\n";
        return text;
    });
}

}  // namespace kelvaron
