// TIdSNTP against a scripted responder on loopback: the exchange, the
// spoofing defences, time-outs and clock setting through a fake setter.
#include <gtest/gtest.h>

#include <ostream>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "local_zone.h"
#include "ntp_responder.h"
#include "refusing_clock.h"
#include "sntp/IdSNTP.h"

namespace kelvaron {
namespace {

using test::MakeReply;
using test::TBytes;
using test::TNtpResponder;
using test::Answer;
using test::TReplyFields;
using test::With;
using test::TResponderDatagram;
using test::TResponderScript;

constexpr double UnixEpoch = 25569.0;  // 1970-01-01 as a TDateTime
constexpr int ShortTimeoutMs = 300;

// The tests compare local times with UTC timestamps, so they run in UTC.
class UtcEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
};
const auto* const utcEnvironment = ::testing::AddGlobalTestEnvironment(new UtcEnvironment);

bool InNetworkNamespace() { return std::getenv("KELVARON_TEST_NETNS") != nullptr; }

TDateTime FromUnixMs(std::int64_t ms) { return UnixEpoch + static_cast<double>(ms) / MSecsPerDay; }

double OffsetMs(const TIdSNTP& client) { return client.ClockOffset() * MSecsPerDay; }

std::unique_ptr<TIdSNTP> ClientFor(const TNtpResponder& responder, const char* host = "127.0.0.1") {
    auto client = std::make_unique<TIdSNTP>();
    client->setHost(QString::fromLatin1(host));
    client->setPort(responder.Port());
    client->setReceiveTimeout(ShortTimeoutMs);
    client->setActive(true);
    return client;
}

// T2 and T3 are the responder's, fixed by the test; T1 and T4 are the
// client's readings of the system clock, which the test brackets with its
// own. Offset and delay must lie where those bounds put them.
TEST(Exchange, UsableReplyGivesTheServersTransmitTime) {
    const TNtpTimestamp received{3913056000u, 0x40000000u};     // 2024-01-01 00:00:00.250
    const TNtpTimestamp transmitted{3913056001u, 0x80000001u};  // 00:00:01.500
    TReplyFields reply;
    reply.Receive = received;
    reply.Transmit = transmitted;
    TNtpResponder responder(Answer(reply));
    auto client = ClientFor(responder);

    const std::int64_t beforeMs = test::UnixMsNow();
    const TDateTime result = client->ServerDateTime();
    const std::int64_t afterMs = test::UnixMsNow();

    const TDateTime t2 = EncodeDate(2024, 1, 1) + 250 / MSecsPerDay;
    const TDateTime t3 = EncodeDate(2024, 1, 1) + 1500 / MSecsPerDay;
    EXPECT_NEAR(result, t3, 1e-10);
    EXPECT_EQ(result, client->TransmitTime());
    EXPECT_NEAR(client->ReceiveTime(), t2, 1e-10);
    EXPECT_GE(client->OriginateTime(), FromUnixMs(beforeMs) - 1e-10);
    EXPECT_LE(client->OriginateTime(), client->DestinationTime());
    EXPECT_LE(client->DestinationTime(), FromUnixMs(afterMs) + 1e-10);

    // ((T2 - T1) + (T3 - T4)) / 2 with T1 and T4 anywhere in [before, after];
    // the delay (T4 - T1) - (T3 - T2) at most the bracket less the server's
    // 1.25 s between receiving and sending.
    const double t2UnixMs = static_cast<double>(test::UnixMsOf(received));
    const double t3UnixMs = static_cast<double>(test::UnixMsOf(transmitted));
    const double offsetLowMs = (t2UnixMs + t3UnixMs) / 2 - static_cast<double>(afterMs);
    const double offsetHighMs = (t2UnixMs + t3UnixMs) / 2 - static_cast<double>(beforeMs);
    // TDateTime differences of years carry rounding of some microseconds.
    constexpr double RoundingMs = 0.01;
    EXPECT_GE(OffsetMs(*client), offsetLowMs - RoundingMs);
    EXPECT_LE(OffsetMs(*client), offsetHighMs + RoundingMs);
    EXPECT_GE(client->RoundTripTime() * MSecsPerDay, -1250.0 - RoundingMs);
    EXPECT_LE(client->RoundTripTime() * MSecsPerDay, static_cast<double>(afterMs - beforeMs) - 1250.0 + RoundingMs);
    // The full-precision values keep within the same bounds, give or take
    // the millisecond the fields are cut to.
    const TSntpExchange& exchange = client->LastExchange();
    EXPECT_GE(exchange.OffsetSeconds() * 1000.0, offsetLowMs - 1.0);
    EXPECT_LE(exchange.OffsetSeconds() * 1000.0, offsetHighMs + 1.0);
    EXPECT_EQ(exchange.Receive, received);
    EXPECT_EQ(exchange.Transmit, transmitted);
    EXPECT_EQ(exchange.Requests, 1);
    EXPECT_EQ(exchange.Outcome, TSntpOutcome::Usable);
    EXPECT_EQ(exchange.Reply.Stratum, 2);
    EXPECT_EQ(exchange.Address, QHostAddress(QHostAddress::LocalHost));
}

// A responder whose clock runs a known amount ahead of (or behind) the
// system clock, by fractions of a millisecond: the offset from the full
// timestamps is that amount, to well within a millisecond on loopback (the
// best of a few exchanges, as scheduling can delay one).
class FullPrecisionOffset : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(FullPrecisionOffset, IsTheServersLead) {
    const std::int64_t leadNanos = GetParam();
    TReplyFields reply;
    reply.ShiftNanos = leadNanos;
    TNtpResponder responder(Answer(reply));
    auto client = ClientFor(responder);
    double bestErrorMs = 1e9;
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(client->ServerDateTime(), 0.0);
        const double errorMs = client->LastExchange().OffsetSeconds() * 1000.0 - static_cast<double>(leadNanos) / 1e6;
        if (std::fabs(errorMs) < std::fabs(bestErrorMs)) bestErrorMs = errorMs;
    }
    EXPECT_LT(std::fabs(bestErrorMs), 0.05) << "best error " << bestErrorMs << " ms";
}

