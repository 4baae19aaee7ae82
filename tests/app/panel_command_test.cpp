// `kelvaron panel`: the built program run with an explicit zone and locale.
// Expected instants are published phase times to the minute, a minute later
// as the panel computes them without ΔT (69 s in 2024), turned into Julian
// dates by Qt, independently of the program's own calendar code.
#include <gtest/gtest.h>

#include "run_kelvaron.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <cmath>
#include <ostream>
#include <string>

namespace {

using kelvaron::test::TRun;

// The panel command.
TRun RunKelvaron(const QStringList& args, const QString& zone = QStringLiteral("UTC")) {
    // Prepends the panel subcommand to every argument list and hands the zone and the number 60000
    // to the shared runner. The zone defaults to UTC, so the local-time row matches the universal
    // one unless a test names another zone.
    return kelvaron::test::RunKelvaron(QStringList{QStringLiteral("panel")} + args, zone, 60000);
}

// Counts milliseconds since the Unix epoch, divides by the 86,400,000 in a day and adds 2440587.5,
// the Julian date of 1970-01-01 00:00 UTC. For example, 2024-01-15 00:00 is 19,737 days later,
// which gives 2460324.5.
double JulianDateUtc(int y, int mo, int d, int h, int mi) {
    const QDateTime t(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
    return static_cast<double>(t.toMSecsSinceEpoch()) / 86400000.0 + 2440587.5;
}

// Uses EXPECT rather than ASSERT, so a failed run or unparsable output still returns. A document
// that fails to parse yields an empty object, and every later field lookup then falls back to its
// default and fails on its own.
QJsonObject PanelJson(const QString& at, const QString& zone = QStringLiteral("UTC")) {
    const TRun run = RunKelvaron({QStringLiteral("--at"), at, QStringLiteral("--json")}, zone);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.Out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.Out.toStdString();
    return doc.object();
}

TEST(PanelCommandJson, PhasesOfJanuary2024) {
    const QJsonObject o = PanelJson(QStringLiteral("2024-01-15T00:00:00Z"),
                                    QStringLiteral("Europe/Berlin"));
    // Each case names a JSON field and the UTC minute its instant must fall in.
    struct Case { const char* Field; int Y, Mo, D, H, Mi; };
    const Case cases[] = {
        {"lastNewMoon", 2024, 1, 11, 11, 58},  {"firstQuarter", 2024, 1, 18, 3, 53},
        {"fullMoon", 2024, 1, 25, 17, 55},     {"lastQuarter", 2024, 2, 2, 23, 19},
        {"nextNewMoon", 2024, 2, 9, 23, 0},
    };
    // Accepts any value from the start of that minute up to, but not including, the next one,
    // since 1/1440 day is one minute. The 1e-9 day allowance below covers floating-point error in
    // the conversion.
    for (const Case& c : cases) {
        const double expected = JulianDateUtc(c.Y, c.Mo, c.D, c.H, c.Mi);
        // The default of -1 makes a missing or non-numeric field fail the lower bound.
        const double got = o.value(QLatin1String(c.Field)).toDouble(-1.0);
        EXPECT_GE(got, expected - 1e-9) << c.Field;  // within that minute
        EXPECT_LT(got, expected + 1.0 / 1440.0) << c.Field;
    }
    // The queried instant lies between new moons 1250 and 1251.
    EXPECT_EQ(o.value(QLatin1String("lunation")).toInteger(), 1250);
    EXPECT_EQ(o.value(QLatin1String("nextLunation")).toInteger(), 1251);
    // Midnight UTC ends in .5 and is exactly representable, so an exact comparison is meaningful
    // here.
    EXPECT_EQ(o.value(QLatin1String("julianDate")).toDouble(), 2460324.5);
    // The default of true makes a missing field fail.
    EXPECT_FALSE(o.value(QLatin1String("blueMoon")).toBool(true));
    EXPECT_EQ(o.value(QLatin1String("fullMoonName")).toString(), QStringLiteral("Wolf Moon"));

    const QJsonObject texts = o.value(QLatin1String("texts")).toObject();
    EXPECT_EQ(texts.value(QLatin1String("valUTC")).toString(), QStringLiteral("00:00:00 15 January 2024"));
    // Berlin is one hour ahead of UTC in January.
    EXPECT_EQ(texts.value(QLatin1String("valLocal")).toString(), QStringLiteral("01:00:00 15 January 2024"));
    // The full-moon text is in UTC at minute precision, the same minute as the fullMoon case
    // above, even though the zone is Berlin.
    EXPECT_EQ(texts.value(QLatin1String("valFullMoon")).toString(),
              QStringLiteral("17:55 UTC 25 January 2024"));
    // Sixteen texts, the same number as the rows of the plain output.
    EXPECT_EQ(texts.size(), 16);
}

TEST(PanelCommandJson, ExactlyTheDocumentedFieldsWithTheirTypes) {
    const QJsonObject o = PanelJson(QStringLiteral("2024-01-15T12:00:00Z"));
    const QStringList numbers = {
        "julianDate", "moonAgeDays", "illuminatedFraction", "phaseAngle", "moonLongitude",
        "moonLatitude", "moonDistanceKm", "moonDiameterArcsec", "moonRightAscension",
        "moonDeclination", "sunLongitude", "sunLatitude", "sunDistanceAU", "sunDiameterArcsec",
        "sunRightAscension", "sunDeclination", "brightLimbAngle", "lastNewMoon", "firstQuarter",
        "fullMoon", "lastQuarter", "nextNewMoon"};
    const QStringList integers = {"phasePercent", "lunation", "nextLunation"};
    // Builds the expected key set: 22 numbers, 3 integers, and blueMoon, fullMoonName and texts,
    // 28 keys in all.
    QSet<QString> expected(numbers.begin(), numbers.end());
    for (const QString& k : integers) expected.insert(k);
    expected.insert(QStringLiteral("blueMoon"));
    expected.insert(QStringLiteral("fullMoonName"));
    expected.insert(QStringLiteral("texts"));
    const QStringList keys = o.keys();
    // Compared as sets, so only presence counts here. The order is checked in OneMemberPerLine.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), expected);

    // QJsonValue reports every JSON number as a double, integers included.
    for (const QString& k : numbers) EXPECT_TRUE(o.value(k).isDouble()) << k.toStdString();
    for (const QString& k : integers) {
        // The default of 0.5 is not its own floor, so a missing or non-numeric field fails.
        const double v = o.value(k).toDouble(0.5);
        EXPECT_EQ(v, std::floor(v)) << k.toStdString();
    }
    EXPECT_TRUE(o.value(QLatin1String("blueMoon")).isBool());
    // The percentage is the illuminated fraction rounded, and the fraction
    // belongs to the signed phase angle.
    const double fraction = o.value(QLatin1String("illuminatedFraction")).toDouble();
    // lrint rounds to the nearest integer, so a fraction of 0.234 must give 23.
    EXPECT_EQ(o.value(QLatin1String("phasePercent")).toInteger(), std::lrint(fraction * 100.0));
    const double angle = o.value(QLatin1String("phaseAngle")).toDouble();
    // The phase angle is in degrees. An angle of 0 gives 1 (full) and ±180 gives 0 (new), and cos
    // ignores the sign.
    EXPECT_NEAR(fraction, (1.0 + std::cos(angle * 3.141592653589793 / 180.0)) / 2.0, 1e-12);
    EXPECT_GT(angle, 0.0);  // waxing, four days after the new moon
    // Noon UTC is a whole Julian date: 2460324.5 + 0.5. A tolerance of zero makes this an exact
    // check.
    EXPECT_NEAR(o.value(QLatin1String("julianDate")).toDouble(), 2460325.0, 0.0);
}

// One member per line, indented two blanks, the texts' members four, in the
// order the fields are documented in: scripts read the lines as well.
TEST(PanelCommandJson, OneMemberPerLine) {
    const TRun run = RunKelvaron({QStringLiteral("--at"), QStringLiteral("2024-01-15T12:00:00Z"),
                                  QStringLiteral("--json")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Without SkipEmptyParts, the final newline leaves an empty last element, which is checked
    // below.
    const QStringList lines = run.Out.split(QLatin1Char('\n'));
    // Group 1 is the indent of two or four spaces and group 2 the key. A value is a number, a
    // boolean, a string without inner quotes, or "{" opening the texts object, with an optional
    // trailing comma. The pattern is static, so it is compiled once.
    static const QRegularExpression member(
        QString::fromLatin1(R"re(^(  |    )"([A-Za-z]+)": ([-+.\deE]+|true|false|"[^"]*"|\{)(,?)$)re"));
    QStringList keys;
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.first(), QStringLiteral("{"));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("}"));
    EXPECT_EQ(lines.last(), QString());
    // Skips the opening brace and stops before the closing brace and the empty last element.
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        if (lines[i] == QLatin1String("  }")) continue;  // the end of the texts, the last member
        const QRegularExpressionMatch m = member.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        // Only two-space members are top-level keys. The texts' four-space members must still
        // match the pattern but are not collected.
        if (m.captured(1).size() == 2) keys << m.captured(2);
    }
    // Same 28 keys as the set test, now in their required order, with texts last.
    EXPECT_EQ(keys, (QStringList{"julianDate", "moonAgeDays", "illuminatedFraction", "phasePercent", "phaseAngle",
                                 "moonLongitude", "moonLatitude", "moonDistanceKm", "moonDiameterArcsec",
                                 "moonRightAscension", "moonDeclination", "sunLongitude", "sunLatitude",
                                 "sunDistanceAU", "sunDiameterArcsec", "sunRightAscension", "sunDeclination",
                                 "brightLimbAngle", "lastNewMoon", "firstQuarter", "fullMoon", "lastQuarter",
                                 "nextNewMoon", "lunation", "nextLunation", "blueMoon", "fullMoonName", "texts"}));
}

// At noon on 20 August 2023, within lunation 1245, blueMoon is true and the full moon's name
// becomes "Blue Moon" rather than a month name.
TEST(PanelCommandJson, BlueMoonOfAugust2023) {
    const QJsonObject o = PanelJson(QStringLiteral("2023-08-20T12:00:00Z"));
    EXPECT_EQ(o.value(QLatin1String("lunation")).toInteger(), 1245);
    EXPECT_TRUE(o.value(QLatin1String("blueMoon")).toBool(false));
    EXPECT_EQ(o.value(QLatin1String("fullMoonName")).toString(), QStringLiteral("Blue Moon"));
}

TEST(PanelCommandPlain, OneLinePerRowInTheWindowsOrder) {
    const TRun run = RunKelvaron({QStringLiteral("--at"), QStringLiteral("2024-01-15T00:00:00Z")},
                                 QStringLiteral("Europe/Berlin"));
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // A successful run writes nothing to standard error.
    EXPECT_TRUE(run.Err.isEmpty());
    // Blank lines are dropped, so only rows are counted.
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The Julian date is written with thousands separators and five decimals. Captions ending in a
    // blank stand for rows whose value depends on the theories.
    const QStringList expected = {
        "Julian date: 2,460,324.50000",
        "Universal time: 00:00:00 15 January 2024",
        "Local time: 01:00:00 15 January 2024",
        "Age of the moon: ",
        "Moon phase: ",
        "Moon's distance: ",
        "Moon subtends: ",
        "Sun's distance: ",
        "Sun subtends: ",
        "Last new moon: 11:58 UTC 11 January 2024",
        "First quarter: 03:53 UTC 18 January 2024",
        "Full moon: 17:55 UTC 25 January 2024",
        "Last quarter: 23:19 UTC 2 February 2024",
        "Next new moon: 23:00 UTC 9 February 2024",
        "Last lunation: 1250",
        "Next lunation: 1251",
    };
    // ASSERT, not EXPECT, so the indexing below cannot run past the end.
    ASSERT_EQ(lines.size(), expected.size()) << run.Out.toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Rows whose value depends on the theories are checked for their caption.
        EXPECT_TRUE(lines[i].startsWith(expected[i])) << lines[i].toStdString();
        // Captions ending in a blank are checked as prefixes only; every other row must match
        // exactly.
        if (!expected[i].endsWith(QLatin1Char(' '))) {
            EXPECT_EQ(lines[i], expected[i]);
        }
    }
    // Row 4 is the moon phase, which ends with its scale legend.
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("% (0% = New, 100% = Full)")));
    // Row 6, the moon's angular size, ends with the degree sign U+00B0.
    EXPECT_TRUE(lines[6].endsWith(QString(QChar(0x00B0)))) << lines[6].toStdString();
}

