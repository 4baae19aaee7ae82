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

#include "app/cli_common.h"
#include "app/commands.h"
#include "app/locale_settings.h"
#include "app/panel_range.h"
#include "astro/calendar.h"
#include "astro/display.h"
#include "astro/panel.h"
#include "platform/platform.h"

namespace kelvaron {

namespace {


// Builds one JSON object as text, one member per line. The first Add opens it with "{\n" and each
// later Add starts with ",\n". Every member line begins with indent_. Close trims two characters
// off the indent for the closing brace, so "  " puts "}" at column zero and "    " puts "  }"
// level with the outer object's members. Both callers pass at least two characters, which
// substr(2) needs.
class TJsonObject {
public:
    // The name is escaped through JsonString, but jsonValue goes in as is, so the caller must pass
    // finished JSON: a number, true or false, a quoted string, or an object already closed.
    void Add(std::string_view name, const std::string& jsonValue) {
        text_ += first_ ? "{\n" : ",\n";
        first_ = false;
        text_ += indent_ + JsonString(name) + ": " + jsonValue;
    }
    void AddNumber(std::string_view name, double x) { Add(name, JsonNumber(x)); }
    std::string Close() {
        // An object with no members is "{}" without line breaks. Otherwise text_ would still lack
        // its opening brace.
        if (first_) return "{}";
        return text_ + "\n" + indent_.substr(2) + "}";
    }
    explicit TJsonObject(std::string indent) : indent_(std::move(indent)) {}

private:
    std::string text_;
    std::string indent_;
    // Stays true until the first Add, and it picks between the opening brace and the comma.
    bool first_ = true;
};

// Writes the panel values as numbers. The phase instants become Julian dates through
// JulianFromDateTime. A nested "texts" object holds each row's formatted string under its
// ValueLabel. It is indented by four spaces so that it nests under the two-space members.
std::string PanelJson(const TPanelValues& v) {
    TJsonObject o("  ");
    o.AddNumber("julianDate", v.JulianDate);
    o.AddNumber("moonAgeDays", v.MoonAge);
    o.AddNumber("illuminatedFraction", v.Illumination);
    // The cast picks the std::int64_t overload of JsonNumber, so the percentage is written as a
    // whole number.
    o.Add("phasePercent", JsonNumber(static_cast<std::int64_t>(v.PhasePercent)));
    o.AddNumber("phaseAngle", v.PhaseAngle);
    o.AddNumber("moonLongitude", v.Moon.Longitude);
    o.AddNumber("moonLatitude", v.Moon.Latitude);
    o.AddNumber("moonDistanceKm", v.MoonDistance);
    o.AddNumber("moonDiameterArcsec", v.MoonDiameter);
    o.AddNumber("moonRightAscension", v.Moon.RightAscension);
    o.AddNumber("moonDeclination", v.Moon.Declination);
    o.AddNumber("sunLongitude", v.Sun.Longitude);
    o.AddNumber("sunLatitude", v.Sun.Latitude);
    o.AddNumber("sunDistanceAU", v.SunDistanceAu);
    o.AddNumber("sunDiameterArcsec", v.SunDiameter);
    o.AddNumber("sunRightAscension", v.Sun.RightAscension);
    o.AddNumber("sunDeclination", v.Sun.Declination);
    o.AddNumber("brightLimbAngle", v.BrightLimb);
    o.AddNumber("lastNewMoon", JulianFromDateTime(v.LastNewMoon));
    o.AddNumber("firstQuarter", JulianFromDateTime(v.FirstQuarter));
    o.AddNumber("fullMoon", JulianFromDateTime(v.FullMoon));
    o.AddNumber("lastQuarter", JulianFromDateTime(v.LastQuarter));
    o.AddNumber("nextNewMoon", JulianFromDateTime(v.NextNewMoon));
    o.Add("lunation", JsonNumber(v.Lunation));
    o.Add("nextLunation", JsonNumber(v.NextLunation));
    o.Add("blueMoon", v.BlueMoon ? "true" : "false");
    o.Add("fullMoonName", JsonString(v.FullMoonHint));
    TJsonObject texts("    ");
    // row.Text is a pointer to a string member of TPanelValues, so PanelRows alone decides which
    // texts appear and in what order. PlainText uses the same order.
    for (const TPanelRow& row : PanelRows) texts.Add(row.ValueLabel, JsonString(v.*row.Text));
    o.Add("texts", texts.Close());
    return o.Close();
}

// One line per PanelRows entry, made of the caption, a space and the value. Every line, including
// the last, ends in a newline.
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

// Returns 2 for any argument error and 0 after help. Otherwise it returns whatever WriteProduced
// returns for the produced text.
int RunPanelCommand(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvaron panel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The astronomical panel for an instant (default: now)."));
    parser.addHelpOption();
    const QCommandLineOption atOption(
        QStringLiteral("at"),
        QStringLiteral("The instant, ISO 8601 with a zone, e.g. 2024-01-15T12:00:00Z, from %1 "
                       "to %2. Its date is read in ISO 8601's proleptic Gregorian calendar, "
                       "while the panel shows dates before 1582-10-15 in the Julian calendar: "
                       "--at 1000-01-01T00:00:00Z is shown as 27 December 0999.")
            .arg(QLatin1String(PanelEarliestInstant), QLatin1String(PanelLatestInstant)),
        QStringLiteral("INSTANT"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("One JSON object of numbers."));
    parser.addOption(atOption);
    parser.addOption(jsonOption);

    if (!parser.parse(QCoreApplication::arguments())) {
        PrintLine(stderr, QStringLiteral("kelvaron panel: ") + parser.errorText());
        return 2;
    }
    if (HelpRequested(parser)) {
        PrintLine(stdout, CommandHelpText(parser).trimmed());
        return 0;
    }
    // No positional arguments are taken. Only the first stray one is quoted in the message.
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
        QString unused;
        // Both bounds are parsed from the same constants by the same parser as --at, so all three
        // compare on one TDateTime scale. The dereference relies on those constants parsing. Both
        // ends of the range are inclusive.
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

    // This runs before WriteProduced calls the lambda, which reads PanelFormatSettings() to format
    // the texts.
    InstallLocaleFormatSettings(QLocale());

    const bool json = parser.isSet(jsonOption);
    return WriteProduced("kelvaron panel", [&] {
        // The instant given is the panel's universal time; the local line
        // shows it in the system's zone at that instant.
        TPanelValues values;
        // With --at, the local offset is the one in force at that instant, which can differ from
        // today's offset across a daylight-saving change. Without --at, the current local time and
        // the current offset are used.
        if (utc) {
            values = ComputePanelValuesForUtc(*utc, LocalTimeOffsetMinutes(*utc),
                                              PanelFormatSettings());
        } else {
            const int offset = LocalTimeOffsetMinutes();
            values = ComputePanelValues(CurrentLocalTime(), offset, PanelFormatSettings());
        }
        // JSON gets its own trailing newline. The plain text already ends each row with one.
        return json ? PanelJson(values) + "\n" : PlainText(values);
    });
}

}  // namespace kelvaron