INSTANTIATE_TEST_SUITE_P(Leads, FullPrecisionOffset,
                         ::testing::Values(std::int64_t{12345600}, std::int64_t{432100}, std::int64_t{-7777700}),
                         [](const ::testing::TestParamInfo<std::int64_t>& p) {
                             return (p.param < 0 ? "behind_" : "ahead_") +
                                    std::to_string(p.param < 0 ? -p.param : p.param) + "ns";
                         });

// Lost datagrams over a real socket: the responder ignores the requests the
// table names; a request follows every half time-out while no reply came.
struct LossCase {
    const char* Name;
    std::set<int> Ignored;  // requests (from 0) the responder drops
    bool Usable;
    std::size_t Requests;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.Name; }

class LostDatagrams : public ::testing::TestWithParam<LossCase> {};

TEST_P(LostDatagrams, AreSentAgainUpToThreeTimes) {
    const LossCase& c = GetParam();
    int seen = 0;
    TNtpResponder responder([&c, &seen](const TBytes& request) {
        if (c.Ignored.count(seen++) != 0) return std::vector<TResponderDatagram>{};
        return std::vector<TResponderDatagram>{{MakeReply(request, TReplyFields{}), false}};
    });
    auto client = ClientFor(responder);
    EXPECT_EQ(client->ServerDateTime() != 0.0, c.Usable);
    EXPECT_EQ(responder.Requests().size(), c.Requests);
    EXPECT_EQ(client->LastExchange().Requests, static_cast<int>(c.Requests));
    std::set<TBytes> cookies;
    for (const TBytes& request : responder.Requests()) cookies.insert(TBytes(request.begin() + 40, request.end()));
    EXPECT_EQ(cookies.size(), c.Requests) << "each request has a cookie of its own";
}

INSTANTIATE_TEST_SUITE_P(Table, LostDatagrams,
                         ::testing::Values(LossCase{"None", {}, true, 1}, LossCase{"First", {0}, true, 2},
                                           LossCase{"FirstTwo", {0, 1}, true, 3},
                                           LossCase{"All", {0, 1, 2}, false, 3}),
                         [](const ::testing::TestParamInfo<LossCase>& p) { return std::string(p.param.Name); });