// The local-time line takes the system's zone at the instant, whatever
// offset the instant was written with.
struct LocalCase {
    // Used only as the test name and as the printed parameter.
    const char* Name;
    // The zone the program is run in, which decides the local-time row.
    const char* Zone;
    // Passed verbatim to --at.
    const char* At;
    // Expected text after the "Universal time: " caption.
    const char* Universal;
    const char* Local;
};

// Lets googletest print a parameter by its name instead of dumping its bytes.
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.Name; }

class PanelCommandLocalTime : public testing::TestWithParam<LocalCase> {};

TEST_P(PanelCommandLocalTime, UsesTheZoneInForceAtTheInstant) {
    const LocalCase& c = GetParam();
    const TRun run = RunKelvaron({QStringLiteral("--at"), QLatin1String(c.At)}, QLatin1String(c.Zone));
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Rows 1 and 2 are indexed below.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], QStringLiteral("Universal time: ") + QLatin1String(c.Universal));
    EXPECT_EQ(lines[2], QStringLiteral("Local time: ") + QLatin1String(c.Local));
}

// New York, five hours behind in January, moves 03:00Z back to 22:00 the previous day. "+01:00" at
// 01:00 is 00:00Z. "-05:00" at 05:30:00.250 is 10:30:00.250Z, and the quarter second does not show
// in the output.
INSTANTIATE_TEST_SUITE_P(
    Zones, PanelCommandLocalTime,
    testing::Values(
        LocalCase{"BerlinWinter", "Europe/Berlin", "2024-01-15T00:00:00Z", "00:00:00 15 January 2024",
                  "01:00:00 15 January 2024"},
        LocalCase{"BerlinSummer", "Europe/Berlin", "2024-07-01T12:00:00Z", "12:00:00 1 July 2024",
                  "14:00:00 1 July 2024"},
        LocalCase{"NewYorkWinter", "America/New_York", "2024-01-15T03:00:00Z", "03:00:00 15 January 2024",
                  "22:00:00 14 January 2024"},
        LocalCase{"WrittenWithOffset", "UTC", "2024-01-15T01:00:00+01:00", "00:00:00 15 January 2024",
                  "00:00:00 15 January 2024"},
        LocalCase{"WrittenWithOtherZone", "Europe/Berlin", "2024-01-15T05:30:00.250-05:00",
                  "10:30:00 15 January 2024", "11:30:00 15 January 2024"}),
    [](const testing::TestParamInfo<LocalCase>& p) { return std::string(p.param.Name); });

