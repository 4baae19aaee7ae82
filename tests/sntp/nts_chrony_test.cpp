// Network Time Security against a real chronyd on loopback, started by
// run_with_nts_chronyd.sh (key exchange on localhost:4460, NTP on 123): the
// key exchange with TNtsKeyExchange, then authenticated requests sent by a
// small synchronous UDP helper. chronyd serves this machine's own clock, so
// an authenticated offset is near zero; its command socket counts key
// exchanges and authenticated requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "refusing_clock.h"
#include "sntp/nts_extensions.h"
#include "sntp/nts_ke.h"
#include "sntp/clock_setting.h"
#include "sntp/server_clock.h"

namespace kelvaron {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "sntp_nts_chrony_tests";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { App.reset(); }
    std::unique_ptr<QCoreApplication> App;
};
const auto* const appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

struct TKeResult {
    std::optional<TNtsSession> Session;
    QString Error;
};

TKeResult KeyExchange(const QString& host = QStringLiteral("localhost")) {
    TKeResult result;
    TNtsKeyExchange exchange;
    QEventLoop loop;
    QObject::connect(&exchange, &TNtsKeyExchange::succeeded, &loop, [&](const TNtsSession& session) {
        result.Session = session;
        loop.quit();
    });
    QObject::connect(&exchange, &TNtsKeyExchange::failed, &loop, [&](const QString& message) {
        result.Error = message;
        loop.quit();
    });
    exchange.start(host, NtsDefaultKePort, 5000);
    loop.exec();
    return result;
}

std::int64_t NowUnixNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct TExchange {
    Bytes Reply;
    std::int64_t SentNanos = 0;
    std::int64_t ReceivedNanos = 0;
};

// One datagram to 127.0.0.1:123 and the first answer within a second.
TExchange SendAndReceive(const Bytes& request) {
    TExchange exchange;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(123);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    exchange.SentNanos = NowUnixNanos();
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 1000) == 1) {
        Bytes buffer(2048);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        exchange.ReceivedNanos = NowUnixNanos();
        if (n > 0) buffer.resize(static_cast<std::size_t>(n)), exchange.Reply = buffer;
    }
    ::close(fd);
    return exchange;
}

struct TMeasurement {
    double Offset = 0;   // seconds, RFC 5905's theta
    double Delay = 0;    // seconds, the round trip less the server's time
    double ReceiveAfterSend = 0;     // T2 - T1
    double ReplyBeforeArrival = 0;   // T4 - T3
};

TMeasurement Measure(const TExchange& exchange, const TNtpReply& reply) {
    const TNtpTimestamp t1 = NtpTimestampFromUnixNanos(exchange.SentNanos);
    const TNtpTimestamp t4 = NtpTimestampFromUnixNanos(exchange.ReceivedNanos);
    TMeasurement m;
    m.ReceiveAfterSend = NtpSecondsBetween(reply.Receive, t1);
    m.ReplyBeforeArrival = NtpSecondsBetween(t4, reply.Transmit);
    m.Offset = (m.ReceiveAfterSend - m.ReplyBeforeArrival) / 2;
    m.Delay = m.ReceiveAfterSend + m.ReplyBeforeArrival;
    return m;
}

// chronyc serverstats through chronyd's command socket: "label : value".
std::map<std::string, long> ServerStats() {
    std::map<std::string, long> stats;
    const char* chronyc = std::getenv("KELVARON_CHRONYC");
    const char* dir = std::getenv("KELVARON_NTS_DIR");
    if (chronyc == nullptr || *chronyc == '\0' || dir == nullptr) return stats;
    QProcess process;
    process.start(QString::fromLocal8Bit(chronyc),
                  {QStringLiteral("-h"), QString::fromLocal8Bit(dir) + QStringLiteral("/chronyd.sock"), QStringLiteral("serverstats")});
    process.waitForFinished(5000);
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        stats[line.left(colon).trimmed().toStdString()] = line.mid(colon + 1).trimmed().toLong();
    }
    return stats;
}

// The offset of the NTS Authenticator field in a reply.
std::size_t AuthenticatorOffset(const Bytes& reply) {
    for (const TNtpExtensionField& field : ParseNtpExtensionFields(std::span(reply).subspan(NtpPacketSize))) {
        if (field.Type == NtpFieldNtsAuthenticator) return NtpPacketSize + field.Offset;
    }
    ADD_FAILURE() << "no authenticator in chronyd's reply";
    return 0;
}

