// The server clock with a Network Time Security server, on the network
// played by the test (fake_network.h): the key exchange replaced by one that
// hands out the test's keys and cookies, the NTP server's replies made by
// nts_fake_server. No sockets, no waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fake_network.h"
#include "nts_fake_server.h"
#include "refusing_clock.h"
#include "sntp/server_clock.h"

namespace kelvaron {
namespace {

using test::NanosPerMs;
using test::NanosPerSecond;
using test::TFakeNetwork;
using test::TNtsAnswer;
using test::TScriptedAnswer;
using test::TFakeKeyExchange;
using test::FakeStarter;

// Addresses in the fake network: the key-exchange host, the NTP server whose name the reports
// carry, and a fallback server these tests expect never to be asked.
const QHostAddress KeAddress(QStringLiteral("192.0.2.40"));
const QHostAddress NtpAddress(QStringLiteral("192.0.2.41"));
const QHostAddress FallbackAddress(QStringLiteral("192.0.2.20"));
// KeName is the host in the settings; NtpName is the NTP server name the reports are expected to
// carry.
const QString KeName = QStringLiteral("nts.example.test");
const QString NtpName = QStringLiteral("ntp.example.test");
// The port the NTP server is registered on by default; reports of the default setup give it as
// NtpPort.
constexpr quint16 NamedNtpPort = 1123;

class NtsServerClockTest : public ::testing::Test {
protected:
    // The fake network starts at a fixed UTC time, each name resolves to one address, the fallback
    // at port 123 always answers so that any fall-back would be seen, and the NTP server answers
    // authentically unless a test changes it.
    void SetUp() override {
        Net->UtcNanos = 1705314030 * NanosPerSecond;
        Net->AddName(KeName, {{KeAddress}});
        Net->AddName(NtpName, {{NtpAddress}});
        Net->AddServer(FallbackAddress, 123, test::AlwaysAnswers());
        Answer(TNtsAnswer::Authentic);
    }

    // Every request answered after 10 ms by a server 250 ms ahead, as `answer` says.
    void Answer(TNtsAnswer answer, int newCookies = -1, std::uint16_t port = NamedNtpPort) {
        // Registers the NTP server's plain replies, then has each one dressed as NTS by NtsDress
        // according to `answer` and `newCookies`, with the log counting authentic requests.
        Net->AddServer(NtpAddress, port, Replies(10));
        Net->SetServerDress(NtpAddress, [this, answer, newCookies](const QByteArray& request, const QByteArray& reply) {
            return test::NtsDress(request, reply, answer, newCookies, &Log);
        });
    }

    // Each scripted answer is the one AlwaysAnswers gives for a server `AheadMs` ahead, delayed by
    // `delayMs` and marked version 4; the script's argument is ignored, so every request gets the
    // same answer.
    test::TServerScript Replies(std::int64_t delayMs) const {
        // Copied into a local so the returned script holds the value rather than a pointer to the
        // fixture.
        const std::int64_t ahead = AheadMs;
        return [delayMs, ahead](int) {
            TScriptedAnswer a = test::AlwaysAnswers(ahead)(0);
            a.DelayMs = delayMs;
            a.Version = 4;
            return a;
        };
    }

    // NTS on with the key exchange at port 4461, and both the receive timeout and the whole
    // exchange limited to 2000 ms.
    TServerClockSettings Settings() const {
        TServerClockSettings s;
        s.Host = KeName;
        s.Nts = true;
        s.NtsKePort = 4461;
        s.FallbackAddress = FallbackAddress.toString();
        s.ReceiveTimeoutMs = 2000;
        s.WholeExchangeMs = 2000;
        return s;
    }

    // Built on first use, so a test may first put its own clock into FClock; the fake key exchange
    // is installed before any exchange can start.
    TServerClock& Clock() {
        if (!FClock) {
            FClock = std::make_unique<TServerClock>(Settings(), Net->Environment());
            FClock->setNtsKeyExchange(FakeStarter(Net, Ke));
        }
        return *FClock;
    }

