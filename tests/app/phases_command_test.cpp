// `kelvaron phases`: the built program run in UTC with the C locale. The
// instants are checked against the panel of the same program for the same
// lunations, against published phase times, and the blue moons against this
// test's own reading of the calendar months.
#include <gtest/gtest.h>

#include "run_kelvaron.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <optional>
#include <ostream>
#include <string>

namespace {

using kelvaron::test::RunKelvaron;
using kelvaron::test::TRun;

// Each run below is `kelvaron phases` followed by the given options, so a test passes only what
// comes after the subcommand.
TRun RunPhases(const QStringList& args) { return RunKelvaron(QStringList{QStringLiteral("phases")} + args); }

// Failures are recorded without stopping the caller. A parse failure shows the first 200
// characters of output. QJsonDocument::array() gives an empty array for a document that is not an
// array, so the caller's size checks then fail rather than reading garbage.
QJsonArray PhasesJson(const QString& from, const QString& to) {
    const TRun run = RunPhases({"--from", from, "--to", to, "--json"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.Out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.Out.left(200).toStdString();
    EXPECT_TRUE(doc.isArray());
    return doc.array();
}

// SkipEmptyParts drops the empty piece after the final line feed, so each element is one phase
// line whose fields are separated by tabs.
QStringList PlainLines(const QString& from, const QString& to) {
    const TRun run = RunPhases({"--from", from, "--to", to});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    return run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A missing or malformed "utc" member gives an invalid QDateTime, which ExpectOrderedCycle
// catches. A trailing Z parses with the UTC time spec, so dates and formatted times taken from the
// result are in UTC.
QDateTime Utc(const QJsonObject& o) {
    return QDateTime::fromString(o.value(QLatin1String("utc")).toString(), Qt::ISODateWithMs);
}

// Milliseconds since the Unix epoch are turned into days and added to the epoch's Julian date. For
// example, 2000-01-01T12:00Z is 10957.5 days after the epoch, giving 2451545.0.
double JulianDate(const QDateTime& t) {
    return static_cast<double>(t.toMSecsSinceEpoch()) / 86400000.0 + 2440587.5;
}

// The order matters: indexOf gives 0 to 3, the modulo in ExpectOrderedCycle wraps lastQuarter (3)
// to new (0), and index 0 marks the entry that starts a new lunation.
const QStringList PhaseCycle = {"new", "firstQuarter", "full", "lastQuarter"};

// The traditional names by calendar month, January first.
const QStringList MonthNames = {"Wolf Moon",    "Snow Moon",     "Worm Moon",    "Pink Moon",
                                "Flower Moon",  "Strawberry Moon", "Buck Moon",  "Sturgeon Moon",
                                "Harvest Moon", "Hunter Moon",   "Beaver Moon",  "Cold Moon"};

// Every entry follows the one before it in time and in the cycle of phases,
// its utc and julianDate name the same instant, and the lunation number
// grows by one at each new moon.
void ExpectOrderedCycle(const QJsonArray& phases) {
    // The first entry is checked only on its own. Every later entry is also compared with the one
    // before it.
    for (qsizetype i = 0; i < phases.size(); ++i) {
        const QJsonObject o = phases[i].toObject();
        const QDateTime utc = Utc(o);
        ASSERT_TRUE(utc.isValid()) << i;
        EXPECT_EQ(utc.timeSpec(), Qt::UTC) << i;
        // 1e-8 days is about 0.86 ms, so the two members must agree within the millisecond that
        // the utc text keeps.
        EXPECT_NEAR(o.value(QLatin1String("julianDate")).toDouble(), JulianDate(utc), 1e-8) << i;
        if (i == 0) continue;
        const QJsonObject p = phases[i - 1].toObject();
        EXPECT_LT(p.value(QLatin1String("julianDate")).toDouble(), o.value(QLatin1String("julianDate")).toDouble())
            << i;
        const qsizetype previousKind = PhaseCycle.indexOf(p.value(QLatin1String("phase")).toString());
        const qsizetype kind = PhaseCycle.indexOf(o.value(QLatin1String("phase")).toString());
        ASSERT_GE(kind, 0) << i;
        EXPECT_EQ(kind, (previousKind + 1) % 4) << i;
        // Only a new moon advances the lunation. For example, the last quarter of 1249 followed by
        // a new moon must carry 1250, while each quarter and full moon repeats its predecessor's
        // number.
        const qint64 step = kind == 0 ? 1 : 0;
        EXPECT_EQ(o.value(QLatin1String("lunation")).toInteger(),
                  p.value(QLatin1String("lunation")).toInteger() + step)
            << i;
    }
}

TEST(PhasesCommand, The13FullMoonsOf2023WithTheBlueMoonOfAugust31) {
    const QJsonArray phases = PhasesJson(QStringLiteral("2023-01-01T00:00:00Z"), QStringLiteral("2024-01-01T00:00:00Z"));
    ExpectOrderedCycle(phases);
    const QStringList expectedNames = {"Wolf Moon",  "Snow Moon",   "Worm Moon",     "Pink Moon", "Flower Moon",
                                       "Strawberry Moon", "Buck Moon", "Sturgeon Moon", "Blue Moon",
                                       "Harvest Moon", "Hunter Moon", "Beaver Moon", "Cold Moon"};
    QStringList names;
    QStringList blue;
    // The counter advances after each full moon, so the 13 full moons of 2023 must carry 1237
    // through 1249 with no gap or repeat.
    qint64 lunation = 1237;  // the full moon of 2023-01-06 lies in lunation 1237
    for (const QJsonValue& v : phases) {
        const QJsonObject o = v.toObject();
        if (o.value(QLatin1String("phase")).toString() != QLatin1String("full")) continue;
        names << o.value(QLatin1String("fullMoonName")).toString();
        // Utc returns a UTC date-time, so this text is the UTC minute of the blue moon, not local
        // time.
        if (o.value(QLatin1String("blueMoon")).toBool()) blue << Utc(o).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        EXPECT_EQ(o.value(QLatin1String("lunation")).toInteger(), lunation++);
    }
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(blue, QStringList{QStringLiteral("2023-08-31 01:36")});
}

// For every lunation begun in 2023, the panel one day after its new moon
// shows the same instants, lunation, blue-moon mark and full-moon name.
TEST(PhasesCommand, InstantsAreThePanelsForTheSameLunations) {
    // Up to the last quarter of the lunation begun on 2023-12-12.
    const QString from = QStringLiteral("2023-01-01T00:00:00Z");
    // The range ends after the last quarter of the December lunation but before the new moon of 11
    // January, so that last lunation has no following new moon in the listing.
    const QString to = QStringLiteral("2024-01-10T00:00:00Z");
    const QJsonArray phases = PhasesJson(from, to);
    const QStringList lines = PlainLines(from, to);
    // Index i must name the same phase in both outputs, since plain line fields are compared with
    // JSON entries by position.
    ASSERT_EQ(lines.size(), phases.size());

    // Each entry pairs a panel member holding a Julian date with the panel's text member for the
    // same phase. The array follows the order of PhaseCycle, so k indexes both it and the four
    // entries of one lunation.
    struct TPanelField {
        const char* Number;
        const char* Text;
    };
    const TPanelField fields[] = {{"lastNewMoon", "valNewMoon"},
                                  {"firstQuarter", "valFirstQuart"},
                                  {"fullMoon", "valFullMoon"},
                                  {"lastQuarter", "valLastQuart"}};
    int lunationsCompared = 0;
    // Starting only at a new moon with three more entries after it skips the phases of January
    // 2023 whose new moon lies before the range. For the same reason, a lunation cut short at the
    // end would be skipped.
    for (qsizetype i = 0; i + 3 < phases.size(); ++i) {
        const QJsonObject newMoon = phases[i].toObject();
        if (newMoon.value(QLatin1String("phase")).toString() != QLatin1String("new")) continue;
        // Asking the panel one day after the new moon makes this new moon its last one, and the
        // lunation's other three phases its upcoming ones.
        const QString at = Utc(newMoon).addDays(1).toString(Qt::ISODateWithMs);
        const TRun run = RunKelvaron({"panel", "--at", at, "--json"});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        // The output is parsed without an error check. A bad output yields an empty object, and
        // the comparisons below then fail.
        const QJsonObject panel = QJsonDocument::fromJson(run.Out.toUtf8()).object();
        const QJsonObject texts = panel.value(QLatin1String("texts")).toObject();
        for (int k = 0; k < 4; ++k) {
            const QJsonObject phase = phases[i + k].toObject();
            // The first field of a plain line is the formatted instant, which must equal the
            // panel's text for the same phase.
            const QStringList fieldsOfLine = lines[i + k].split(QLatin1Char('\t'));
            SCOPED_TRACE(lines[i + k].toStdString());
            // 1e-6 days is about 86 ms.
            EXPECT_NEAR(phase.value(QLatin1String("julianDate")).toDouble(),
                        panel.value(QLatin1String(fields[k].Number)).toDouble(), 1e-6);
            EXPECT_EQ(fieldsOfLine.value(0), texts.value(QLatin1String(fields[k].Text)).toString());
            EXPECT_EQ(phase.value(QLatin1String("lunation")).toInteger(),
                      panel.value(QLatin1String("lunation")).toInteger());
        }
        // Two entries after the new moon, by the phase order, is the lunation's full moon. That
        // entry is the only one whose blue-moon mark and name are compared.
        const QJsonObject full = phases[i + 2].toObject();
        EXPECT_EQ(full.value(QLatin1String("blueMoon")).toBool(), panel.value(QLatin1String("blueMoon")).toBool());
        EXPECT_EQ(full.value(QLatin1String("fullMoonName")).toString(),
                  panel.value(QLatin1String("fullMoonName")).toString());
        // The lunation begun on 2023-12-12 has no following new moon listed, so nextNewMoon is
        // checked only where that new moon is in the range.
        if (i + 4 < phases.size()) {
            EXPECT_NEAR(phases[i + 4].toObject().value(QLatin1String("julianDate")).toDouble(),
                        panel.value(QLatin1String("nextNewMoon")).toDouble(), 1e-6);
        }
        ++lunationsCompared;
    }
    // The new moons of 2023 fall from 21 January to 12 December, one lunation each: twelve.
    EXPECT_EQ(lunationsCompared, 12);
}

// Two centuries: a full moon is marked blue exactly when it follows another
// full moon in the same calendar month (UTC), and every other full moon
// bears the traditional name of its month.
TEST(PhasesCommand, BlueMoonsFrom1900To2100AreTheSecondFullMoonsOfTheirMonths) {
    // 200 years hold about 2473 lunations, roughly 9890 phases.
    const QJsonArray phases = PhasesJson(QStringLiteral("1900-01-01T00:00:00Z"), QStringLiteral("2100-01-01T00:00:00Z"));
    ASSERT_GT(phases.size(), 9800);
    ExpectOrderedCycle(phases);
    // The end of the range is 2100-01-01T00:00Z, and nothing at or after it may be listed.
    EXPECT_EQ(phases.first().toObject().value(QLatin1String("utc")).toString().left(4), QStringLiteral("1900"));
    EXPECT_EQ(phases.last().toObject().value(QLatin1String("utc")).toString().left(4), QStringLiteral("2099"));

    // This holds the UTC date of the preceding full moon and stays empty until the first one is
    // seen.
    std::optional<QDate> previousFull;
    int fullMoons = 0;
    int blueMoons = 0;
    for (const QJsonValue& v : phases) {
        const QJsonObject o = v.toObject();
        const bool isFull = o.value(QLatin1String("phase")).toString() == QLatin1String("full");
        const bool markedBlue = o.value(QLatin1String("blueMoon")).toBool();
        if (!isFull) {
            EXPECT_FALSE(markedBlue);
            // A non-full phase must carry JSON null, not merely an empty string.
            EXPECT_TRUE(o.value(QLatin1String("fullMoonName")).isNull());
            continue;
        }
        const QDate date = Utc(o).date();
        // Full moons lie more than 29 days apart: one before the 30th has no
        // predecessor in its month, which settles the first of the range.
        if (!previousFull) {
            ASSERT_LT(date.day(), 30);
        }
        // Year and month must both match. For example, 2023-08-01 followed by 2023-08-31 is a
        // second full moon, while 31 December and 1 January are not.
        const bool secondInMonth = previousFull && previousFull->year() == date.year() &&
                                   previousFull->month() == date.month();
        EXPECT_EQ(markedBlue, secondInMonth) << o.value(QLatin1String("utc")).toString().toStdString();
        // QDate months run from 1 to 12, hence the offset into MonthNames.
        EXPECT_EQ(o.value(QLatin1String("fullMoonName")).toString(),
                  secondInMonth ? QStringLiteral("Blue Moon") : MonthNames[date.month() - 1])
            << o.value(QLatin1String("utc")).toString().toStdString();
        previousFull = date;
        ++fullMoons;
        blueMoons += markedBlue ? 1 : 0;
    }
    // At one full moon per lunation, two centuries give about 2473.
    EXPECT_GT(fullMoons, 2450);
    EXPECT_GT(blueMoons, 50);  // about one in 33 lunations
}

TEST(PhasesCommand, PlainLinesOfOneLunation) {
    // January 2024 as the panel shows it: the published UT instants (11:57,
    // 03:52, 17:54, 23:18, 22:59) a minute later, the panel's instants
    // being dynamical time, 69 s ahead of UT.
    const QStringList lines = PlainLines(QStringLiteral("2024-01-11T00:00:00Z"), QStringLiteral("2024-02-10T00:00:00Z"));
    const QStringList expected = {
        "11:58 UTC 11 January 2024\tNew moon\t1250",
        "03:53 UTC 18 January 2024\tFirst quarter\t1250",
        "17:55 UTC 25 January 2024\tFull moon\t1250\tWolf Moon",
        "23:19 UTC 2 February 2024\tLast quarter\t1250",
        "23:00 UTC 9 February 2024\tNew moon\t1251",
    };
    // The comparison is exact: time, phase label, lunation and, for the full moon only, its name,
    // all separated by tabs.
    EXPECT_EQ(lines, expected);
}

TEST(PhasesCommand, APhaseWhoseNewMoonLiesBeforeTheRangeKeepsItsLunation) {
    // The +01:00 offset makes the start 23:00Z on 19 January, after the first quarter of the 18th.
    // Only the full moon is left, and it still carries lunation 1250 from a new moon outside the
    // range.
    const QStringList lines = PlainLines(QStringLiteral("2024-01-20T00:00:00+01:00"), QStringLiteral("2024-01-26T00:00:00Z"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("17:55 UTC 25 January 2024\tFull moon\t1250\tWolf Moon")});
}

TEST(PhasesCommand, JsonHasExactlyTheDocumentedMembers) {
    const QJsonArray phases = PhasesJson(QStringLiteral("2024-01-11T00:00:00Z"), QStringLiteral("2024-02-10T00:00:00Z"));
    // Between the new moons of 11 January and 9 February there are exactly five phases, so index 2
    // is the full moon.
    ASSERT_EQ(phases.size(), 5);
    const QSet<QString> members = {"phase", "julianDate", "utc", "lunation", "blueMoon", "fullMoonName"};
    for (const QJsonValue& v : phases) {
        const QJsonObject o = v.toObject();
        const QStringList keys = o.keys();
        // Comparing as sets ignores member order but fails on any member that is missing or extra.
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), members);
        EXPECT_TRUE(o.value(QLatin1String("julianDate")).isDouble());
        // JSON numbers are doubles in QJsonValue, so an integer lunation also reports isDouble.
        EXPECT_TRUE(o.value(QLatin1String("lunation")).isDouble());
        EXPECT_TRUE(o.value(QLatin1String("blueMoon")).isBool());
        EXPECT_TRUE(o.value(QLatin1String("utc")).toString().endsWith(QLatin1Char('Z')));
    }
    const QJsonObject full = phases[2].toObject();
    EXPECT_EQ(full.value(QLatin1String("phase")).toString(), QStringLiteral("full"));
    EXPECT_EQ(full.value(QLatin1String("fullMoonName")).toString(), QStringLiteral("Wolf Moon"));
    // The default of true makes a missing or non-boolean member fail this check.
    EXPECT_FALSE(full.value(QLatin1String("blueMoon")).toBool(true));
    EXPECT_EQ(Utc(full).toString(QStringLiteral("yyyy-MM-dd hh:mm")), QStringLiteral("2024-01-25 17:55"));
}

// Scripts read the array line by line: "[", one object per line indented by
// two blanks, members in this order with ": " and ", ", then "]".
TEST(PhasesCommand, JsonHasOneObjectPerLine) {
    const TRun run = RunPhases({"--from", "2023-08-01T00:00:00Z", "--to", "2023-09-01T00:00:00Z", "--json"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QStringList lines = run.Out.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.first(), QStringLiteral("["));
    // The split keeps the empty piece after the final line feed, so the closing bracket is second
    // to last.
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("]"));
    EXPECT_EQ(lines.last(), QString());  // the text ends with a line feed
    // Group 4 is the optional trailing comma. Groups 1 to 3 are the phase, the blue-moon flag and
    // the name.
    static const QRegularExpression element(QString::fromLatin1(
        R"re(^  \{"phase": "(new|firstQuarter|full|lastQuarter)", "julianDate": \d+\.\d+, )re"
        R"re("utc": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", "lunation": \d+, )re"
        R"re("blueMoon": (true|false), "fullMoonName": (null|"[A-Za-z ]+")\}(,?)$)re"));
    // Element lines run from after "[" up to before "]" and the empty last piece.
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        const QRegularExpressionMatch m = element.match(lines[i]);
        EXPECT_TRUE(m.hasMatch()) << lines[i].toStdString();
        // Every element except the last must end with a comma, and the last must not.
        EXPECT_EQ(m.captured(4).isEmpty(), i + 3 == lines.size()) << lines[i].toStdString();
    }
}

