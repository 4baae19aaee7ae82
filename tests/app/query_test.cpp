// kelvaron query, run as a separate process against a scripted SNTP
// responder on loopback: outputs, exit codes, the choice of server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <ostream>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ntp_responder.h"
#include "refusing_clock.h"

namespace kelvaron {
namespace {

using test::MakeReply;
using test::TBytes;
using test::TNtpResponder;
using test::Answer;
using test::TReplyFields;
using test::With;
using test::TResponderDatagram;

constexpr int ShortTimeoutMs = 300;

bool InNetworkNamespace() { return std::getenv("KELVARON_TEST_NETNS") != nullptr; }

struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program with the built-in servers pointed at "::1", where no
// server listens, so that even a faulty choice of server stays on loopback.
// `environment` sets further variables; a null value removes one.
RunResult RunQuery(const QStringList& arguments, const std::vector<std::pair<QString, QString>>& environment = {},
              const QString& program = QStringLiteral(KELVARON_EXECUTABLE), const QString& outputFile = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARON_DEFAULT_SERVER"), QStringLiteral("::1"));
    env.insert(QStringLiteral("KELVARON_FALLBACK_ADDRESS"), QStringLiteral("::1"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC0"));
    for (const auto& [name, value] : environment) {
        if (value.isNull()) {
            env.remove(name);
        } else {
            env.insert(name, value);
        }
    }
    QProcess process;
    process.setProcessEnvironment(env);
    if (!outputFile.isEmpty()) process.setStandardOutputFile(outputFile);
    process.start(program, QStringList{QStringLiteral("query")} + arguments);
    RunResult result;
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "kelvaron query did not finish";
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool IsOneLine(const QByteArray& text) { return text.endsWith('\n') && text.count('\n') == 1; }

QJsonObject ParseJson(const QByteArray& out) {
    EXPECT_TRUE(IsOneLine(out)) << out.toStdString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    return document.object();
}

// Microseconds since 1970 of "YYYY-MM-DDThh:mm:ss.uuuuuuZ", the form the
// timestamps are written in.
qint64 MicrosSinceEpoch(const QJsonValue& isoUtc) {
    const QString text = isoUtc.toString();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\\.(\\d{6})Z$")).match(text);
    EXPECT_TRUE(match.hasMatch()) << text.toStdString();
    if (!match.hasMatch()) return 0;
    const QDateTime utc = QDateTime::fromString(match.captured(1) + QLatin1Char('Z'), Qt::ISODate);
    EXPECT_TRUE(utc.isValid()) << text.toStdString();
    return utc.toSecsSinceEpoch() * 1000000 + match.captured(2).toLongLong();
}

QStringList ToLoopback(const TNtpResponder& responder, QStringList more = {}) {
    return QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(responder.Port()),
                       QStringLiteral("--timeout"), QString::number(ShortTimeoutMs)} +
           more;
}

TEST(QueryArguments, BadArgumentsGiveOneLineAndExitCode2) {
    const std::vector<QStringList> cases = {
        {QStringLiteral("--port"), QStringLiteral("0")},
        {QStringLiteral("--port"), QStringLiteral("65536")},
        {QStringLiteral("--port"), QStringLiteral("12x")},
        {QStringLiteral("--port")},
        {QStringLiteral("--timeout"), QStringLiteral("0")},
        {QStringLiteral("--timeout"), QStringLiteral("-5")},
        {QStringLiteral("--timeout"), QStringLiteral("soon")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")},
        {QStringLiteral("--bogus")},
    };
    for (const QStringList& arguments : cases) {
        const RunResult r = RunQuery(arguments + QStringList{QStringLiteral("--json")});
        const std::string what = arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.exitCode, 2) << what;
        EXPECT_TRUE(r.out.isEmpty()) << what << ": " << r.out.toStdString();
        EXPECT_TRUE(IsOneLine(r.err)) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("kelvaron query: ")) << what << ": " << r.err.toStdString();
    }
}

TEST(QueryJson, UsableReplyGivesEveryFieldAndExitCode0) {
    TReplyFields reply;
    reply.Stratum = 2;
    reply.Receive = TNtpTimestamp{3913056000u, 0x40000000u};   // 2024-01-01T00:00:00.250Z
    reply.Transmit = TNtpTimestamp{3913056001u, 0x80000000u};  // 2024-01-01T00:00:01.500Z
    TNtpResponder responder(Answer(reply));
    const RunResult r = RunQuery(ToLoopback(responder, {QStringLiteral("--json")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QJsonObject json = ParseJson(r.out);

    const QStringList keys = {"host", "fallback", "address", "port", "stratum", "leap", "version", "mode", "originate",
                              "receive", "transmit", "destination", "offsetMs", "delayMs", "usable", "reason", "kiss",
                              "authenticated", "ntsKeServer", "ntpServer", "ntpPort"};
    QStringList sortedKeys = keys;
    sortedKeys.sort();
    EXPECT_EQ(json.keys(), sortedKeys);
    EXPECT_EQ(json.value("host").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(json.value("fallback").toBool(true));
    EXPECT_EQ(json.value("address").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(json.value("port").toInt(), responder.Port());
    EXPECT_EQ(json.value("stratum").toInt(-1), 2);
    EXPECT_EQ(json.value("leap").toInt(-1), 0);
    EXPECT_EQ(json.value("version").toInt(-1), 3);
    EXPECT_EQ(json.value("mode").toInt(-1), 4);
    EXPECT_TRUE(json.value("usable").toBool());
    EXPECT_TRUE(json.value("reason").isNull());
    // A plain query is never authenticated, and names no key exchange.
    EXPECT_EQ(json.value("authenticated"), QJsonValue(false));
    EXPECT_TRUE(json.value("ntsKeServer").isNull());
    EXPECT_TRUE(json.value("ntpServer").isNull());
    EXPECT_TRUE(json.value("ntpPort").isNull());
    EXPECT_EQ(json.value("receive").toString(), QStringLiteral("2024-01-01T00:00:00.250000Z"));
    EXPECT_EQ(json.value("transmit").toString(), QStringLiteral("2024-01-01T00:00:01.500000Z"));

    // originate is the local send time, not the cookie on the wire: it lies
    // within the run of the process, like destination. Offset and delay are
    // those of the four timestamps to the microsecond they are written with
    // (each cut to it: 2 us at most in a sum of four).
    const qint64 t1 = MicrosSinceEpoch(json.value("originate"));
    const qint64 t2 = MicrosSinceEpoch(json.value("receive"));
    const qint64 t3 = MicrosSinceEpoch(json.value("transmit"));
    const qint64 t4 = MicrosSinceEpoch(json.value("destination"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000 + 1000;
    EXPECT_LE(t1, t4);
    EXPECT_GT(t1, now - 60000000);
    EXPECT_LE(t4, now);
    EXPECT_NEAR(json.value("offsetMs").toDouble(), static_cast<double>((t2 - t1) + (t3 - t4)) / 2000.0, 0.002);
    EXPECT_NEAR(json.value("delayMs").toDouble(), static_cast<double>((t4 - t1) - (t3 - t2)) / 1000.0, 0.002);
}

TEST(QueryJson, OffsetIsPositiveWhenTheLocalClockIsBehind) {
    TReplyFields reply;
    reply.ShiftMs = 10000;
    TNtpResponder responder(Answer(reply));
    const RunResult r = RunQuery(ToLoopback(responder, {QStringLiteral("--json")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_NEAR(ParseJson(r.out).value("offsetMs").toDouble(), 10000.0, 1000.0);
}

TEST(QueryPlain, PrintsTimeOffsetDelayStratumAndLeap) {
    TReplyFields reply;
    reply.ShiftMs = 10000;
    reply.Stratum = 3;
    reply.LeapIndicator = 1;
    TNtpResponder responder(Answer(reply));
    const RunResult r = RunQuery(ToLoopback(responder));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty());
    const QString out = QString::fromUtf8(r.out);
    EXPECT_TRUE(out.contains(QStringLiteral("Server time (local): "))) << r.out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Offset: +"))) << r.out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Round-trip delay: "))) << r.out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Stratum: 3\n"))) << r.out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Leap indicator: 1\n"))) << r.out.toStdString();
}

struct UnusableCase {
    const char* what;
    std::function<std::vector<TResponderDatagram>(const TBytes&)> script;
    const char* reason;
    bool replied;  // a full reply arrived, so its fields are shown
};

// Names the case in test output and CTest test names.
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.what; }

class QueryUnusable : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(QueryUnusable, JsonSaysWhyAndExitCodeIs1) {
    const UnusableCase& c = GetParam();
    TNtpResponder responder(c.script);
    const RunResult r = RunQuery(ToLoopback(responder, {QStringLiteral("--json")}));
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_TRUE(IsOneLine(r.err)) << c.what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.reason)) << c.what << ": " << r.err.toStdString();
    const QJsonObject json = ParseJson(r.out);
    EXPECT_FALSE(json.value("usable").toBool(true)) << c.what;
    EXPECT_EQ(json.value("reason").toString(), QString::fromLatin1(c.reason)) << c.what;
    EXPECT_EQ(json.value("address").toString(), QStringLiteral("127.0.0.1")) << c.what;
    for (const char* field : {"stratum", "leap", "version", "mode", "originate", "receive", "transmit",
                              "destination", "offsetMs", "delayMs"}) {
        EXPECT_EQ(json.value(field).isNull(), !c.replied) << c.what << ": " << field;
    }
}

TEST_P(QueryUnusable, PlainOutputIsOneLineOnStandardError) {
    const UnusableCase& c = GetParam();
    TNtpResponder responder(c.script);
    const RunResult r = RunQuery(ToLoopback(responder));
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_TRUE(r.out.isEmpty()) << c.what;
    EXPECT_TRUE(IsOneLine(r.err)) << c.what << ": " << r.err.toStdString();
}

const UnusableCase UnusableCases[] = {
    {"silent server", [](const TBytes&) { return std::vector<TResponderDatagram>{}; }, "no reply", false},
    {"20-byte reply", Answer(With([](TReplyFields& s) { s.Size = 20; })), "short reply", false},
    {"leap indicator 3", Answer(With([](TReplyFields& s) { s.LeapIndicator = 3; })), "leap indicator 3", true},
    {"zero transmit", Answer(With([](TReplyFields& s) { s.Transmit = TNtpTimestamp{}; })), "zero timestamp", true},
    {"stratum 16", Answer(With([](TReplyFields& s) { s.Stratum = 16; })), "stratum 16", true},
};
INSTANTIATE_TEST_SUITE_P(Table, QueryUnusable, ::testing::ValuesIn(UnusableCases));

TEST(QueryJson, RejectedReplyShowsWhatItCarried) {
    TReplyFields reply;
    reply.Stratum = 16;
    reply.Transmit = TNtpTimestamp{3913056001u, 0x80000000u};
    TNtpResponder responder(Answer(reply));
    const QJsonObject json = ParseJson(RunQuery(ToLoopback(responder, {QStringLiteral("--json")})).out);
    EXPECT_EQ(json.value("stratum").toInt(-1), 16);
    EXPECT_EQ(json.value("transmit").toString(), QStringLiteral("2024-01-01T00:00:01.500000Z"));
}

TEST(QueryJson, NoStratumCheckAcceptsStratum16) {
    TNtpResponder responder(Answer(With([](TReplyFields& s) { s.Stratum = 16; })));
    const RunResult r = RunQuery(ToLoopback(responder, {QStringLiteral("--json"), QStringLiteral("--no-stratum-check")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(ParseJson(r.out).value("usable").toBool());
}

// --- Kiss-o'-death (RFC 4330 section 8) ------------------------------------------

struct KissCase {
    const char* Code;
    const char* Says;  // part of the one line on standard error
};

void PrintTo(const KissCase& c, std::ostream* os) { *os << c.Code; }

class QueryKiss : public ::testing::TestWithParam<KissCase> {};

TReplyFields KissReply(const char* code) {
    TReplyFields fields;
    fields.Stratum = 0;
    fields.ReferenceId = code;
    return fields;
}

// A kiss is never a time, with the stratum check or without: the one line
// says what the server wants, exit code 1, no time printed, and in JSON the
// kiss code with no timestamps.
TEST_P(QueryKiss, SaysWhatTheServerWantsAndPrintsNoTime) {
    const KissCase& c = GetParam();
    TNtpResponder responder(Answer(KissReply(c.Code)));
    for (const QStringList& more : {QStringList{}, QStringList{QStringLiteral("--no-stratum-check")}}) {
        const RunResult r = RunQuery(ToLoopback(responder, more));
        EXPECT_EQ(r.exitCode, 1) << c.Code;
        EXPECT_TRUE(r.out.isEmpty()) << c.Code << ": " << r.out.toStdString();
        EXPECT_TRUE(IsOneLine(r.err)) << c.Code << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.Says)) << c.Code << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.Code)) << r.err.toStdString();
    }
    const RunResult r = RunQuery(ToLoopback(responder, {QStringLiteral("--json"), QStringLiteral("--no-stratum-check")}));
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject json = ParseJson(r.out);
    EXPECT_EQ(json.value("kiss").toString(), QString::fromLatin1(c.Code));
    EXPECT_FALSE(json.value("usable").toBool(true));
    for (const char* field : {"originate", "receive", "transmit", "destination", "offsetMs", "delayMs"}) {
        EXPECT_TRUE(json.value(field).isNull()) << field;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QueryKiss,
                         ::testing::Values(KissCase{"DENY", "refused access (kiss code DENY)"},
                                           KissCase{"RSTR", "refused access (kiss code RSTR)"},
                                           KissCase{"RATE", "slow down"}),
                         [](const ::testing::TestParamInfo<KissCase>& p) { return std::string(p.param.Code); });

// Stratum 0 without a kiss code the client acts on is no time either.
TEST(QueryJson, StratumZeroIsNeverATime) {
    TNtpResponder responder(Answer(With([](TReplyFields& s) { s.Stratum = 0; })));
    const RunResult r = RunQuery(ToLoopback(responder, {QStringLiteral("--json"), QStringLiteral("--no-stratum-check")}));
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject json = ParseJson(r.out);
    EXPECT_FALSE(json.value("usable").toBool(true));
    EXPECT_TRUE(json.value("transmit").isNull());
    EXPECT_TRUE(json.value("reason").toString().contains(QStringLiteral("stratum 0")));
}

// --timeout bounds the whole wait: against a silent server, 500 ms (and the
// program's start) and no more. The best of three runs, so that a moment of
// a busy machine does not count.
TEST(QueryTimeout, BoundsTheWholeWait) {
    TNtpResponder responder([](const TBytes&) { return std::vector<TResponderDatagram>{}; });
    std::int64_t bestMs = 1 << 30;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = RunQuery({QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                      QString::number(responder.Port()), QStringLiteral("--timeout"),
                                      QStringLiteral("500")});
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.exitCode, 1);
        bestMs = std::min<std::int64_t>(bestMs, tookMs);
    }
    EXPECT_GE(bestMs, 500);
    EXPECT_LT(bestMs, 600);
}

// The program copied into a folder of its own, so that a "server.txt"
// beside it belongs to this test alone.
class QueryServerChoice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FProgram = FDir.filePath(QStringLiteral("kelvaron"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARON_EXECUTABLE), FProgram));
        ASSERT_TRUE(QFile::setPermissions(FProgram, QFile::permissions(QStringLiteral(KELVARON_EXECUTABLE))));
    }
    void WriteServerFile(const QByteArray& content) {
        QFile file(FDir.filePath(QStringLiteral("server.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    QJsonObject Query(const TNtpResponder& responder, QStringList hostArguments,
                      const std::vector<std::pair<QString, QString>>& environment, int& exitCode) {
        const RunResult r = RunQuery(hostArguments + QStringList{QStringLiteral("--port"),
                                                            QString::number(responder.Port()),
                                                            QStringLiteral("--timeout"),
                                                            QString::number(ShortTimeoutMs),
                                                            QStringLiteral("--json")},
                                environment, FProgram);
        exitCode = r.exitCode;
        return ParseJson(r.out);
    }
    QTemporaryDir FDir;
    QString FProgram;
};

// Only 127.0.0.1 answers; "::1" has no server, so a wrong choice shows as
// another host or no reply, and no name ever reaches a resolver.
TEST_F(QueryServerChoice, FirstLineOfServerFileBeatsTheDefault) {
    TNtpResponder responder(Answer(TReplyFields{}));
    for (const QByteArray& content : {QByteArray("127.0.0.1\n::1\n"), QByteArray("127.0.0.1\r\n::1\r\n"),
                                      QByteArray("127.0.0.1")}) {
        WriteServerFile(content);
        int exitCode = -1;
        const QJsonObject json = Query(responder, {}, {}, exitCode);
        EXPECT_EQ(exitCode, 0) << content.toStdString();
        EXPECT_EQ(json.value("host").toString(), QStringLiteral("127.0.0.1")) << content.toStdString();
    }
}

TEST_F(QueryServerChoice, HostArgumentBeatsTheServerFile) {
    TNtpResponder responder(Answer(TReplyFields{}));
    WriteServerFile("::1\n");
    int exitCode = -1;
    const QJsonObject json = Query(responder, {QStringLiteral("127.0.0.1")}, {}, exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(json.value("host").toString(), QStringLiteral("127.0.0.1"));
}

TEST_F(QueryServerChoice, WithoutServerFileTheEnvironmentNamesTheDefault) {
    TNtpResponder responder(Answer(TReplyFields{}));
    int exitCode = -1;
    const QJsonObject json = Query(responder, {}, {{"KELVARON_DEFAULT_SERVER", "127.0.0.1"}}, exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(json.value("host").toString(), QStringLiteral("127.0.0.1"));
}

TEST_F(QueryServerChoice, AnUnreadableServerFileIsReportedAndTheDefaultAsked) {
    TNtpResponder responder(Answer(TReplyFields{}));
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("server.txt")));  // a folder cannot be read as text
    const RunResult r = RunQuery({QStringLiteral("--port"), QString::number(responder.Port()), QStringLiteral("--json")},
                                 {{"KELVARON_DEFAULT_SERVER", "127.0.0.1"}}, FProgram);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(IsOneLine(r.err)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("server.txt")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("asking 127.0.0.1")) << r.err.toStdString();
    EXPECT_EQ(ParseJson(r.out).value("host").toString(), QStringLiteral("127.0.0.1"));
}

// A server that resolves but does not answer is no error: the fallback
// address is not asked, whatever it is.
TEST_F(QueryServerChoice, NoReplyIsNotAnErrorAndAsksNoFallback) {
    TNtpResponder responder(Answer(TReplyFields{}));  // on 127.0.0.1 only
    WriteServerFile("::1\n");
    const RunResult r = RunQuery({QStringLiteral("--port"), QString::number(responder.Port()), QStringLiteral("--timeout"),
                                  QString::number(ShortTimeoutMs), QStringLiteral("--json")},
                                 {{"KELVARON_FALLBACK_ADDRESS", "127.0.0.1"}}, FProgram);
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject json = ParseJson(r.out);
    EXPECT_EQ(json.value("host").toString(), QStringLiteral("::1"));
    EXPECT_FALSE(json.value("fallback").toBool(true));
    EXPECT_EQ(json.value("reason").toString(), QStringLiteral("no reply"));
    EXPECT_TRUE(responder.Requests().empty());
}

// Names that cannot be resolved: only inside a fresh network namespace, where
// every lookup fails at once and no query can leave the machine.
class QueryFallback : public QueryServerChoice {
protected:
    void SetUp() override {
        if (!InNetworkNamespace()) GTEST_SKIP() << "needs a fresh network namespace (KELVARON_NETNS_TESTS)";
        QueryServerChoice::SetUp();
    }
    RunResult Run(const TNtpResponder& responder, QStringList arguments,
                  const std::vector<std::pair<QString, QString>>& environment) {
        return RunQuery(arguments + QStringList{QStringLiteral("--port"), QString::number(responder.Port()),
                                                QStringLiteral("--timeout"), QString::number(ShortTimeoutMs),
                                                QStringLiteral("--json")},
                        environment, FProgram);
    }
};

TEST_F(QueryFallback, AnUnresolvableConfiguredServerIsFollowedByTheFallbackAddress) {
    TNtpResponder responder(Answer(TReplyFields{}));
    struct Case {
        const char* what;
        QByteArray serverFile;  // empty: no file
        std::vector<std::pair<QString, QString>> environment;
    };
    const Case cases[] = {
        {"server.txt", "no-such-host.invalid\n", {{"KELVARON_FALLBACK_ADDRESS", "127.0.0.1"}}},
        {"default", "", {{"KELVARON_DEFAULT_SERVER", "no-such-host.invalid"}, {"KELVARON_FALLBACK_ADDRESS", "127.0.0.1"}}},
        {"built-in default", "", {{"KELVARON_DEFAULT_SERVER", QString()}, {"KELVARON_FALLBACK_ADDRESS", "127.0.0.1"}}},
    };
    for (const Case& c : cases) {
        QFile::remove(FDir.filePath(QStringLiteral("server.txt")));
        if (!c.serverFile.isEmpty()) WriteServerFile(c.serverFile);
        const std::size_t before = responder.Requests().size();
        const RunResult r = Run(responder, {}, c.environment);
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(IsOneLine(r.err)) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("trying the fallback address 127.0.0.1")) << c.what << ": " << r.err.toStdString();
        const QJsonObject json = ParseJson(r.out);
        EXPECT_EQ(json.value("host").toString(), QStringLiteral("127.0.0.1")) << c.what;
        EXPECT_TRUE(json.value("fallback").toBool(false)) << c.what;
        EXPECT_TRUE(json.value("usable").toBool(false)) << c.what;
        EXPECT_EQ(responder.Requests().size(), before + 1) << c.what;
    }
}

TEST_F(QueryFallback, AnExplicitHostHasNoFallback) {
    TNtpResponder responder(Answer(TReplyFields{}));
    const RunResult r = Run(responder, {QStringLiteral("no-such-host.invalid")}, {{"KELVARON_FALLBACK_ADDRESS", "127.0.0.1"}});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(IsOneLine(r.err)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("no-such-host.invalid")) << r.err.toStdString();
    EXPECT_TRUE(responder.Requests().empty());
}

TEST_F(QueryFallback, AFailingFallbackIsAnErrorToo) {
    TNtpResponder responder(Answer(TReplyFields{}));
    const RunResult r = Run(responder, {}, {{"KELVARON_DEFAULT_SERVER", "no-such-host.invalid"},
                                            {"KELVARON_FALLBACK_ADDRESS", "also-no-such-host.invalid"}});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_EQ(r.err.count('\n'), 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("also-no-such-host.invalid")) << r.err.toStdString();
    EXPECT_TRUE(responder.Requests().empty());
}

TEST_F(QueryFallback, AFallbackWithoutUsableReplyEndsWithExitCode1) {
    TNtpResponder responder([](const TBytes&) { return std::vector<TResponderDatagram>{}; });
    const RunResult r = Run(responder, {}, {{"KELVARON_DEFAULT_SERVER", "no-such-host.invalid"},
                                            {"KELVARON_FALLBACK_ADDRESS", "127.0.0.1"}});
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject json = ParseJson(r.out);
    EXPECT_TRUE(json.value("fallback").toBool(false));
    EXPECT_EQ(json.value("reason").toString(), QStringLiteral("no reply"));
    // One exchange with the fallback address within the time-out, which
    // bounds the whole wait: requests at its start and half the time-out
    // later, none answered (a third would leave only as the time runs out).
    EXPECT_EQ(responder.Requests().size(), 2u);
}

// A responder whose clock runs ahead of (or behind) the system clock by
// fractions of a millisecond: query's offset, worked out from the full
// timestamps, is that amount to within 0.05 ms in the best of five runs (a
// run may wait for the processor on a busy machine).
class QueryPrecision : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(QueryPrecision, OffsetIsTheServersLead) {
#if defined(__SANITIZE_ADDRESS__)
    // A freshly started instrumented program takes about 0.1 ms more from
    // reading T1 to its first request leaving than the answer takes back,
    // which moves the offset by half of that (0.05 to 0.06 ms measured). The
    // bound holds for the build without sanitizers, where the best error is a
    // few microseconds, and the client's own test of it runs in both.
    GTEST_SKIP() << "timing of the build without sanitizers";
#endif
    TReplyFields reply;
    reply.ShiftNanos = GetParam();
    TNtpResponder responder(Answer(reply));
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const RunResult r = RunQuery(ToLoopback(responder, {QStringLiteral("--json")}));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const double error = ParseJson(r.out).value("offsetMs").toDouble() - static_cast<double>(GetParam()) / 1e6;
        if (std::fabs(error) < std::fabs(best)) best = error;
    }
    EXPECT_LT(std::fabs(best), 0.05) << "best error " << best << " ms";
}

INSTANTIATE_TEST_SUITE_P(Leads, QueryPrecision,
                         ::testing::Values(std::int64_t{12345600}, std::int64_t{432100}, std::int64_t{-7777700}),
                         [](const ::testing::TestParamInfo<std::int64_t>& p) {
                             return (p.param < 0 ? "behind_" : "ahead_") +
                                    std::to_string(p.param < 0 ? -p.param : p.param) + "ns";
                         });

// Output that cannot be written is a failure, not a success: exit code 1 and
// one line that says so, in text and in JSON.
TEST(QueryOutput, AFullDiskIsAnError) {
    if (!QFile::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    TNtpResponder responder(Answer(TReplyFields{}));
    for (const QStringList& more : {QStringList{}, QStringList{QStringLiteral("--json")}}) {
        const RunResult r = RunQuery(ToLoopback(responder, more), {}, QStringLiteral(KELVARON_EXECUTABLE),
                                     QStringLiteral("/dev/full"));
        EXPECT_EQ(r.exitCode, 1) << more.join(' ').toStdString();
        EXPECT_TRUE(IsOneLine(r.err)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("cannot write the output")) << r.err.toStdString();
    }
}

}  // namespace
}  // namespace kelvaron