    // Records the boot time at the start for the deadline checks, then runs the fake network until
    // the exchange is no longer pending; the returned reference is the clock's last report, which
    // the next exchange replaces.
    const TExchangeReport& ExchangeNow() {
        StartBoot = Net->BootNanos;
        EXPECT_TRUE(Clock().StartExchange(true));
        EXPECT_TRUE(Clock().Pending());
        EXPECT_TRUE(Net->RunUntil([this] { return !Clock().Pending(); }));
        return Clock().LastReport();
    }

    // Counts the requests the fake network saw sent to `address`.
    std::size_t SentTo(const QHostAddress& address) const {
        return static_cast<std::size_t>(std::count_if(Net->Sent.begin(), Net->Sent.end(),
                                                      [&address](const test::TSentRequest& r) { return r.To.isEqual(address); }));
    }

    // Handed both to the clock's environment and to the fake key-exchange starter, so both work on
    // the same simulated time and traffic.
    std::shared_ptr<TFakeNetwork> Net = std::make_shared<TFakeNetwork>();
    // Tests set its cookies, error and duration, and read back the host, port, timeout and number
    // of starts it saw.
    std::shared_ptr<TFakeKeyExchange> Ke = std::make_shared<TFakeKeyExchange>();
    // Counts the requests the dressed replies answered authentically.
    test::TNtsServerLog Log;
    // How far the simulated server's clock is ahead of the fake network's, in milliseconds.
    std::int64_t AheadMs = 250;
    std::int64_t StartBoot = 0;
    std::unique_ptr<TServerClock> FClock;
};

TEST_F(NtsServerClockTest, AuthenticReplyGivesAnAuthenticatedTimeFromTheNamedNtpServer) {
    const TExchangeReport& report = ExchangeNow();
    ASSERT_EQ(report.Result, TExchangeResult::Usable) << report.Error.toStdString() << report.NtsProblem.toStdString();
    EXPECT_TRUE(report.Authenticated);
    EXPECT_TRUE(Clock().Authenticated());
    EXPECT_TRUE(report.KeyExchanged);
    // The report names the key-exchange server as host and port, and the NTP server as NtpName at
    // NamedNtpPort.
    EXPECT_EQ(report.KeServer, QStringLiteral("nts.example.test:4461"));
    EXPECT_EQ(report.NtpServer, NtpName);
    EXPECT_EQ(report.NtpPort, NamedNtpPort);
    EXPECT_EQ(Ke->Host, KeName);
    EXPECT_EQ(Ke->Port, 4461);
    EXPECT_EQ(Clock().KeyExchanges(), 1);
    EXPECT_EQ(Log.AuthenticRequests, 1);
    EXPECT_EQ(SentTo(NtpAddress), 1U);
    ASSERT_TRUE(Clock().Offset().has_value());
    // The offset is in nanoseconds: 250 ms ahead gives 2.5e8, and the 2 ns tolerance leaves no
    // room for the 10 ms reply delay to show in it.
    EXPECT_NEAR(static_cast<double>(Clock().Offset()->count()), static_cast<double>(AheadMs) * 1e6, 2.0);
}

// Nothing but an authentic reply to the request is a time; the exchange
// waits on for one and, when none comes, ends without a time and says why.
struct RefusedCase {
    // Name is the test suffix, Answer how the server dresses its reply, and Problem a fragment
    // expected in the report's NtsProblem.
    const char* Name;
    TNtsAnswer Answer;
    const char* Problem;  // part of the report's reason
};

class NtsRefusedReplyTest : public NtsServerClockTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each refused reply ends the exchange without a time although the server answers in time, and the
// reason is matched case-insensitively.
TEST_P(NtsRefusedReplyTest, IsNeverATime) {
    const RefusedCase& c = GetParam();
    Answer(c.Answer);
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, TExchangeResult::NoUsableReply);
    EXPECT_FALSE(report.Authenticated);
    EXPECT_FALSE(Clock().Authenticated());
    EXPECT_FALSE(Clock().ServerTimeNow().has_value());
    EXPECT_NE(Clock().Verdict(), TServerClockVerdict::ServerTime);
    EXPECT_TRUE(report.NtsProblem.contains(QLatin1String(c.Problem), Qt::CaseInsensitive))
        << report.NtsProblem.toStdString();
    // Never the fallback address, never plain SNTP.
    EXPECT_EQ(SentTo(FallbackAddress), 0U);
    // Every request sent went to the NTP server, so no plain request reached any other address.
    EXPECT_EQ(SentTo(NtpAddress), static_cast<std::size_t>(Net->Sent.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, NtsRefusedReplyTest,
    ::testing::Values(RefusedCase{"TransmitBitFlipped", TNtsAnswer::TransmitBitFlipped, "does not verify"},
                      RefusedCase{"AuthenticatorFlipped", TNtsAnswer::AuthenticatorFlipped, "does not verify"},
                      RefusedCase{"OtherUniqueId", TNtsAnswer::OtherUniqueId, "Unique Identifier"},
                      RefusedCase{"NoAuthenticator", TNtsAnswer::NoAuthenticator, "no NTS Authenticator"},
                      RefusedCase{"PlainOnly", TNtsAnswer::PlainOnly, "Unique Identifier"},
                      RefusedCase{"Nak", TNtsAnswer::Nak, "NTS NAK"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.Name); });

TEST_F(NtsServerClockTest, ForgedRepliesWaitForTheAuthenticOneThatFollows) {
    // A forger answers each request first with one bit changed; the server's
    // own reply comes after it and is the one taken.
    Net->SetServerDress(NtpAddress, [this](const QByteArray& request, const QByteArray& reply) {
        const QByteArray forged = test::NtsDress(request, reply, TNtsAnswer::TransmitBitFlipped);
        const QByteArray genuine = test::NtsDress(request, reply, TNtsAnswer::Authentic, -1, &Log);
        // The forged reply is returned at the 10 ms reply time; the genuine one arrives 15 ms
        // later, at 25 ms, and only it is logged.
        Net->CallAfter(std::chrono::milliseconds(15), [this, genuine] {
            Net->DeliverToAll({genuine, NtpAddress, NamedNtpPort, std::nullopt});
        });
        return forged;
    });
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, TExchangeResult::Usable);
    EXPECT_TRUE(report.Authenticated);
    // One logged authentic request and a usable result show the forgery did not end the exchange
    // and the later genuine reply was taken.
    EXPECT_EQ(Log.AuthenticRequests, 1);
}

// Each authentic reply refills the cookie its request used, so the jar stays at 8 and only the
// first exchange needs a key exchange; RunFor spaces the exchanges 20 s apart.
TEST_F(NtsServerClockTest, CookiesFromTheRepliesServeTwentyExchangesWithOneKeyExchange) {
    for (int i = 0; i < 20; ++i) {
        const TExchangeReport& report = ExchangeNow();
        ASSERT_EQ(report.Result, TExchangeResult::Usable) << "exchange " << i;
        EXPECT_TRUE(report.Authenticated);
        EXPECT_EQ(report.KeyExchanged, i == 0) << "exchange " << i;
        EXPECT_EQ(Clock().NtsCookies(), 8U) << "exchange " << i;
        Net->RunFor(20 * NanosPerSecond);
    }
    EXPECT_EQ(Clock().KeyExchanges(), 1);
    EXPECT_EQ(Ke->Started, 1);
    EXPECT_EQ(Log.AuthenticRequests, 20);
}

// With no cookies in the replies, each exchange uses one of the 3 the key exchange hands out: the
// jar holds 2, 1, then 0, and the fourth exchange finds it empty and runs the second key exchange,
// so the pattern repeats.
TEST_F(NtsServerClockTest, ServerThatSendsNoCookiesBackCallsForAKeyExchangeWhenTheJarIsEmpty) {
    Answer(TNtsAnswer::Authentic, 0);
    Ke->Cookies = 3;
    std::vector<int> keyExchanges;
    std::vector<std::size_t> cookiesLeft;
    for (int i = 0; i < 7; ++i) {
        const TExchangeReport& report = ExchangeNow();
        ASSERT_EQ(report.Result, TExchangeResult::Usable) << "exchange " << i;
        keyExchanges.push_back(Clock().KeyExchanges());
        cookiesLeft.push_back(Clock().NtsCookies());
    }
    EXPECT_EQ(keyExchanges, (std::vector<int>{1, 1, 1, 2, 2, 2, 3}));
    EXPECT_EQ(cookiesLeft, (std::vector<std::size_t>{2, 1, 0, 2, 1, 0, 2}));
}

// A NAK is reported as neither a rejected nor a usable reply and leaves no cookies, so the next
// exchange must begin with a key exchange, the second in all.
TEST_F(NtsServerClockTest, NakLeadsToAKeyExchangeAtTheNextExchange) {
    Answer(TNtsAnswer::Nak);
    const TExchangeReport& nak = ExchangeNow();
    EXPECT_EQ(nak.Result, TExchangeResult::NoUsableReply);
    EXPECT_NE(nak.Exchange.Outcome, TSntpOutcome::Rejected) << "the NAK is not reported as a reply";
    EXPECT_NE(nak.Exchange.Outcome, TSntpOutcome::Usable);
    EXPECT_EQ(Clock().NtsCookies(), 0U);
    Answer(TNtsAnswer::Authentic);
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, TExchangeResult::Usable);
    EXPECT_TRUE(report.KeyExchanged);
    EXPECT_EQ(Clock().KeyExchanges(), 2);
}

// A failing key exchange ends the exchange as Failed with the key-exchange server named in the
// error, sends no NTP request and does not fall back; the next exchange retries it.
TEST_F(NtsServerClockTest, KeyExchangeFailureIsTheErrorAndNothingElseIsAsked) {
    Ke->Error = QStringLiteral("the certificate is not trusted");
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, TExchangeResult::Failed);
    EXPECT_TRUE(report.Error.startsWith(QStringLiteral("NTS key exchange with nts.example.test:4461: ")))
        << report.Error.toStdString();
    EXPECT_EQ(report.HostError, report.Error);
    EXPECT_FALSE(report.Fallback);
    EXPECT_FALSE(report.Authenticated);
    EXPECT_TRUE(Net->Sent.empty());
    // The next exchange tries the key exchange again.
    Ke->Error.clear();
    EXPECT_EQ(ExchangeNow().Result, TExchangeResult::Usable);
    EXPECT_EQ(Clock().KeyExchanges(), 2);
}

