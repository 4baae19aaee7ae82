// A real server as the peer: chronyd on loopback, started by
// run_with_chronyd.sh (local stratum 8, never touching the clock), and ntpdig
// as the reference client. Both read the same system clock as we do, so the
// offset must be near zero.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>
#include <cstdlib>

#include "local_zone.h"
#include "ntp_responder.h"
#include "refusing_clock.h"
#include "sntp/IdSNTP.h"

namespace kelvaron {
namespace {

constexpr double MaxOffsetMs = 5.0;
constexpr double MaxDisagreementMs = 2.0;

class Chronyd : public ::testing::Test {
protected:
    void SetUp() override {
        const char* server = std::getenv("KELVARON_CHRONY_SERVER");
        if (server == nullptr) GTEST_SKIP() << "not run under run_with_chronyd.sh";
    }

    // Runs a program, with `zone` as TZ when given, and returns its standard
    // output.
    static QByteArray Run(const QString& program, const QStringList& arguments, int& exitCode,
                          const char* zone = nullptr) {
        QProcess process;
        if (zone != nullptr) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
            process.setProcessEnvironment(environment);
        }
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        exitCode = process.exitCode();
        return process.readAllStandardOutput();
    }

    // Runs a program and returns its standard output parsed as one JSON object.
    static QJsonObject RunJson(const QString& program, const QStringList& arguments, int& exitCode,
                               const char* zone = nullptr) {
        const QByteArray output = Run(program, arguments, exitCode, zone);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(output.trimmed(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << output.toStdString();
        return document.object();
    }
};

TEST_F(Chronyd, ClientGetsAUsableStratum8Reply) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        TIdSNTP client;
        client.setHost(QString::fromLatin1(host));
        client.setActive(true);
        EXPECT_NE(client.ServerDateTime(), 0.0) << host;
        const TSntpExchange& exchange = client.LastExchange();
        EXPECT_EQ(exchange.Outcome, TSntpOutcome::Usable) << host;
        EXPECT_EQ(exchange.Reply.Stratum, 8) << host;
        EXPECT_EQ(exchange.Reply.LeapIndicator, 0) << host;
        EXPECT_EQ(exchange.Reply.Mode, 4) << host;
        EXPECT_EQ(exchange.Reply.Version, 3) << host;  // chronyd echoes the request's version
        EXPECT_LE(std::fabs(client.ClockOffset() * MSecsPerDay), MaxOffsetMs) << host;
        EXPECT_GE(client.RoundTripTime() * MSecsPerDay, -1.0) << host;
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One sample of either client can be skewed by a few milliseconds when the
// machine is busy, so the medians of a few runs of each are compared.
TEST_F(Chronyd, QueryCommandAgreesWithNtpdig) {
    constexpr int Runs = 5;
    std::vector<double> queryMs;
    std::vector<double> ntpdigMs;
    for (int run = 0; run < Runs; ++run) {
        int queryExit = -1;
        const QJsonObject query = RunJson(QStringLiteral(KELVARON_EXECUTABLE),
                                          {QStringLiteral("query"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("--json")},
                                          queryExit);
        ASSERT_EQ(queryExit, 0);
        EXPECT_TRUE(query.value(QStringLiteral("usable")).toBool());
        EXPECT_TRUE(query.value(QStringLiteral("reason")).isNull());
        EXPECT_EQ(query.value(QStringLiteral("stratum")).toInt(), 8);
        EXPECT_EQ(query.value(QStringLiteral("leap")).toInt(), 0);
        EXPECT_EQ(query.value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(query.value(QStringLiteral("port")).toInt(), 123);
        const double offsetMs = query.value(QStringLiteral("offsetMs")).toDouble(1e9);
        EXPECT_LE(std::fabs(offsetMs), MaxOffsetMs);
        queryMs.push_back(offsetMs);

        int ntpdigExit = -1;
        const QJsonObject ntpdig = RunJson(QStringLiteral("ntpdig"),
                                           {QStringLiteral("-j"), QStringLiteral("127.0.0.1")}, ntpdigExit);
        ASSERT_EQ(ntpdigExit, 0);
        EXPECT_EQ(ntpdig.value(QStringLiteral("stratum")).toInt(), 8);
        // ntpdig gives its offset in seconds, with the same sign convention.
        ntpdigMs.push_back(ntpdig.value(QStringLiteral("offset")).toDouble(1e9) * 1000.0);
    }
    EXPECT_LE(std::fabs(Median(queryMs) - Median(ntpdigMs)), MaxDisagreementMs)
        << "kelvaron " << Median(queryMs) << " ms, ntpdig " << Median(ntpdigMs) << " ms";
}

// chronyd serves the system clock, so in any zone the server's time is the
// local wall time around the exchange, read here with clock_gettime and
// localtime_r, and the offset is near zero. A client that took the UTC on the
// wire for local time would be off by the zone's whole difference from UTC.
class ChronydInZone : public Chronyd, public ::testing::WithParamInterface<test::TZoneCase> {
protected:
    void SetUp() override {
        Chronyd::SetUp();
        if (IsSkipped()) return;
        FZone = std::make_unique<test::TScopedZone>(GetParam().Rule);
        ASSERT_TRUE(test::ZoneInForce(GetParam()));
    }
    void TearDown() override {
        if (FPrevious) ReplaceClockSetter(FPrevious);
        FZone.reset();
    }
    std::shared_ptr<TClockSetter> FPrevious;
    std::unique_ptr<test::TScopedZone> FZone;
};

// The instant lies within [fromMs, toMs] of Unix time, give or take the
// millisecond that cutting may take off.
::testing::AssertionResult LocalWithin(TDateTime local, std::int64_t fromMs, std::int64_t toMs) {
    const double afterStartMs = test::MsBetween(test::LocalDaysOfUnixMs(fromMs), local);
    const double beforeEndMs = test::MsBetween(local, test::LocalDaysOfUnixMs(toMs));
    if (afterStartMs >= -1.0 && beforeEndMs >= -1.0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << afterStartMs << " ms after the start and " << beforeEndMs
                                         << " ms before the end of the exchange";
}

TEST_P(ChronydInZone, ExchangeGivesTheSystemClockAsLocalTime) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        TIdSNTP client;
        client.setHost(QString::fromLatin1(host));
        client.setActive(true);
        const std::int64_t beforeMs = test::UnixMsNow();
        const TDateTime result = client.ServerDateTime();
        const std::int64_t afterMs = test::UnixMsNow();
        ASSERT_EQ(client.LastExchange().Outcome, TSntpOutcome::Usable) << host;

        EXPECT_TRUE(LocalWithin(client.ReceiveTime(), beforeMs, afterMs)) << host << " receive";
        EXPECT_TRUE(LocalWithin(client.TransmitTime(), beforeMs, afterMs)) << host << " transmit";
        EXPECT_TRUE(LocalWithin(client.OriginateTime(), beforeMs, afterMs)) << host << " originate";
        EXPECT_TRUE(LocalWithin(client.DestinationTime(), beforeMs, afterMs)) << host << " destination";
        EXPECT_EQ(result, client.TransmitTime()) << host;
        // The timestamps on the wire, as local wall time.
        const TNtpReply& reply = client.LastExchange().Reply;
        EXPECT_NEAR(test::MsBetween(test::LocalDaysOfUnixMs(test::UnixMsOf(reply.Receive)), client.ReceiveTime()),
                    0.0, 0.01)
            << host;
        EXPECT_NEAR(test::MsBetween(test::LocalDaysOfUnixMs(test::UnixMsOf(reply.Transmit)), client.TransmitTime()),
                    0.0, 0.01)
            << host;
        const double spanMs = static_cast<double>(afterMs - beforeMs);
        EXPECT_NEAR(client.ClockOffset() * MSecsPerDay, 0.0, spanMs / 2 + 1.0) << host;
    }
}

TEST_P(ChronydInZone, SynchronizeClockHandsTheSystemClockToTheSetter) {
    const auto setter = std::make_shared<test::TRecordingSetter>(true);
    FPrevious = ReplaceClockSetter(setter);
    TIdSNTP client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setActive(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.SynchronizeClock());
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(setter->Calls.size(), 1u);
    EXPECT_TRUE(test::HandsOverTheServersTime(setter->Calls[0], 0, elapsedMs));
}

// The program's JSON gives instants in UTC and its plain output the server's
// time as local time: both must show the system clock during the run.
TEST_P(ChronydInZone, QueryCommandShowsTheSystemClock) {
    const QString program = QStringLiteral(KELVARON_EXECUTABLE);
    const QStringList arguments = {QStringLiteral("query"), QStringLiteral("127.0.0.1")};

    std::int64_t startMs = test::UnixMsNow();
    int exitCode = -1;
    const QJsonObject json = RunJson(program, arguments + QStringList{QStringLiteral("--json")}, exitCode,
                                     GetParam().Rule);
    std::int64_t endMs = test::UnixMsNow();
    ASSERT_EQ(exitCode, 0);
    EXPECT_TRUE(json.value(QStringLiteral("usable")).toBool());
    EXPECT_LE(std::fabs(json.value(QStringLiteral("offsetMs")).toDouble(1e9)), MaxOffsetMs);
    for (const char* field : {"originate", "receive", "transmit", "destination"}) {
        const QString text = json.value(QLatin1String(field)).toString();
        const QDateTime instant = QDateTime::fromString(text, Qt::ISODateWithMs);
        ASSERT_TRUE(instant.isValid() && text.endsWith(QLatin1Char('Z'))) << field << ": " << text.toStdString();
        EXPECT_GE(instant.toMSecsSinceEpoch(), startMs - 1) << field << ": " << text.toStdString();
        EXPECT_LE(instant.toMSecsSinceEpoch(), endMs + 1) << field << ": " << text.toStdString();
    }

    startMs = test::UnixMsNow();
    const QString plain = QString::fromLocal8Bit(Run(program, arguments, exitCode, GetParam().Rule));
    endMs = test::UnixMsNow();
    ASSERT_EQ(exitCode, 0) << plain.toStdString();
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("Server time \\(local\\): (\\S+ \\S+)\n")).match(plain);
    ASSERT_TRUE(line.hasMatch()) << plain.toStdString();
    // Read as if it were UTC, the local text gives local milliseconds since
    // 1970, which is what LocalDaysOfUnixMs counts from 25569.
    const QDateTime shown = QDateTime::fromString(line.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    ASSERT_TRUE(shown.isValid()) << line.captured(1).toStdString();
    const qint64 shownMs = QDateTime(shown.date(), shown.time(), Qt::UTC).toMSecsSinceEpoch();
    const TDateTime shownLocal = 25569.0 + static_cast<double>(shownMs) / MSecsPerDay;
    EXPECT_TRUE(LocalWithin(shownLocal, startMs, endMs)) << plain.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Zones, ChronydInZone, ::testing::ValuesIn(test::NonUtcZones),
                         [](const ::testing::TestParamInfo<test::TZoneCase>& zone) {
                             return std::string(zone.param.Name);
                         });

}  // namespace
}  // namespace kelvaron