struct BadCase {
    const char* Name;
    // The arguments after the panel subcommand.
    QStringList Args;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.Name; }

class PanelCommandBadInput : public testing::TestWithParam<BadCase> {};

// Standard output stays empty, and standard error holds exactly one newline, at its end, so the
// message is one non-blank line.
TEST_P(PanelCommandBadInput, OneLineOnStandardErrorAndExitCode2) {
    const TRun run = RunKelvaron(GetParam().Args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    EXPECT_FALSE(run.Err.trimmed().isEmpty());
    EXPECT_TRUE(run.Err.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(run.Err.count(QLatin1Char('\n')), 1) << run.Err.toStdString();
}

// Rejected inputs include an instant without a zone designator, a date with no time, impossible
// dates such as month 13, February 29 in the non-leap year 2023 and hour 24, free text, an empty
// value, --at with no value, an unknown option, and a stray positional argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PanelCommandBadInput,
    testing::Values(BadCase{"NoZone", {"--at", "2024-01-15T00:00:00"}},
                    BadCase{"DateOnly", {"--at", "2024-01-15"}},
                    BadCase{"Month13", {"--at", "2024-13-01T00:00:00Z"}},
                    BadCase{"February29In2023", {"--at", "2023-02-29T00:00:00Z"}},
                    BadCase{"Hour24", {"--at", "2024-01-15T24:00:00Z"}},
                    BadCase{"Words", {"--at", "tomorrow"}},
                    BadCase{"Empty", {"--at", ""}},
                    BadCase{"ValueMissing", {"--at"}},
                    BadCase{"UnknownOption", {"--bogus"}},
                    BadCase{"ExtraArgument", {"--json", "extra"}}),
    [](const testing::TestParamInfo<BadCase>& p) { return std::string(p.param.Name); });

// The first and the last new moon of the calendar's years 1 to 9999 bound the
// panel: outside them its lunation cannot be dated, and the instant is
// refused as input, naming the range.
TEST(PanelCommand, InstantsOutsideThePanelsRangeAreBadInput) {
    // The instants are the start of year 1, one second before the lower bound, one millisecond
    // after the upper bound, and the end of year 9999.
    for (const char* at : {"0001-01-01T00:00:00Z", "0001-01-11T13:57:59Z", "9999-12-02T13:35:00.001Z",
                           "9999-12-31T23:59:59Z"}) {
        const TRun run = RunKelvaron({QStringLiteral("--at"), QString::fromLatin1(at)});
        EXPECT_EQ(run.ExitCode, 2) << at;
        EXPECT_TRUE(run.Out.isEmpty()) << at;
        EXPECT_EQ(run.Err.count(QLatin1Char('\n')), 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("0001-01-11T13:58:00Z to 9999-12-02T13:35:00Z")))
            << run.Err.toStdString();
    }
    // Both bounds themselves are accepted and print the usual 16 rows.
    for (const char* at : {"0001-01-11T13:58:00Z", "9999-12-02T13:35:00Z"}) {
        const TRun run = RunKelvaron({QStringLiteral("--at"), QString::fromLatin1(at)});
        EXPECT_EQ(run.ExitCode, 0) << at << ": " << run.Err.toStdString();
        EXPECT_EQ(run.Out.count(QLatin1Char('\n')), 16) << at;
    }
}