// With NtsNtpPortSet the configured Port replaces the default port while the server name stays
// NtpName; the server is registered at 2123, so only that port can answer.
TEST_F(NtsServerClockTest, ExplicitNtpPortOverridesTheNamedOne) {
    auto settings = Settings();
    settings.NtsNtpPortSet = true;
    settings.Port = 2123;
    FClock = std::make_unique<TServerClock>(settings, Net->Environment());
    FClock->setNtsKeyExchange(FakeStarter(Net, Ke));
    Answer(TNtsAnswer::Authentic, -1, 2123);
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, TExchangeResult::Usable);
    EXPECT_EQ(report.NtpPort, 2123);
    EXPECT_EQ(report.NtpServer, NtpName);
}

// The key exchange and the requests share one deadline.
struct DeadlineCase {
    const char* Name;
    std::int64_t KeyExchangeMs;
    std::int64_t ReplyDelayMs;
    TExchangeResult Result;
};

class NtsDeadlineTest : public NtsServerClockTest, public ::testing::WithParamInterface<DeadlineCase> {};

// The key exchange is given the whole 2000 ms as its own timeout, and in every case the exchange
// ends within 2000 ms of boot time.
TEST_P(NtsDeadlineTest, WholeExchangeEndsWithinItsTimeOut) {
    const DeadlineCase& c = GetParam();
    Ke->TakesMs = c.KeyExchangeMs;
    Net->AddServer(NtpAddress, NamedNtpPort, Replies(c.ReplyDelayMs));
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, c.Result);
    EXPECT_EQ(Ke->TimeoutMs, 2000);
    EXPECT_LE(Net->BootNanos - StartBoot, 2000 * NanosPerMs);
}

