// A real server as the peer: chronyd on loopback, started by
// run_with_chronyd.sh (local stratum 8, never touching the clock), and ntpdig
// as the reference client. Both read the same system clock as we do, so the
// offset must be near zero.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdlib>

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

    // Runs a program and returns its standard output parsed as one JSON object.
    static QJsonObject RunJson(const QString& program, const QStringList& arguments, int& exitCode) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        exitCode = process.exitCode();
        const QByteArray output = process.readAllStandardOutput();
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

}  // namespace
}  // namespace kelvaron
