// kelvaron query, run as a separate process in zones away from UTC against a
// responder whose clock leads ours by a known amount. The JSON's instants
// are UTC and must be what the responder sent; the plain output shows the
// server's time as local time, which must be the local wall time of that
// same timestamp, worked out here with localtime_r under the same zone.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "local_zone.h"
#include "ntp_responder.h"
#include "refusing_clock.h"
#include "shifted_server.h"

namespace kelvaron {
namespace {

using test::TShiftedServer;

struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    std::int64_t startMs = 0;  // Unix time before the start and after the end
    std::int64_t endMs = 0;
};

// Runs "kelvaron query 127.0.0.1 --port PORT ..." with TZ set to `zone`. The
// built-in servers point at "::1", where nothing listens, so that even a
// faulty choice of server stays on loopback.
RunResult RunQuery(const char* zone, std::uint16_t port, const QStringList& more) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARON_DEFAULT_SERVER"), QStringLiteral("::1"));
    env.insert(QStringLiteral("KELVARON_FALLBACK_ADDRESS"), QStringLiteral("::1"));
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    QProcess process;
    process.setProcessEnvironment(env);
    RunResult result;
    result.startMs = test::UnixMsNow();
    process.start(QStringLiteral(KELVARON_EXECUTABLE),
                  QStringList{QStringLiteral("query"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(port), QStringLiteral("--timeout"), QStringLiteral("2000")} +
                      more);
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "kelvaron query did not finish";
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.endMs = test::UnixMsNow();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Milliseconds since 1970 of a timestamp written to the microsecond
// ("...:49.712345Z"), cut to the millisecond as test::UnixMsOf cuts.
qint64 UtcMs(const QJsonObject& json, const char* field) {
    const QString text = json.value(QLatin1String(field)).toString();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\\.(\\d{3})\\d{3}Z$")).match(text);
    EXPECT_TRUE(match.hasMatch()) << field << ": " << text.toStdString();
    const QDateTime instant = QDateTime::fromString(match.captured(1) + QLatin1Char('Z'), Qt::ISODate);
    EXPECT_TRUE(instant.isValid()) << field << ": " << text.toStdString();
    return instant.toMSecsSinceEpoch() + match.captured(2).toLongLong();
}

// "YYYY-MM-DD hh:mm:ss.mmm" of a Unix instant in the zone in force.
std::string LocalText(std::int64_t unixMs) {
    const auto seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(unixMs % 1000));
    return text;
}

double Milliseconds(const QString& out, const char* label) {
    const QRegularExpressionMatch match =
        QRegularExpression(QLatin1String(label) + QStringLiteral(": ([+-][0-9]+\\.[0-9]{3}) ms\n")).match(out);
    EXPECT_TRUE(match.hasMatch()) << label << " in " << out.toStdString();
    return match.hasMatch() ? match.captured(1).toDouble() : 1e12;
}

class QueryInZone : public ::testing::TestWithParam<test::TZoneAndLead> {
protected:
    const test::TZoneCase& Zone() const { return std::get<0>(GetParam()); }
    std::int64_t LeadMs() const { return std::get<1>(GetParam()); }
};

TEST_P(QueryInZone, JsonGivesTheServersTimestampsAndItsLead) {
    TShiftedServer server(LeadMs());
    const RunResult r = RunQuery(Zone().Rule, server.Port(), {QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonParseError error{};
    const QJsonObject json = QJsonDocument::fromJson(r.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    EXPECT_TRUE(json.value(QStringLiteral("usable")).toBool());

    EXPECT_EQ(UtcMs(json, "receive"), test::UnixMsOf(server.Receive()));
    EXPECT_EQ(UtcMs(json, "transmit"), test::UnixMsOf(server.Transmit()));
    const qint64 t1 = UtcMs(json, "originate");
    const qint64 t4 = UtcMs(json, "destination");
    EXPECT_GE(t1, r.startMs);
    EXPECT_LE(t1, t4);
    EXPECT_LE(t4, r.endMs);
    // The responder read its clock between T1 and T4: the offset is its lead
    // give or take half of that span, plus one millisecond of cutting.
    EXPECT_NEAR(json.value(QStringLiteral("offsetMs")).toDouble(1e12), static_cast<double>(LeadMs()),
                static_cast<double>(t4 - t1) / 2 + 1.0);
}

TEST_P(QueryInZone, PlainOutputShowsTheServersTimeAsLocalTime) {
    TShiftedServer server(LeadMs());
    const RunResult r = RunQuery(Zone().Rule, server.Port(), {});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString out = QString::fromLocal8Bit(r.out);

    std::string expected;
    {
        test::TScopedZone zone(Zone().Rule);
        ASSERT_TRUE(test::ZoneInForce(Zone()));
        expected = LocalText(test::UnixMsOf(server.Transmit()));
    }
    EXPECT_TRUE(out.contains(QStringLiteral("Server time (local): %1\n").arg(QString::fromStdString(expected))))
        << "expected " << expected << " in\n"
        << out.toStdString();

    const double delayMs = Milliseconds(out, "Round-trip delay");
    EXPECT_GE(delayMs, -1.0);
    EXPECT_LE(delayMs, static_cast<double>(r.endMs - r.startMs) + 1.0);
    EXPECT_NEAR(Milliseconds(out, "Offset"), static_cast<double>(LeadMs()), delayMs / 2 + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Zones, QueryInZone,
                         ::testing::Combine(::testing::ValuesIn(test::NonUtcZones),
                                            ::testing::ValuesIn(test::ServerLeadsMs)),
                         test::ZoneAndLeadCaseName);

}  // namespace
}  // namespace kelvaron