// 40 + 10 and 1500 + 300 = 1800 fit in 2000 ms; 1500 + 700 = 2200 does not, so the key exchange
// succeeds but no reply comes in time; a 5000 ms key exchange is cut off and fails.
INSTANTIATE_TEST_SUITE_P(
    Deadlines, NtsDeadlineTest,
    ::testing::Values(DeadlineCase{"QuickBoth", 40, 10, TExchangeResult::Usable},
                      DeadlineCase{"SlowKeyExchangeLeavesTimeForTheReply", 1500, 300, TExchangeResult::Usable},
                      DeadlineCase{"ReplyLaterThanTheTimeLeft", 1500, 700, TExchangeResult::NoUsableReply},
                      DeadlineCase{"KeyExchangeBeyondTheTimeOut", 5000, 10, TExchangeResult::Failed}),
    [](const ::testing::TestParamInfo<DeadlineCase>& param) { return std::string(param.param.Name); });

// Without a whole-exchange time-out (as the window asks), the key exchange
// and the requests share the time-out and the last request's second.
TEST_F(NtsServerClockTest, WithoutAWholeTimeOutTheExchangeEndsWithinTheRepliesWait) {
    // Without WholeExchangeMs the limit becomes 3000 ms, the 2000 ms receive timeout plus one
    // second, as the key exchange's timeout shows.
    auto settings = Settings();
    settings.WholeExchangeMs.reset();
    FClock = std::make_unique<TServerClock>(settings, Net->Environment());
    FClock->setNtsKeyExchange(FakeStarter(Net, Ke));
    const struct {
        std::int64_t KeyExchangeMs;
        std::int64_t ReplyDelayMs;
        TExchangeResult Result;
    } cases[] = {
        {1500, 1400, TExchangeResult::Usable},         // ends at 2900 ms
        {1500, 1600, TExchangeResult::NoUsableReply},  // would end at 3100 ms
        {2500, 10, TExchangeResult::Usable},           // a slow key exchange leaves time for a quick reply
        {3500, 10, TExchangeResult::Failed},           // the key exchange alone takes longer than the whole wait
    };
    for (const auto& c : cases) {
        // Switching the key-exchange port drops the cookies, so every case starts with a new key
        // exchange.
        Clock().setNts(true, 4460);  // a new key exchange each time
        Ke->TakesMs = c.KeyExchangeMs;
        Net->AddServer(NtpAddress, NamedNtpPort, Replies(c.ReplyDelayMs));
        const TExchangeReport& report = ExchangeNow();
        EXPECT_EQ(report.Result, c.Result) << c.KeyExchangeMs << "+" << c.ReplyDelayMs;
        EXPECT_LE(Net->BootNanos - StartBoot, 3000 * test::NanosPerMs) << c.KeyExchangeMs << "+" << c.ReplyDelayMs;
        EXPECT_EQ(Ke->TimeoutMs, 3000);
        // Restores the port so that the next pass's switch to 4460 is again a change.
        Clock().setNts(true, 4461);
    }
}

// Changing the key-exchange port or the host empties the cookie jar; changing the host alone
// starts no key exchange, so the count stays at 2.
TEST_F(NtsServerClockTest, ChangingTheServerDropsTheCookies) {
    EXPECT_EQ(ExchangeNow().Result, TExchangeResult::Usable);
    Clock().setNts(true, 4460);
    EXPECT_EQ(Clock().NtsCookies(), 0U);
    EXPECT_EQ(ExchangeNow().Result, TExchangeResult::Usable);
    EXPECT_EQ(Ke->Port, 4460);
    Clock().setHost(QStringLiteral("other.example.test"));
    EXPECT_EQ(Clock().NtsCookies(), 0U);
    EXPECT_EQ(Clock().KeyExchanges(), 2);
}

}  // namespace
}  // namespace kelvaron