// The first reply comes after the second request left (which is lost): it
// still counts, with the first request's send time as T1. The responder
// stamps its receive time as the request arrives and its transmit time after
// its wait, so the round trip is near 0 with the right T1, and some 125 ms
// below 0 with the second request's (sent half the time-out later).
TEST(Exchange, ALateReplyToTheFirstRequestCountsWithItsOwnSendTime) {
    static constexpr int WaitMs = 250;  // beyond the resend after ShortTimeoutMs / 2
    int seen = 0;
    TNtpResponder responder([&seen](const TBytes& request) {
        if (seen++ != 0) return std::vector<TResponderDatagram>{};
        std::this_thread::sleep_for(std::chrono::milliseconds(WaitMs));
        return std::vector<TResponderDatagram>{{MakeReply(request, TReplyFields{}), false}};
    });
    auto client = ClientFor(responder);
    ASSERT_NE(client->ServerDateTime(), 0.0);
    EXPECT_EQ(client->LastExchange().Requests, 2);
    EXPECT_GT(client->LastExchange().DelaySeconds() * 1000.0, -50.0);
    EXPECT_LT(client->LastExchange().DelaySeconds() * 1000.0, 100.0);
}

TEST(Exchange, OffsetIsPositiveWhenTheServerIsAhead) {
    TReplyFields reply;
    reply.ShiftMs = 10000;
    TNtpResponder responder(Answer(reply));
    auto client = ClientFor(responder);
    ASSERT_NE(client->ServerDateTime(), 0.0);
    EXPECT_NEAR(OffsetMs(*client), 10000.0, 1000.0);
    // T1 is the local send time with whole milliseconds.
    const double t1Ms = (client->OriginateTime() - UnixEpoch) * MSecsPerDay;
    EXPECT_NEAR(t1Ms, std::nearbyint(t1Ms), 1e-3);
}

TEST(Exchange, EachRequestCarriesAFreshNonZeroCookie) {
    TNtpResponder responder(Answer(TReplyFields{}));
    auto client = ClientFor(responder);
    constexpr int Exchanges = 4;
    for (int i = 0; i < Exchanges; ++i) ASSERT_NE(client->ServerDateTime(), 0.0);

    const std::vector<TBytes> requests = responder.Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(Exchanges));
    std::set<TBytes> cookies;
    for (const TBytes& request : requests) {
        ASSERT_EQ(request.size(), NtpPacketSize);
        EXPECT_EQ(request[0], 0x1B);
        for (std::size_t i = 1; i < 40; ++i) EXPECT_EQ(request[i], 0) << "byte " << i;
        const TBytes cookie(request.begin() + 40, request.end());
        EXPECT_NE(cookie, TBytes(8, 0));
        cookies.insert(cookie);
    }
    EXPECT_EQ(cookies.size(), static_cast<std::size_t>(Exchanges));
}

// Datagrams that must not be taken for the reply, sent before the genuine
// one; the genuine reply says the server is 10 s ahead, the impostor 1000 s.
struct ImpostorCase {
    const char* what;
    TReplyFields reply;
    bool fromOtherPort;
    bool fromOtherAddress;
};

// Names the case in test output and CTest test names.
void PrintTo(const ImpostorCase& c, std::ostream* os) { *os << c.what; }

TReplyFields Impostor(void (*change)(TReplyFields&)) {
    TReplyFields reply;
    reply.ShiftMs = 1000000;
    change(reply);
    return reply;
}

const ImpostorCase Impostors[] = {
    {"wrong originate", Impostor([](TReplyFields& s) { s.Originate = 0x0123456789ABCDEFULL; }), false, false},
    {"zero originate", Impostor([](TReplyFields& s) { s.Originate = 0; }), false, false},
    {"mode 3", Impostor([](TReplyFields& s) { s.Mode = 3; }), false, false},
    {"mode 5", Impostor([](TReplyFields& s) { s.Mode = 5; }), false, false},
    {"another port", Impostor([](TReplyFields&) {}), true, false},
    {"another address", Impostor([](TReplyFields&) {}), false, true},
};

class Spoofing : public ::testing::TestWithParam<ImpostorCase> {};

TEST_P(Spoofing, ImpostorBeforeTheReplyIsIgnored) {
    const ImpostorCase c = GetParam();
    TReplyFields genuine;
    genuine.ShiftMs = 10000;
    TNtpResponder responder([&](const TBytes& request) {
        return std::vector<TResponderDatagram>{{MakeReply(request, c.reply), c.fromOtherPort, c.fromOtherAddress},
                                               {MakeReply(request, genuine), false}};
    });
    auto client = ClientFor(responder);
    ASSERT_NE(client->ServerDateTime(), 0.0) << c.what;
    EXPECT_NEAR(OffsetMs(*client), 10000.0, 1000.0) << c.what;
}