// --at reads ISO 8601, whose calendar is the proleptic Gregorian one; the
// panel shows dates before the calendar change in the Julian calendar, five
// days earlier in the year 1000.
TEST(PanelCommand, EarlyInstantsAreReadGregorianAndShownJulian) {
    // 1000-01-01 in the proleptic Gregorian calendar is 27 December 999 in the Julian calendar,
    // and the year is printed with four digits.
    const TRun run = RunKelvaron({QStringLiteral("--at"), QStringLiteral("1000-01-01T00:00:00Z")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Universal time: 00:00:00 27 December 0999\n")))
        << run.Out.toStdString();
}

TEST(PanelCommand, WithoutAnInstantShowsTheCurrentMoment) {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const TRun run = RunKelvaron({QStringLiteral("--json")});
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The parse error is not checked here, because a broken document gives a Julian date of 0,
    // which fails the lower bound anyway.
    const QJsonObject o = QJsonDocument::fromJson(run.Out.toUtf8()).object();
    const double jd = o.value(QLatin1String("julianDate")).toDouble();
    // The run must fall between the two clock readings. The 1e-6 day of slack, about 86 ms,
    // absorbs rounding in the printed value.
    EXPECT_GE(jd, static_cast<double>(before) / 86400000.0 + 2440587.5 - 1e-6);
    EXPECT_LE(jd, static_cast<double>(after) / 86400000.0 + 2440587.5 + 1e-6);
}

TEST(PanelCommand, OutputThatCannotBeWrittenFailsWithExitCode1) {
    // /dev/full rejects every write because the device has no space, so the program's output write
    // must fail.
    if (!QFile::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    // Runs once for plain output and once for JSON, since both must report the failed write.
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--json")}}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QProcess is used directly to redirect standard output, so the zone must be set here
        // instead of through the runner.
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(KELVARON_EXECUTABLE),
                      QStringList{QStringLiteral("panel"), QStringLiteral("--at"),
                                  QStringLiteral("2024-01-15T00:00:00Z")} +
                          extra);
        // waitForFinished takes milliseconds, so this allows up to a minute.
        ASSERT_TRUE(process.waitForFinished(60000));
        // The program must exit by itself rather than crash on the failed write.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << extra.join(' ').toStdString();
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The message names the subcommand and the failure on one line.
        EXPECT_TRUE(err.startsWith(QStringLiteral("kelvaron panel: cannot write"))) << err.toStdString();
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    }
}

struct HelpCase {
    const char* Name;
    // Passed as the only argument.
    const char* Flag;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.Name; }

class PanelCommandHelp : public testing::TestWithParam<HelpCase> {};

// Every spelling the help lists answers with the help, not with a panel.
TEST_P(PanelCommandHelp, ExitsWithZero) {
    const TRun run = RunKelvaron({QLatin1String(GetParam().Flag)});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Usage: kelvaron panel "))) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("--at")));
    EXPECT_TRUE(run.Out.contains(QStringLiteral("--json")));
    // No panel rows may follow the help text.
    EXPECT_FALSE(run.Out.contains(QStringLiteral("Julian date:"))) << run.Out.toStdString();
}

// Three spellings are run: --help, -h and --help-all.
INSTANTIATE_TEST_SUITE_P(Spellings, PanelCommandHelp,
                         testing::Values(HelpCase{"Help", "--help"}, HelpCase{"H", "-h"},
                                         HelpCase{"HelpAll", "--help-all"}),
                         [](const testing::TestParamInfo<HelpCase>& p) { return std::string(p.param.Name); });

}  // namespace