TEST(PhasesCommand, AnEmptyRangeIsAnEmptyArray) {
    // Equal ends select no instant. trimmed() allows a trailing line feed after "[]".
    const TRun run = RunPhases({"--from", "2024-01-12T00:00:00Z", "--to", "2024-01-12T00:00:00Z", "--json"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out.trimmed(), QStringLiteral("[]"));
}

TEST(PhasesCommand, WithoutToTheRangeIsOneYear) {
    const TRun given = RunPhases({"--from", "2023-03-15T12:00:00Z", "--to", "2024-03-15T12:00:00Z"});
    const TRun implied = RunPhases({"--from", "2023-03-15T12:00:00Z"});
    ASSERT_EQ(implied.ExitCode, 0) << implied.Err.toStdString();
    EXPECT_FALSE(implied.Out.isEmpty());
    // Plain output is compared byte for byte, so the implied end must select exactly the same
    // phases as the explicit one.
    EXPECT_EQ(implied.Out, given.Out);
}

TEST(PhasesCommand, WithoutFromTheRangeStartsNow) {
    // The current time is read on both sides of the run, so whatever "now" the program used lies
    // between these two values.
    const double before = JulianDate(QDateTime::currentDateTimeUtc());
    const TRun run = RunPhases({"--json"});
    const double after = JulianDate(QDateTime::currentDateTimeUtc());
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QJsonArray phases = QJsonDocument::fromJson(run.Out.toUtf8()).array();
    // Twelve whole lunations of four phases fit in any year.
    ASSERT_GE(phases.size(), 48);
    const double first = phases.first().toObject().value(QLatin1String("julianDate")).toDouble();
    const double last = phases.last().toObject().value(QLatin1String("julianDate")).toDouble();
    EXPECT_GE(first, before - 1e-6);
    EXPECT_LE(first, after + 8.0);  // no quarter of a lunation is longer
    EXPECT_LT(last, after + 366.0);
    // The last phase lies within a year of the start and at most about eight days short of its
    // end.
    EXPECT_GT(last, before + 357.0);
}

// Name becomes the test's suffix through the lambda at the instantiation, so it must be unique and
// a valid identifier.
struct TBadCase {
    const char* Name;
    QStringList Args;
};

// Without this, gtest would print the case's raw bytes in failure messages instead of its name.
void PrintTo(const TBadCase& c, std::ostream* os) { *os << c.Name; }

class PhasesCommandBadInput : public testing::TestWithParam<TBadCase> {};

// Every rejected argument list must produce exit code 2, no standard output, and exactly one line
// on standard error with the command's prefix.
TEST_P(PhasesCommandBadInput, OneLineOnStandardErrorAndExitCode2) {
    const TRun run = RunPhases(GetParam().Args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.startsWith(QLatin1String("kelvaron phases: "))) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(run.Err.count(QLatin1Char('\n')), 1) << run.Err.toStdString();
}

// The cases cover: a reversed range (also against a default start of now), spans just over the
// 200-year limit, an instant without a zone, an unparsable date, a missing option value, another
// command's option and a stray argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PhasesCommandBadInput,
    testing::Values(
        TBadCase{"Reversed", {"--from", "2024-01-01T00:00:00Z", "--to", "2023-12-31T23:59:59.999Z"}},
        TBadCase{"ReversedFromNow", {"--to", "1990-01-01T00:00:00Z"}},
        TBadCase{"OneMillisecondOver200Years", {"--from", "1900-01-01T00:00:00Z", "--to", "2100-01-01T00:00:00.001Z"}},
        TBadCase{"OverLongFromLeapDay", {"--from", "2024-02-29T00:00:00Z", "--to", "2224-03-01T00:00:00Z"}},
        TBadCase{"FiveCenturies", {"--from", "1600-01-01T00:00:00Z", "--to", "2100-01-01T00:00:00Z", "--json"}},
        TBadCase{"FromWithoutZone", {"--from", "2024-01-01T00:00:00"}},
        TBadCase{"ToNotADate", {"--to", "next year"}},
        TBadCase{"FromMissingValue", {"--from"}},
        TBadCase{"UnknownOption", {"--at", "2024-01-01T00:00:00Z"}},
        TBadCase{"ExtraArgument", {"--json", "2024"}}),
    [](const testing::TestParamInfo<TBadCase>& p) { return std::string(p.param.Name); });

TEST(PhasesCommand, OutputThatCannotBeWrittenFailsWithExitCode1) {
    // Writes to /dev/full fail for lack of space, so the program's output cannot be written.
    // Without that device the test is skipped.
    if (!QFile::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    // Both output forms must report the failed write.
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--json")}}) {
        QProcess process;
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        // The process is started directly so that its standard output can be sent to the file.
        // Exit code 1 here is distinct from the 2 that bad arguments give.
        process.start(QStringLiteral(KELVARON_EXECUTABLE),
                      QStringList{"phases", "--from", "2023-01-01T00:00:00Z"} + extra);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << extra.join(' ').toStdString();
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(err.startsWith(QStringLiteral("kelvaron phases: cannot write"))) << err.toStdString();
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    }
}

TEST(PhasesCommand, HelpNamesTheOptions) {
    const TRun run = RunPhases({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Usage: kelvaron phases "))) << run.Out.toStdString();
    // Each option accepted by the command must appear somewhere in the help text.
    for (const char* option : {"--from", "--to", "--json"}) EXPECT_TRUE(run.Out.contains(QLatin1String(option)));
}

}  // namespace