TEST_P(Spoofing, ImpostorAloneIsNoReply) {
    const ImpostorCase c = GetParam();
    TNtpResponder responder([&](const TBytes& request) {
        return std::vector<TResponderDatagram>{{MakeReply(request, c.reply), c.fromOtherPort, c.fromOtherAddress}};
    });
    auto client = ClientFor(responder);
    EXPECT_EQ(client->ServerDateTime(), 0.0) << c.what;
    EXPECT_EQ(client->LastExchange().Outcome, TSntpOutcome::NoReply) << c.what;
    EXPECT_EQ(client->TransmitTime(), 0.0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Impostors, Spoofing, ::testing::ValuesIn(Impostors));

// A first exchange fills the fields; a failed second one must leave them.
class FailedExchange : public ::testing::Test {
protected:
    void FirstExchange(TIdSNTP& client) {
        ASSERT_NE(client.ServerDateTime(), 0.0);
        FFields = Fields(client);
    }
    static std::vector<TDateTime> Fields(const TIdSNTP& c) {
        return {c.DestinationTime(), c.ClockOffset(), c.OriginateTime(),
                c.ReceiveTime(), c.RoundTripTime(), c.TransmitTime()};
    }
    std::vector<TDateTime> FFields;
    int FRequests = 0;
};

TEST_F(FailedExchange, ShortRepliesGiveZeroAndKeepTheFields) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{47}}) {
        FRequests = 0;
        TNtpResponder responder([&](const TBytes& request) {
            TReplyFields reply;
            if (FRequests++ > 0) reply.Size = size;
            return std::vector<TResponderDatagram>{{MakeReply(request, reply), false}};
        });
        auto client = ClientFor(responder);
        FirstExchange(*client);
        EXPECT_EQ(client->ServerDateTime(), 0.0) << size << " bytes";
        EXPECT_EQ(client->LastExchange().Outcome, TSntpOutcome::ShortReply) << size << " bytes";
        EXPECT_EQ(Fields(*client), FFields) << size << " bytes";
    }
}

TEST_F(FailedExchange, NoReplyGivesZeroAndKeepsTheFields) {
    TNtpResponder responder([&](const TBytes& request) {
        if (FRequests++ > 0) return std::vector<TResponderDatagram>{};
        return std::vector<TResponderDatagram>{{MakeReply(request, TReplyFields{}), false}};
    });
    auto client = ClientFor(responder);
    FirstExchange(*client);
    EXPECT_EQ(client->ServerDateTime(), 0.0);
    EXPECT_EQ(client->LastExchange().Outcome, TSntpOutcome::NoReply);
    EXPECT_EQ(Fields(*client), FFields);
}

TEST(Exchange, RepliesLongerThan48BytesAreUsable) {
    TReplyFields reply;
    reply.Size = 68;  // a 20-byte extension the client ignores
    TNtpResponder responder(Answer(reply));
    auto client = ClientFor(responder);
    EXPECT_NE(client->ServerDateTime(), 0.0);
}

struct RejectedCase {
    const char* what;
    TReplyFields reply;
    bool stratumCheck;
    TReplyRejection rejection;
};

// Names the case in test output and CTest test names.
void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.what; }