TEST(NtsChrony, OneKeyExchangeServesTwentyAuthenticatedRequests) {
    const auto before = ServerStats();
    const TKeResult ke = KeyExchange();
    ASSERT_TRUE(ke.Session) << ke.Error.toStdString();
    TNtsSession session = *ke.Session;
    EXPECT_EQ(session.NtpServer(), "localhost");
    EXPECT_EQ(session.NtpPort(), 123);
    EXPECT_EQ(session.CookieCount(), 8u);

    // chronyd serves this machine's clock: every reply's times lie between
    // the request's sending and the reply's arrival (1 ms allowed), and the
    // offset of the exchange with the least delay is within 1 ms of zero.
    // (A single offset is uncertain by half its delay, which a loaded
    // machine can stretch.)
    std::optional<TMeasurement> best;
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(session.NeedsKeyExchange()) << i;
        TNtsRequest request = session.BuildRequest();
        const TExchange exchange = SendAndReceive(request.Datagram);
        ASSERT_FALSE(exchange.Reply.empty()) << "no reply to request " << i;
        const TNtsReplyOutcome outcome = session.CheckReply(request, exchange.Reply, true);
        ASSERT_EQ(outcome.Verdict, TNtsReplyVerdict::Authentic) << i << ": " << outcome.Problem;
        EXPECT_EQ(outcome.Reply.Stratum, 3);
        const TMeasurement m = Measure(exchange, outcome.Reply);
        EXPECT_GE(m.ReceiveAfterSend, -0.001) << i;
        EXPECT_GE(m.ReplyBeforeArrival, -0.001) << i;
        if (!best || m.Delay < best->Delay) best = m;
        EXPECT_EQ(session.CookieCount(), 8u) << i << ": the reply refills the jar";
    }

    ASSERT_TRUE(best);
    EXPECT_NEAR(best->Offset, 0.0, 0.001) << "with a delay of " << best->Delay * 1e3 << " ms";

    const auto after = ServerStats();
    if (after.empty()) GTEST_SKIP() << "no chronyc to count with; the cookies were renewed throughout";
    EXPECT_EQ(after.at("NTS-KE connections accepted") - before.at("NTS-KE connections accepted"), 1);
    EXPECT_EQ(after.at("Authenticated NTP packets") - before.at("Authenticated NTP packets"), 20);
    EXPECT_EQ(after.at("NTP packets received") - before.at("NTP packets received"), 20) << "nothing unauthenticated";
}

