// `kelvaron phases --ut`: the phases in Universal Time, the built program run
// in UTC with the C locale, against published times, against its own
// dynamical-time listing and against the calendar months of its instants.
#include <gtest/gtest.h>

#include "run_kelvaron.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace {

using kelvaron::test::RunKelvaron;
using kelvaron::test::TRun;

QJsonArray PhasesJson(const QStringList& args) {
    const TRun run = RunKelvaron(QStringList{QStringLiteral("phases")} + args + QStringList{"--json"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.Out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.Out.left(200).toStdString();
    return doc.array();
}

qint64 UtcMs(const QJsonObject& o) {
    return QDateTime::fromString(o.value(QLatin1String("utc")).toString(), Qt::ISODateWithMs)
        .toMSecsSinceEpoch();
}

struct TPublished {
    const char* Phase;
    int Y, Mo, D, H, Mi;
};

// U.S. Naval Observatory, Astronomical Applications Department, "Phases of
// the Moon", times in UT rounded to the nearest minute. A computed instant
// may lie up to 30 s from the published minute by that rounding, and up to
// 17.4 s more by the phase series' own error (Meeus, Astronomical
// Algorithms, 2nd ed., chapter 49): 47 s. Without ΔT the instants run 64 s
// (2000) and 69 s (2024) late. In 2024 the expression for ΔT runs about
// 4.7 s above the observed value, which this margin covers.
TEST(PhasesUt, PublishedUniversalTimes) {
    const TPublished published[] = {
        {"new", 2000, 1, 6, 18, 14},          {"firstQuarter", 2000, 1, 14, 13, 34},
        {"full", 2000, 1, 21, 4, 40},         {"lastQuarter", 2000, 1, 28, 7, 57},
        {"new", 2000, 2, 5, 13, 3},           {"new", 2024, 1, 11, 11, 57},
        {"firstQuarter", 2024, 1, 18, 3, 52}, {"full", 2024, 1, 25, 17, 54},
        {"lastQuarter", 2024, 2, 2, 23, 18},  {"new", 2024, 2, 9, 22, 59},
    };
    for (const char* year : {"2000", "2024"}) {
        const QJsonArray phases = PhasesJson({"--ut", "--from", QString::fromLatin1(year) + "-01-05T00:00:00Z",
                                              "--to", QString::fromLatin1(year) + "-02-10T00:00:00Z"});
        ASSERT_EQ(phases.size(), 5) << year;
        int compared = 0;
        for (const TPublished& p : published) {
            if (p.Y != QByteArray(year).toInt()) continue;
            const QJsonObject o = phases[compared++].toObject();
            const QDateTime expected(QDate(p.Y, p.Mo, p.D), QTime(p.H, p.Mi), QTimeZone::utc());
            SCOPED_TRACE(expected.toString(Qt::ISODate).toStdString());
            EXPECT_EQ(o.value(QLatin1String("phase")).toString(), QLatin1String(p.Phase));
            EXPECT_LE(std::abs(UtcMs(o) - expected.toMSecsSinceEpoch()), 47000)
                << o.value(QLatin1String("utc")).toString().toStdString();
        }
    }
}

// --ut moves each instant of the default listing back by its own ΔT, which
// is the published one of that era; nothing else changes in modern times.
TEST(PhasesUt, EachInstantIsTheDynamicalOneLessItsDeltaT) {
    struct TEra {
        const char* From;
        const char* To;
        double DeltaT;     // the published table's value for the era, seconds
        double Tolerance;  // its change over the range and the fit's residue
    };
    const TEra eras[] = {
        {"2000-01-01T00:00:00Z", "2000-03-01T00:00:00Z", 63.8, 0.3},
        {"0500-02-01T00:00:00Z", "0500-04-01T00:00:00Z", 5710.0, 15.0},
    };
    for (const TEra& era : eras) {
        SCOPED_TRACE(era.From);
        // The dynamical listing reaches a little further on both sides, so
        // that it holds every phase the UT listing has.
        const QDateTime from = QDateTime::fromString(QLatin1String(era.From), Qt::ISODate);
        const QDateTime to = QDateTime::fromString(QLatin1String(era.To), Qt::ISODate);
        const QJsonArray dynamical = PhasesJson({"--from", from.toString(Qt::ISODate), "--to",
                                                 to.addSecs(3 * 3600).toString(Qt::ISODate)});
        const QJsonArray universal = PhasesJson({"--ut", "--from", era.From, "--to", era.To});
        ASSERT_GE(universal.size(), 7);
        qsizetype j = 0;
        for (const QJsonValue& v : universal) {
            const QJsonObject ut = v.toObject();
            const double deltaT = ut.value(QLatin1String("deltaT")).toDouble(-1e9);
            EXPECT_NEAR(deltaT, era.DeltaT, era.Tolerance);
            // The same phase in the dynamical listing: the first one after
            // the UT instant, since ΔT is positive in these eras.
            while (j < dynamical.size() && UtcMs(dynamical[j].toObject()) < UtcMs(ut)) ++j;
            ASSERT_LT(j, dynamical.size());
            const QJsonObject tt = dynamical[j].toObject();
            EXPECT_EQ(ut.value(QLatin1String("phase")), tt.value(QLatin1String("phase")));
            EXPECT_EQ(ut.value(QLatin1String("lunation")), tt.value(QLatin1String("lunation")));
            EXPECT_NEAR(static_cast<double>(UtcMs(tt) - UtcMs(ut)), deltaT * 1000.0, 1.0);
            EXPECT_NEAR((tt.value(QLatin1String("julianDate")).toDouble() -
                         ut.value(QLatin1String("julianDate")).toDouble()) * 86400.0,
                        deltaT, 1e-3);
            const QStringList keys = ut.keys();
            EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
                      (QSet<QString>{"phase", "julianDate", "utc", "deltaT", "lunation", "blueMoon",
                                     "fullMoonName"}));
            EXPECT_FALSE(tt.contains(QLatin1String("deltaT")));
        }
    }
}

// The range holds the phases whose UT instant lies in it: in the year 500,
// where ΔT is over an hour and a half, a phase half an hour after --from in
// dynamical time lies before it in UT, and one half an hour after --to in
// dynamical time lies inside it.
TEST(PhasesUt, TheRangeIsReadInUniversalTime) {
    const QJsonArray dynamical = PhasesJson({"--from", "0500-02-01T00:00:00Z", "--to", "0500-04-01T00:00:00Z"});
    ASSERT_GE(dynamical.size(), 6);
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(UtcMs(dynamical[1].toObject()), QTimeZone::utc());
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(UtcMs(dynamical[4].toObject()), QTimeZone::utc());
    const QString from = first.addSecs(-1800).toString(Qt::ISODateWithMs);
    const QString to = last.addSecs(-1800).toString(Qt::ISODateWithMs);

    const QJsonArray plain = PhasesJson({"--from", from, "--to", to});
    const QJsonArray universal = PhasesJson({"--ut", "--from", from, "--to", to});
    ASSERT_EQ(plain.size(), 3);  // phases 1, 2 and 3
    ASSERT_EQ(universal.size(), 3);  // phases 2, 3 and 4
    EXPECT_EQ(universal[0].toObject().value(QLatin1String("phase")),
              dynamical[2].toObject().value(QLatin1String("phase")));
    EXPECT_EQ(universal[2].toObject().value(QLatin1String("phase")),
              dynamical[4].toObject().value(QLatin1String("phase")));
    const qint64 fromMs = QDateTime::fromString(from, Qt::ISODateWithMs).toMSecsSinceEpoch();
    const qint64 toMs = QDateTime::fromString(to, Qt::ISODateWithMs).toMSecsSinceEpoch();
    for (const QJsonValue& v : universal) {
        EXPECT_GE(UtcMs(v.toObject()), fromMs);
        EXPECT_LT(UtcMs(v.toObject()), toMs);
    }
}

// The plain lines of `kelvaron phases ARGS`, and the JSON of the same run.
struct TListing {
    QStringList Lines;
    QJsonArray Json;
};

TListing Listing(const QStringList& args) {
    const TRun run = RunKelvaron(QStringList{QStringLiteral("phases")} + args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    TListing listing;
    listing.Lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listing.Json = PhasesJson(args);
    return listing;
}

// "hh:mm UTC d MMMM yyyy" of a JSON instant (the Gregorian calendar: for
// instants after 1582) moved to a whole minute: to the nearest one, 30 s and
// more going up, or cut.
QString MinuteText(const QJsonObject& o, bool nearest) {
    qint64 ms = UtcMs(o);
    const qint64 minute = 60000;
    ms = (nearest ? ms + minute / 2 : ms);
    ms -= ((ms % minute) + minute) % minute;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
        .toString(QStringLiteral("hh:mm 'UTC' d MMMM yyyy"));
}

// With --ut the lines show each instant rounded to the nearest minute, as
// almanacs print phase times; the JSON keeps the milliseconds. Without --ut
// the lines keep the panel's cut. Two centuries, some 9900 phases, half of
// which round up.
TEST(PhasesUt, TheLinesRoundToTheNearestMinute) {
    const QStringList range = {"--from", "1900-01-01T00:00:00Z", "--to", "2100-01-01T00:00:00Z"};
    for (const bool universal : {true, false}) {
        SCOPED_TRACE(universal ? "--ut" : "dynamical");
        const TListing listing = Listing((universal ? QStringList{"--ut"} : QStringList{}) + range);
        ASSERT_GT(listing.Lines.size(), 9800);
        ASSERT_EQ(listing.Lines.size(), listing.Json.size());
        int roundedUp = 0;
        for (qsizetype i = 0; i < listing.Lines.size(); ++i) {
            const QJsonObject o = listing.Json[i].toObject();
            const QString shown = listing.Lines[i].section(QLatin1Char('\t'), 0, 0);
            ASSERT_EQ(shown.toStdString(), MinuteText(o, universal).toStdString())
                << o.value(QLatin1String("utc")).toString().toStdString();
            roundedUp += MinuteText(o, true) != MinuteText(o, false) ? 1 : 0;
        }
        EXPECT_GT(roundedUp, 4000);
    }
}

// U.S. Naval Observatory's minutes (the sample of PublishedUniversalTimes)
// in the lines: the full moon of 25 January 2024, at 17:53:56 UT here, is
// the almanac's 17:54. The first quarter of 18 January 2024 comes out at
// 03:52:33 and shows as 03:53, a minute after the almanac's 03:52: the
// phase series and the extrapolated ΔT are a few seconds off.
TEST(PhasesUt, TheLinesShowThePublishedMinutes) {
    const TRun run = RunKelvaron({"phases", "--ut", "--from", "2024-01-05T00:00:00Z", "--to",
                                  "2024-02-10T00:00:00Z"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[2].toStdString(), "17:54 UTC 25 January 2024\tFull moon\t1250\tWolf Moon");
    const QStringList published2024 = {"11:57 UTC 11 January 2024", "03:52 UTC 18 January 2024",
                                       "17:54 UTC 25 January 2024", "23:18 UTC 2 February 2024",
                                       "22:59 UTC 9 February 2024"};
    const TRun run2000 = RunKelvaron({"phases", "--ut", "--from", "2000-01-05T00:00:00Z", "--to",
                                      "2000-02-10T00:00:00Z"});
    const QStringList lines2000 = run2000.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines2000.size(), 5);
    const QStringList published2000 = {"18:14 UTC 6 January 2000", "13:34 UTC 14 January 2000",
                                       "04:40 UTC 21 January 2000", "07:57 UTC 28 January 2000",
                                       "13:03 UTC 5 February 2000"};
    int agreeing = 0;
    for (int i = 0; i < 5; ++i) {
        agreeing += lines[i].startsWith(published2024[i] + QLatin1Char('\t')) ? 1 : 0;
        agreeing += lines2000[i].startsWith(published2000[i] + QLatin1Char('\t')) ? 1 : 0;
    }
    EXPECT_GE(agreeing, 9) << run.Out.toStdString() << run2000.Out.toStdString();
}

// A full moon in the last half minute of a month shows at 00:00 on the
// first of the next, but keeps the name that the month of its instant
// gives: the second full moon of March 9515, at 23:59:36.858 UT on
// 31 March, is that month's blue moon.
TEST(PhasesUt, NamesFollowTheInstantsNotTheRoundedTimes) {
    const TListing listing = Listing({"--ut", "--from", "9515-03-20T00:00:00Z", "--to", "9515-04-05T00:00:00Z"});
    ASSERT_EQ(listing.Lines.size(), 2);
    EXPECT_TRUE(listing.Lines[1].startsWith(QStringLiteral("00:00 UTC 1 April 9515\tFull moon\t")))
        << listing.Lines[1].toStdString();
    EXPECT_TRUE(listing.Lines[1].endsWith(QStringLiteral("\tBlue Moon"))) << listing.Lines[1].toStdString();
    const QJsonObject full = listing.Json[1].toObject();
    EXPECT_EQ(full.value(QLatin1String("utc")).toString(), QLatin1String("9515-03-31T23:59:36.858Z"));
    EXPECT_TRUE(full.value(QLatin1String("blueMoon")).toBool());
}

const QStringList MonthNames = {"Wolf Moon",    "Snow Moon",     "Worm Moon",    "Pink Moon",
                                "Flower Moon",  "Strawberry Moon", "Buck Moon",  "Sturgeon Moon",
                                "Harvest Moon", "Hunter Moon",   "Beaver Moon",  "Cold Moon"};
const QStringList CalendarMonths = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};

struct TFullMoonLine {
    QString Month;  // "August 0345", as the line shows the date
    int MonthIndex = 0;
    QString Name;
};

// The full moons of the plain listing, with the month and year their line
// shows (the calendar in force, Julian before 1582).
QList<TFullMoonLine> FullMoonLines(const QStringList& args) {
    const TRun run = RunKelvaron(QStringList{QStringLiteral("phases")} + args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QList<TFullMoonLine> moons;
    for (const QString& line : run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.value(1) != QLatin1String("Full moon")) continue;
        // "hh:nn UTC d mmmm yyyy"
        const QStringList words = fields[0].split(QLatin1Char(' '));
        EXPECT_EQ(words.size(), 5) << line.toStdString();
        TFullMoonLine moon;
        moon.Month = words.value(3) + QLatin1Char(' ') + words.value(4);
        moon.MonthIndex = static_cast<int>(CalendarMonths.indexOf(words.value(3)));
        moon.Name = fields.value(3);
        EXPECT_GE(moon.MonthIndex, 0) << line.toStdString();
        moons << moon;
    }
    return moons;
}

// With --ut the months that name full moons and make blue moons are those of
// the UT instants shown. In the fourth and fifth centuries, ΔT of about two
// hours takes a full moon early on the first of a month into the month
// before, now and then; the dynamical listing names those after the later
// month. (The range keeps clear of the years 300 and 500, whose 29 February
// of the Julian calendar the plain lines cannot yet show.)
TEST(PhasesUt, FullMoonNamesFollowTheMonthsOfTheUniversalInstants) {
    const QStringList range = {"--from", "0301-01-01T00:00:00Z", "--to", "0499-12-01T00:00:00Z"};
    const QList<TFullMoonLine> universal = FullMoonLines(QStringList{"--ut"} + range);
    const QList<TFullMoonLine> dynamical = FullMoonLines(range);
    ASSERT_GT(universal.size(), 2400);
    std::optional<QString> previousMonth;
    int blueMoons = 0;
    for (const TFullMoonLine& moon : universal) {
        const bool second = previousMonth == moon.Month;
        EXPECT_EQ(moon.Name.toStdString(),
                  (second ? QStringLiteral("Blue Moon") : MonthNames.value(moon.MonthIndex)).toStdString())
            << moon.Month.toStdString();
        blueMoons += second ? 1 : 0;
        previousMonth = moon.Month;
    }
    EXPECT_GT(blueMoons, 50);
    // Those names differ from the dynamical listing's somewhere in the
    // range, or this test would not tell the two apart.
    int differing = 0;
    for (qsizetype i = 0; i < std::min(universal.size(), dynamical.size()); ++i) {
        differing += universal[i].Name != dynamical[i].Name ? 1 : 0;
    }
    EXPECT_GT(differing, 0);
}

}  // namespace