class RejectedReplies : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedReplies, GiveZeroButFillTheFields) {
    const RejectedCase& c = GetParam();
    TNtpResponder responder(Answer(c.reply));
    auto client = ClientFor(responder);
    client->setStratumCheck(c.stratumCheck);
    const TDateTime result = client->ServerDateTime();
    if (c.rejection == TReplyRejection::None) {
        EXPECT_NE(result, 0.0) << c.what;
        EXPECT_EQ(client->LastExchange().Outcome, TSntpOutcome::Usable) << c.what;
        return;
    }
    EXPECT_EQ(result, 0.0) << c.what;
    EXPECT_EQ(client->LastExchange().Outcome, TSntpOutcome::Rejected) << c.what;
    EXPECT_EQ(client->LastExchange().Rejection, c.rejection) << c.what;
    EXPECT_NE(client->DestinationTime(), 0.0) << c.what;
    EXPECT_NE(client->OriginateTime(), 0.0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RejectedReplies,
    ::testing::Values(
        RejectedCase{"leap indicator 3", With([](TReplyFields& s) { s.LeapIndicator = 3; }), true,
                     TReplyRejection::LeapIndicator3},
        RejectedCase{"zero transmit", With([](TReplyFields& s) { s.Transmit = TNtpTimestamp{}; }), true,
                     TReplyRejection::ZeroTimestamp},
        RejectedCase{"zero receive", With([](TReplyFields& s) { s.Receive = TNtpTimestamp{}; }), true,
                     TReplyRejection::ZeroTimestamp},
        // Stratum 0 is a kiss-o'-death, never a time, with the check or without.
        RejectedCase{"stratum 0 checked", With([](TReplyFields& s) { s.Stratum = 0; }), true,
                     TReplyRejection::KissOfDeath},
        RejectedCase{"stratum 0 unchecked", With([](TReplyFields& s) { s.Stratum = 0; }), false,
                     TReplyRejection::KissOfDeath},
        RejectedCase{"stratum 16 unchecked", With([](TReplyFields& s) { s.Stratum = 16; }), false,
                     TReplyRejection::None},
        RejectedCase{"version 0", With([](TReplyFields& s) { s.Version = 0; }), true,
                     TReplyRejection::BadVersion},
        RejectedCase{"version 5", With([](TReplyFields& s) { s.Version = 5; }), false,
                     TReplyRejection::BadVersion},
        RejectedCase{"stratum 16 checked", With([](TReplyFields& s) { s.Stratum = 16; }), true,
                     TReplyRejection::StratumOutOfRange},
        RejectedCase{"leap indicator 1", With([](TReplyFields& s) { s.LeapIndicator = 1; }), true,
                     TReplyRejection::None}));

TEST(Exchange, RejectedReplyShowsWhatItCarried) {
    TReplyFields reply;
    reply.Stratum = 0;
    reply.Transmit = TNtpTimestamp{3913056001u, 0x80000000u};
    TNtpResponder responder(Answer(reply));
    auto client = ClientFor(responder);
    EXPECT_EQ(client->ServerDateTime(), 0.0);
    EXPECT_NEAR(client->TransmitTime(), FromUnixMs(test::UnixMsOf(*reply.Transmit)), 1e-10);
    EXPECT_EQ(client->LastExchange().Reply.Stratum, 0);
}

// A port that was just free: the system answers port-unreachable there.
std::uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Without a reply the exchange sends three requests and waits out
// ReceiveTimeout and one second more for the last one, no longer, and is then
// no reply rather than an error, whether the server is silent or nothing
// listens at all.
TEST(Exchange, NoReplyWaitsOutTheTimeoutAndGivesZero) {
    constexpr int TimeoutMs = 400;
    constexpr int GraceMs = 1000;
    constexpr int MarginMs = 300;
    TNtpResponder silent([](const TBytes&) { return std::vector<TResponderDatagram>{}; });
    const struct {
        const char* what;
        std::uint16_t port;
    } cases[] = {{"silent server", silent.Port()}, {"nothing listening", FreeLoopbackPort()}};
    for (const auto& c : cases) {
        TIdSNTP client;
        client.setHost(QStringLiteral("127.0.0.1"));
        client.setPort(c.port);
        client.setReceiveTimeout(TimeoutMs);
        TDateTime result = -1.0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(result = client.ServerDateTime()) << c.what;
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_EQ(result, 0.0) << c.what;
        EXPECT_EQ(client.LastExchange().Outcome, TSntpOutcome::NoReply) << c.what;
        EXPECT_GE(elapsedMs, TimeoutMs + GraceMs - 5) << c.what;
        EXPECT_LE(elapsedMs, TimeoutMs + GraceMs + MarginMs) << c.what;
        EXPECT_EQ(client.LastExchange().Requests, 3) << c.what;
    }
    EXPECT_EQ(silent.Requests().size(), 3u);
}

TEST(Exchange, Ipv6LoopbackIsReachedOverIpv6) {
    TNtpResponder responder(Answer(TReplyFields{}), /*ipv6=*/true);
    auto client = ClientFor(responder, "::1");
    EXPECT_NE(client->ServerDateTime(), 0.0);
    EXPECT_EQ(client->LastExchange().Address.protocol(), QAbstractSocket::IPv6Protocol);
    // Back to IPv4 with the same client.
    TNtpResponder v4(Answer(TReplyFields{}));
    client->setHost(QStringLiteral("127.0.0.1"));
    client->setPort(v4.Port());
    EXPECT_NE(client->ServerDateTime(), 0.0);
    EXPECT_EQ(client->LastExchange().Address.protocol(), QAbstractSocket::IPv4Protocol);
}

TEST(Exchange, UnresolvableHostRaisesWithTheSystemsMessage) {
    std::vector<const char*> hosts = {""};
    // Resolving a name asks the system's resolver, which may leave the
    // machine: only inside a fresh network namespace.
    if (InNetworkNamespace()) hosts.push_back("no-such-host.invalid");
    for (const char* host : hosts) {
        TIdSNTP client;
        client.setHost(QString::fromLatin1(host));
        client.setReceiveTimeout(ShortTimeoutMs);
        try {
            client.ServerDateTime();
            ADD_FAILURE() << "no error for \"" << host << "\"";
        } catch (const ESntpError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(std::string("\"") + host + "\""), std::string::npos) << message;
            EXPECT_GT(message.size(), std::string("Cannot resolve \"\": ").size() + std::strlen(host))
                << message;
        }
    }
}