TEST(NtsChrony, AlteredReplayedAndForeignRepliesAreNeverATime) {
    const TKeResult ke = KeyExchange(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(ke.Session) << ke.Error.toStdString();
    TNtsSession session = *ke.Session;
    TNtsRequest request = session.BuildRequest();
    const Bytes reply = SendAndReceive(request.Datagram).Reply;
    ASSERT_FALSE(reply.empty());

    const std::size_t authenticator = AuthenticatorOffset(reply);
    const struct {
        const char* Name;
        std::size_t Byte;
        TNtsReplyVerdict Verdict;
    } flips[] = {
        {"transmit timestamp", 47, TNtsReplyVerdict::NotAuthentic},
        {"authenticator's SIV tag", authenticator + 4 + 4 + 16 + 5, TNtsReplyVerdict::NotAuthentic},
        {"encrypted cookies", reply.size() - 9, TNtsReplyVerdict::NotAuthentic},
        {"unique identifier", NtpPacketSize + 4 + 7, TNtsReplyVerdict::UniqueIdMismatch},
    };
    const std::size_t cookies = session.CookieCount();
    for (const auto& flip : flips) {
        Bytes altered = reply;
        altered[flip.Byte] ^= 0x01;
        const TNtsReplyOutcome outcome = session.CheckReply(request, altered, true);
        EXPECT_EQ(outcome.Verdict, flip.Verdict) << flip.Name << ": " << outcome.Problem;
        EXPECT_EQ(session.CookieCount(), cookies) << flip.Name;
    }

    // Another request with the same transmit field: only the Unique
    // Identifier tells the replies apart.
    TNtsRequest sameOriginate = request;
    sameOriginate.UniqueId[0] ^= 0x80;
    EXPECT_EQ(session.CheckReply(sameOriginate, reply, true).Verdict, TNtsReplyVerdict::UniqueIdMismatch);

    const TNtsReplyOutcome genuine = session.CheckReply(request, reply, true);
    ASSERT_EQ(genuine.Verdict, TNtsReplyVerdict::Authentic) << genuine.Problem;
    EXPECT_EQ(session.CheckReply(request, reply, true).Verdict, TNtsReplyVerdict::Replayed);
    TNtsRequest next = session.BuildRequest();
    EXPECT_EQ(session.CheckReply(next, reply, true).Verdict, TNtsReplyVerdict::NotForUs) << "an old reply to a new request";
    const TNtsReplyOutcome fresh = session.CheckReply(next, SendAndReceive(next.Datagram).Reply, true);
    EXPECT_EQ(fresh.Verdict, TNtsReplyVerdict::Authentic) << fresh.Problem;
}

TEST(NtsChrony, UnknownCookieBringsAnNtsNak) {
    const TKeResult ke = KeyExchange();
    ASSERT_TRUE(ke.Session) << ke.Error.toStdString();
    // The real keys but a cookie chronyd never issued, as long as its own.
    TNtsSession probe = *ke.Session;
    TNtsRequest spent = probe.BuildRequest();
    const std::size_t cookieSize = ParseNtpExtensionFields(std::span(spent.Datagram).subspan(NtpPacketSize))[1].Body.size();
    TNtsSession session(ke.Session->Keys(), {Bytes(cookieSize, 0x42)}, "localhost", 123);
    TNtsRequest request = session.BuildRequest();
    const Bytes reply = SendAndReceive(request.Datagram).Reply;
    ASSERT_FALSE(reply.empty());
    const TNtsReplyOutcome outcome = session.CheckReply(request, reply, true);
    EXPECT_EQ(outcome.Verdict, TNtsReplyVerdict::NtsNak) << outcome.Problem;
    EXPECT_TRUE(session.NeedsKeyExchange());
}

TEST(NtsChrony, KeyExchangeRefusesAnUntrustedServer) {
    const std::string trusted = std::getenv("SSL_CERT_FILE");
    ::setenv("SSL_CERT_FILE", "/dev/null", 1);
    ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
    const TKeResult ke = KeyExchange();
    ::setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    EXPECT_FALSE(ke.Session);
    EXPECT_THAT(ke.Error.toStdString(), HasSubstr("NTS key exchange with localhost:4460: the server's certificate was refused"));
}

// The server clock as the window and `kelvaron query` use it, with the
// system's sockets, resolver and key exchange: one key exchange, then the
// cookies that chronyd's replies bring serve every later exchange.
TEST(NtsChrony, ServerClockMakesTwentyAuthenticatedExchangesWithOneKeyExchange) {
    const auto before = ServerStats();
    TServerClockSettings settings;
    settings.Host = QStringLiteral("localhost");
    settings.Nts = true;
    settings.FallbackAddress = QStringLiteral("127.0.0.2");  // never asked for an NTS server
    settings.WholeExchangeMs = 3000;
    TServerClock clock(settings, TSntpEnvironment::System());
    std::optional<TSntpExchange> best;
    for (int i = 0; i < 20; ++i) {
        QEventLoop loop;
        clock.WhenExchangeEnds([&loop](const TExchangeReport&, TServerClockVerdict) { loop.quit(); });
        ASSERT_TRUE(clock.StartExchange(true)) << i;
        if (clock.Pending()) loop.exec();
        const TExchangeReport& report = clock.LastReport();
        ASSERT_EQ(report.Result, TExchangeResult::Usable)
            << i << ": " << report.Error.toStdString() << report.NtsProblem.toStdString();
        EXPECT_TRUE(report.Authenticated) << i;
        EXPECT_TRUE(clock.Authenticated()) << i;
        EXPECT_EQ(report.KeyExchanged, i == 0) << i;
        EXPECT_EQ(report.KeServer, QStringLiteral("localhost:4460"));
        EXPECT_EQ(report.NtpServer, QStringLiteral("localhost"));
        EXPECT_EQ(report.NtpPort, 123);
        EXPECT_FALSE(report.Fallback);
        if (!best || report.Exchange.DelaySeconds() < best->DelaySeconds()) best = report.Exchange;
    }
    EXPECT_EQ(clock.KeyExchanges(), 1);
    ASSERT_TRUE(best);
    // chronyd serves this machine's clock; the exchange with the least
    // delay is the least uncertain.
    EXPECT_NEAR(best->OffsetSeconds(), 0.0, 0.001) << "with a delay of " << best->DelaySeconds() * 1e3 << " ms";

    const auto after = ServerStats();
    if (after.empty()) GTEST_SKIP() << "no chronyc to count with";
    EXPECT_EQ(after.at("NTS-KE connections accepted") - before.at("NTS-KE connections accepted"), 1);
    EXPECT_EQ(after.at("Authenticated NTP packets") - before.at("Authenticated NTP packets"), 20);
}

TEST(NtsChrony, ServerClockReportsAKeyExchangeFailureAndAsksNoOne) {
    const std::string trusted = std::getenv("SSL_CERT_FILE");
    ::setenv("SSL_CERT_FILE", "/dev/null", 1);
    ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
    const auto before = ServerStats();
    TServerClockSettings settings;
    settings.Host = QStringLiteral("localhost");
    settings.Nts = true;
    settings.FallbackAddress = QStringLiteral("127.0.0.1");
    settings.WholeExchangeMs = 3000;
    TServerClock clock(settings, TSntpEnvironment::System());
    QEventLoop loop;
    clock.WhenExchangeEnds([&loop](const TExchangeReport&, TServerClockVerdict) { loop.quit(); });
    clock.StartExchange(true);
    if (clock.Pending()) loop.exec();
    ::setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    const TExchangeReport& report = clock.LastReport();
    EXPECT_EQ(report.Result, TExchangeResult::Failed);
    EXPECT_THAT(report.Error.toStdString(), HasSubstr("NTS key exchange with localhost:4460: the server's certificate was refused"));
    EXPECT_FALSE(report.Fallback);
    EXPECT_FALSE(clock.ServerTimeNow().has_value());
    const auto after = ServerStats();
    if (after.empty()) GTEST_SKIP() << "no chronyc to count with";
    EXPECT_EQ(after.at("NTP packets received") - before.at("NTP packets received"), 0) << "no plain request";
}

// "Set Kelvaron" with chronyd as the NTS server, through a setter that only
// records (the process-wide one refuses): both settings carry chronyd's
// authenticated time, which is this machine's own, and the plain built-in
// host (127.0.0.2, where nothing answers) is never needed.
class RecordingSetter final : public TClockSetter {
public:
    std::vector<double> AheadMs;  // the time set less the system's clock at the call
    TSetClockResult SetUtc(TDateTime utc) override {
        const double nowMs = static_cast<double>(NowUnixNanos()) / 1e6;
        AheadMs.push_back((utc - UnixEpochDateTime) * MSecsPerDay - nowMs);
        return {true, 0, {}};
    }
};

TEST(NtsChrony, SetKelvaronTakesOnlyChronydsAuthenticatedTime) {
    const auto setter = std::make_shared<RecordingSetter>();
    const std::shared_ptr<TClockSetter> previous = ReplaceClockSetter(setter);
    TServerClockSettings named;
    named.Host = QStringLiteral("localhost");
    named.Nts = true;
    TServerClock clock(named, TSntpEnvironment::System());
    TServerClockSettings builtIn;
    builtIn.Host = QStringLiteral("127.0.0.2");
    builtIn.ReceiveTimeoutMs = 300;
    std::optional<TClockSettingOutcome> outcome;
    QEventLoop loop;
    TClockSetting::TCallbacks callbacks;
    callbacks.Finished = [&](const TClockSettingOutcome& o) {
        outcome = o;
        loop.quit();
    };
    TClockSetting setting(clock, builtIn, TSntpEnvironment::System(), callbacks);
    ASSERT_TRUE(setting.Start());
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ReplaceClockSetter(previous);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->End, TClockSettingEnd::Set) << outcome->NamedProblem.toStdString() << " / "
                                                   << outcome->BuiltInProblem.toStdString();
    EXPECT_TRUE(outcome->BuiltInSet);
    EXPECT_EQ(outcome->BuiltInHost, QStringLiteral("localhost"));
    EXPECT_EQ(outcome->Host, QStringLiteral("localhost"));
    EXPECT_TRUE(clock.Authenticated());
    ASSERT_EQ(setter->AheadMs.size(), 2U);
    // A setting's time is the server's carried forward to the call; chronyd
    // serves this clock, so the two agree within the exchange's uncertainty.
    for (const double ahead : setter->AheadMs) EXPECT_NEAR(ahead, 0.0, 5.0);
}

}  // namespace
}  // namespace kelvaron
