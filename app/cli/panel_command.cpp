// kelvaron panel [--at INSTANT] [--json]: the astronomical panel for one
// moment, as the window's rows or as one JSON object of numbers.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli/cli_common.h"
#include "app/commands.h"
#include "app/locale_settings.h"
#include "app/cli/panel_range.h"
#include "astro/calendar.h"
#include "astro/display.h"
#include "astro/panel.h"
#include "platform/platform.h"

namespace kelvaron {

namespace {

// Every key but the last three holds a number. The five phase instants are TDateTime values, so
// each is turned into a Julian date, in the same form as julianDate. A nested "texts" object then
// repeats the window's formatted strings, keyed by each row's ValueLabel.
std::string PanelJson(const TPanelValues& v) {
    TJsonWriter json;
    json.BeginObject(TJsonLayout::Lines);
    json.Key("julianDate").Number(v.JulianDate);
    json.Key("moonAgeDays").Number(v.MoonAge);
    json.Key("illuminatedFraction").Number(v.Illumination);
    json.Key("phasePercent").Integer(v.PhasePercent);
    json.Key("phaseAngle").Number(v.PhaseAngle);
    json.Key("moonLongitude").Number(v.Moon.Longitude);
    json.Key("moonLatitude").Number(v.Moon.Latitude);
    json.Key("moonDistanceKm").Number(v.MoonDistance);
    json.Key("moonDiameterArcsec").Number(v.MoonDiameter);
    json.Key("moonRightAscension").Number(v.Moon.RightAscension);
    json.Key("moonDeclination").Number(v.Moon.Declination);
    json.Key("sunLongitude").Number(v.Sun.Longitude);
    json.Key("sunLatitude").Number(v.Sun.Latitude);
    json.Key("sunDistanceAU").Number(v.SunDistanceAu);
    json.Key("sunDiameterArcsec").Number(v.SunDiameter);
    json.Key("sunRightAscension").Number(v.Sun.RightAscension);
    json.Key("sunDeclination").Number(v.Sun.Declination);
    json.Key("brightLimbAngle").Number(v.BrightLimb);
    json.Key("lastNewMoon").Number(JulianFromDateTime(v.LastNewMoon));
    json.Key("firstQuarter").Number(JulianFromDateTime(v.FirstQuarter));
    json.Key("fullMoon").Number(JulianFromDateTime(v.FullMoon));
    json.Key("lastQuarter").Number(JulianFromDateTime(v.LastQuarter));
    json.Key("nextNewMoon").Number(JulianFromDateTime(v.NextNewMoon));
    json.Key("lunation").Integer(v.Lunation);
    json.Key("nextLunation").Integer(v.NextLunation);
    json.Key("blueMoon").Bool(v.BlueMoon);
    json.Key("fullMoonName").String(v.FullMoonHint);
    json.Key("texts").BeginObject(TJsonLayout::Lines);
    // Each row names a QString-like member of TPanelValues through the member pointer Text, so
    // adding a row to PanelRows adds a key here and a line in PlainText without touching either
    // function.
    for (const TPanelRow& row : PanelRows) json.Key(row.ValueLabel).String(v.*row.Text);
    // The first End closes "texts" and the second the outer object; a single End would leave the
    // object open.
    json.End();
    json.End();
    return json.Text();
}

// The same rows in the same order as the "texts" object, one line each: caption, one space, value.
// Every line already ends in a line feed, so the caller appends nothing.
std::string PlainText(const TPanelValues& v) {
    std::string text;
    for (const TPanelRow& row : PanelRows) {
        text += row.Caption;
        text += ' ';
        text += v.*row.Text;
        text += '\n';
    }
    return text;
}

}  // namespace

// Exit codes: 2 for any usage error, including an instant out of range; otherwise WriteProduced's
// 0 or 1.
int RunPanelCommand(int argc, char* argv[]) {
    // The application object must exist before QCoreApplication::arguments() is read by the parse
    // below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvaron panel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The astronomical panel for an instant (default: now).\n"
        "The phases' instants are computed without \u0394T, in the dynamical time of the\n"
        "Moon's and Sun's theories, and shown as UTC: about 69 s late today, hours in\n"
        "antiquity. kelvaron phases --ut gives them in Universal Time."));
    parser.addHelpOption();
    const QCommandLineOption atOption(
        QStringLiteral("at"),
        QStringLiteral("The instant, RFC 3339 with a zone, e.g. 2024-01-15T12:00:00Z, from %1 "
                       "to %2. Its date is read in the proleptic Gregorian calendar, as RFC 3339 has it, "
                       "while the panel shows dates before 1582-10-15 in the Julian calendar: "
                       "--at 1000-01-01T00:00:00Z is shown as 27 December 0999.")
            .arg(QLatin1String(PanelEarliestInstant), QLatin1String(PanelLatestInstant)),
        QStringLiteral("INSTANT"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("One JSON object of numbers."));
    parser.addOption(atOption);
    parser.addOption(jsonOption);

    // parse rather than process, so a refused option is reported here with the command's prefix
    // and exit code 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        PrintLine(stderr, QStringLiteral("kelvaron panel: ") + parser.errorText());
        return 2;
    }
    // Help is checked before positional arguments, so "--help extra" still prints the help.
    if (HelpRequested(parser)) {
        return WriteProduced("kelvaron panel",
                             [&parser] { return CommandHelpText(parser, PanelUsage).toStdString() + "\n"; });
    }
    if (!parser.positionalArguments().isEmpty()) {
        PrintLine(stderr, QStringLiteral("kelvaron panel: unexpected argument \"%1\"")
                              .arg(parser.positionalArguments().constFirst()));
        return 2;
    }

    std::optional<TDateTime> utc;
    if (parser.isSet(atOption)) {
        QString error;
        utc = ParseInstantArgument(parser.value(atOption), error);
        if (!utc) {
            PrintLine(stderr, QStringLiteral("kelvaron panel: ") + error);
            return 2;
        }
        // The bounds go through the same parser, so they compare with the argument in the same UTC
        // TDateTime form. Both constants must parse, since the optionals are dereferenced
        // unchecked. Both ends are inclusive.
        QString unused;
        const TDateTime earliest = *ParseInstantArgument(QLatin1String(PanelEarliestInstant), unused);
        const TDateTime latest = *ParseInstantArgument(QLatin1String(PanelLatestInstant), unused);
        if (*utc < earliest || *utc > latest) {
            PrintLine(stderr, QStringLiteral("kelvaron panel: the instant \"%1\" is outside the "
                                             "panel's range, %2 to %3")
                                  .arg(parser.value(atOption), QLatin1String(PanelEarliestInstant),
                                       QLatin1String(PanelLatestInstant)));
            return 2;
        }
    }

    // Installed before the computation below reads PanelFormatSettings, so the texts use the
    // system locale's formats.
    InstallLocaleFormatSettings(QLocale());

    const bool json = parser.isSet(jsonOption);
    // The computation runs inside WriteProduced, so an exception thrown while computing or
    // formatting is reported as "kelvaron panel: ..." with exit code 1 instead of ending the
    // program.
    return WriteProduced("kelvaron panel", [&] {
        // The instant given is the panel's universal time; the local line
        // shows it in the system's zone at that instant.
        TPanelValues values;
        if (utc) {
            // The offset is taken at the given instant, not now. An instant in another
            // daylight-saving season gets that season's offset on the local line.
            values = ComputePanelValuesForUtc(*utc, LocalTimeOffsetMinutes(*utc),
                                              PanelFormatSettings());
        } else {
            // Without --at, the offset is read once and passed with the current local time, so
            // both describe the same moment.
            const int offset = LocalTimeOffsetMinutes();
            values = ComputePanelValues(CurrentLocalTime(), offset, PanelFormatSettings());
        }
        // Plain text already ends in a line feed; the JSON text gets one added.
        return json ? PanelJson(values) + "\n" : PlainText(values);
    });
}

}  // namespace kelvaron