// Inside a fresh network namespace only loopback has a route, so a send to a
// documentation address fails at once (and could not leave the machine
// anyway); the error names the system's reason, not a generic one.
TEST(Exchange, SendFailureRaisesWithTheSystemsMessage) {
    if (!InNetworkNamespace()) GTEST_SKIP() << "needs a fresh network namespace (KELVARON_NETNS_TESTS)";
    TIdSNTP client;
    client.setHost(QStringLiteral("192.0.2.1"));
    client.setReceiveTimeout(ShortTimeoutMs);
    client.setActive(true);
    try {
        client.ServerDateTime();
        ADD_FAILURE() << "no error for a host without a route";
    } catch (const ESntpError& error) {
        EXPECT_NE(std::string(error.what()).find(std::strerror(ENETUNREACH)), std::string::npos) << error.what();
    }
}

// Clock setting goes through a fake that records what it was asked and when.
using RecordingSetter = test::TRecordingSetter;

class SynchronizeClock : public ::testing::Test {
protected:
    void Install(bool ok) {
        FSetter = std::make_shared<RecordingSetter>(ok);
        FPrevious = ReplaceClockSetter(FSetter);
    }
    void TearDown() override {
        if (FPrevious) ReplaceClockSetter(FPrevious);
    }
    std::shared_ptr<RecordingSetter> FSetter;
    std::shared_ptr<TClockSetter> FPrevious;
};

// The responder's clock leads ours by a known amount, ahead or behind: the
// setter must get the responder's time, measured here from the system clock
// alone, not merely the client's own sum of its fields.
class SynchronizeClockToAShiftedServer : public SynchronizeClock,
                                         public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(SynchronizeClockToAShiftedServer, SetsOriginatePlusOffsetPlusDelay) {
    const std::int64_t leadMs = GetParam();
    Install(true);
    TReplyFields reply;
    reply.ShiftMs = leadMs;
    TNtpResponder responder(Answer(reply));
    auto client = ClientFor(responder);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client->SynchronizeClock());
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(FSetter->Calls.size(), 1u);
    EXPECT_TRUE(test::HandsOverTheServersTime(FSetter->Calls[0], leadMs, elapsedMs));
    EXPECT_DOUBLE_EQ(FSetter->Calls[0].Value,
                     client->OriginateTimeUtc() + client->ClockOffset() + client->RoundTripTime());
}

INSTANTIATE_TEST_SUITE_P(Leads, SynchronizeClockToAShiftedServer, ::testing::ValuesIn(test::ServerLeadsMs),
                         test::LeadCaseName);

TEST_F(SynchronizeClock, ReportsTheSettersRefusal) {
    Install(false);
    TNtpResponder responder(Answer(TReplyFields{}));
    auto client = ClientFor(responder);
    EXPECT_FALSE(client->SynchronizeClock());
    EXPECT_EQ(FSetter->Calls.size(), 1u);
    EXPECT_EQ(client->LastClockResult().ErrorText, "Operation not permitted");
}

TEST_F(SynchronizeClock, LeavesTheClockAloneWithoutAUsableReply) {
    Install(true);
    for (const std::uint8_t stratum : {std::uint8_t{0}, std::uint8_t{16}}) {
        TReplyFields reply;
        reply.Stratum = stratum;
        TNtpResponder responder(Answer(reply));
        auto client = ClientFor(responder);
        EXPECT_FALSE(client->SynchronizeClock());
    }
    TNtpResponder silent([](const TBytes&) { return std::vector<TResponderDatagram>{}; });
    auto client = ClientFor(silent);
    EXPECT_FALSE(client->SynchronizeClock());
    EXPECT_TRUE(FSetter->Calls.empty());
}

}  // namespace
}  // namespace kelvaron
