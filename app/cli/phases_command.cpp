// kelvaron phases [--from INSTANT] [--to INSTANT] [--ut] [--json]: every new moon,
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

#include "app/cli/cli_common.h"
#include "app/commands.h"
#include "app/locale_settings.h"
#include "astro/calendar.h"
#include "astro/delta_t.h"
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
    TDateTime Instant = 0.0;  // as shown: dynamical time, or UT with --ut
    double DeltaT = 0.0;      // seconds, subtracted with --ut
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

// True when two instants fall in the same month of the calendar in force.
bool SameMonth(TDateTime a, TDateTime b) {
    int yearA = 0, monthA = 0, dayA = 0, yearB = 0, monthB = 0, dayB = 0;
    DateTimeToCalendar(a, yearA, monthA, dayA);
    DateTimeToCalendar(b, yearB, monthB, dayB);
    return yearA == yearB && monthA == monthB;
}

// Calls `onPhase` for every principal phase shown at or after `from` and
// before `to`, in time order. Each lunation's instants are found as the panel
// finds them one day after that lunation's new moon, so both show the same
// instants. With `universal` each instant is shown in UT, and the months
// that name full moons and make blue moons are those of the UT instants.
template <typename OnPhase>
void ForEachPhase(TDateTime from, TDateTime to, bool universal, OnPhase onPhase) {
    const auto shown = [universal](TDateTime dynamical) {
        return universal ? UniversalFromDynamical(dynamical) : dynamical;
    };
    // A moment one day into the lunation in progress at `from`. UT lies
    // behind dynamical time except for a few seconds around 1900, far less
    // than the week between phases, so no phase shown after `from` belongs
    // to an earlier lunation.
    TDateTime probe = PrecedingPhase(from, mpNew) + 1.0;
    for (;;) {
        const TDateTime newMoon = PrecedingPhase(probe, mpNew);
        if (shown(newMoon) >= to) return;
        // Searched one day after the new moon, as the panel does: safe from
        // the sub-second wobble of a recomputed instant.
        const std::int64_t lunation = LunationNumber(newMoon + 1.0);
        for (const TPhaseKind& kind : PrincipalPhases) {
            const TDateTime dynamical =
                kind.Phase == mpNew ? newMoon : FollowingPhase(newMoon, kind.Phase);
            TPhaseEntry entry;
            entry.Kind = &kind;
            entry.Instant = shown(dynamical);
            if (entry.Instant < from || entry.Instant >= to) continue;
            if (universal) entry.DeltaT = DeltaTSeconds(DecimalYear(dynamical));
            entry.Lunation = lunation;
            if (kind.Phase == mpFull) {
                entry.BlueMoon =
                    universal ? SameMonth(entry.Instant, shown(PrecedingPhase(dynamical - 5.0, mpFull)))
                              : LunationHasBlueMoon(static_cast<std::int32_t>(lunation));
                FullMoonName(FullMoonHintIndex(entry.BlueMoon, entry.Instant), entry.FullMoonName);
            }
            onPhase(entry);
        }
        probe = FollowingPhase(newMoon + 1.0, mpNew) + 1.0;
    }
}

// With --ut the time is rounded to the nearest minute, as almanacs print
// phase times; otherwise cut to the minute, as the panel shows it.
std::string PlainLine(const TPhaseEntry& e, bool universal) {
    std::string line = universal ? FormatPhaseInstantToMinute(e.Instant) : FormatPhaseInstant(e.Instant);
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

// One element of the array, on one line.
void WriteJson(TJsonWriter& json, const TPhaseEntry& e, bool universal) {
    json.BeginObject(TJsonLayout::OneLine);
    json.Key("phase").String(e.Kind->JsonName);
    json.Key("julianDate").Number(JulianFromDateTime(e.Instant));
    json.Key("utc").String(FormatInstantIsoUtc(e.Instant));
    if (universal) json.Key("deltaT").Number(e.DeltaT);
    json.Key("lunation").Integer(e.Lunation);
    json.Key("blueMoon").Bool(e.BlueMoon);
    json.Key("fullMoonName");
    if (e.FullMoonName.empty()) {
        json.Null();
    } else {
        json.String(e.FullMoonName);
    }
    json.End();
}

}  // namespace

int RunPhasesCommand(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvaron phases"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Every new moon, first quarter, full moon and last quarter from --from up to, not\n"
        "including, --to: one line each, the instant, the phase, the lunation (Brown's\n"
        "numbering) and, for full moons, the traditional name or \"Blue Moon\".\n"
        "The range is at most 200 years.\n"
        "The instants are the panel's, computed without \u0394T, in the dynamical time of\n"
        "the Moon's and Sun's theories, and shown as UTC: about 69 s late today, hours in\n"
        "antiquity, the time cut to the minute. --ut gives them in Universal Time,\n"
        "rounded to the nearest minute."));
    parser.addHelpOption();
    const QCommandLineOption fromOption(
        QStringLiteral("from"),
        QStringLiteral("Start of the range, RFC 3339 with a zone (default: now)."),
        QStringLiteral("INSTANT"));
    const QCommandLineOption toOption(
        QStringLiteral("to"), QStringLiteral("End of the range (default: one year after the start)."),
        QStringLiteral("INSTANT"));
    const QCommandLineOption utOption(
        QStringLiteral("ut"),
        QStringLiteral("Each instant in Universal Time: the dynamical time less \u0394T from the "
                       "polynomial expressions of Espenak and Meeus (2006), whose extrapolation "
                       "runs about 5 s above the observed \u0394T in 2024. The lines round each "
                       "time to the nearest minute, as almanacs print them (17:53:56 shows as "
                       "17:54); the JSON keeps the seconds and gains \"deltaT\" in seconds. "
                       "Full-moon names and blue moons follow the months of the instants "
                       "themselves, not of the rounded times."));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("One JSON array of objects."));
    parser.addOptions({fromOption, toOption, utOption, jsonOption});

    const auto refuse = [](const QString& message) {
        PrintLine(stderr, QStringLiteral("kelvaron phases: ") + message);
        return 2;
    };
    if (!parser.parse(QCoreApplication::arguments())) return refuse(parser.errorText());
    // Like every other output, a help that cannot be written is an error.
    if (HelpRequested(parser)) {
        return WriteProduced("kelvaron phases",
                             [&parser] { return CommandHelpText(parser, PhasesUsage).toStdString() + "\n"; });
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

    const bool universal = parser.isSet(utOption);
    if (parser.isSet(jsonOption)) {
        return WriteProduced("kelvaron phases", [&] {
            TJsonWriter json;
            json.BeginArray(TJsonLayout::Lines);
            ForEachPhase(from, to, universal,
                         [&](const TPhaseEntry& entry) { WriteJson(json, entry, universal); });
            json.End();
            return json.Text() + "\n";
        });
    }
    return WriteProduced("kelvaron phases", [&] {
        std::string text;
        ForEachPhase(from, to, universal,
                     [&](const TPhaseEntry& entry) { text += PlainLine(entry, universal); });
        return text;
    });
}

}  // namespace kelvaron
