// The server clock on a network, a resolver and clocks played by the test
// (fake_network.h): lost datagrams, late replies, outages, suspends, changes
// of the zone's offset and clock setting, without sockets or waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fake_network.h"
#include "local_zone.h"
#include "refusing_clock.h"
#include "sntp/server_clock.h"

namespace kelvaron {
namespace {

using test::NanosPerMs;
using test::NanosPerSecond;
using test::TFakeNetwork;
using test::TScriptedAnswer;

// 2024-01-15T10:20:30Z, in nanoseconds since 1970 (date -u -d ... +%s).
constexpr std::int64_t Utc2024_01_15_102030 = 1705314030 * NanosPerSecond;
constexpr double UnixEpochDays = 25569.0;

const QHostAddress ServerAddress(QStringLiteral("192.0.2.10"));
const QHostAddress FallbackAddress(QStringLiteral("192.0.2.20"));
const QString ServerName = QStringLiteral("ntp.example.test");

TDateTime DaysOfUnixNanos(std::int64_t nanos) {
    return UnixEpochDays + static_cast<double>(nanos) / 1e6 / MSecsPerDay;
}

double MsBetween(TDateTime from, TDateTime to) { return (to - from) * MSecsPerDay; }

// A script from a list of answers, request by request; past its end, every
// request is answered at once.
test::TServerScript Answers(std::vector<TScriptedAnswer> answers) {
    return [answers](int request) {
        if (request < static_cast<int>(answers.size())) return answers[static_cast<std::size_t>(request)];
        return TScriptedAnswer{};
    };
}

TScriptedAnswer Lost() { return TScriptedAnswer{true}; }
TScriptedAnswer After(std::int64_t delayMs, std::int64_t aheadMs = 0) { return TScriptedAnswer{false, delayMs, aheadMs}; }

class ServerClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        Net->UtcNanos = Utc2024_01_15_102030;
        Net->AddName(ServerName, {{ServerAddress}});
        Net->AddServer(ServerAddress, 123, test::AlwaysAnswers());
        Net->AddServer(FallbackAddress, 123, test::AlwaysAnswers());
    }

    TServerClockSettings Settings() const {
        TServerClockSettings s;
        s.Host = ServerName;
        s.FallbackAddress = FallbackAddress.toString();
        s.ReceiveTimeoutMs = 2000;
        s.PollSeconds = PollSeconds;
        return s;
    }

    TServerClock& Clock() {
        if (!FClock) FClock = std::make_unique<TServerClock>(Settings(), Net->Environment());
        return *FClock;
    }

    // Starts an exchange and runs virtual time until it has ended. Starting
    // it takes no time: the caller's loop is free at once.
    const TExchangeReport& ExchangeNow(TServerClock& clock) {
        const std::int64_t before = Net->BootNanos;
        EXPECT_TRUE(clock.StartExchange(true));
        EXPECT_EQ(Net->BootNanos, before);
        EXPECT_TRUE(clock.Pending());
        EXPECT_TRUE(Net->RunUntil([&clock] { return !clock.Pending(); }));
        return clock.LastReport();
    }
    const TExchangeReport& ExchangeNow() { return ExchangeNow(Clock()); }

    // A query as the window makes one: an exchange when one is due (always
    // with `force`), run to its end; then what the clock says.
    TServerClockVerdict Query(bool force) {
        FExchanged = Clock().StartExchange(force);
        if (FExchanged) {
            EXPECT_TRUE(Net->RunUntil([this] { return !Clock().Pending(); }));
        }
        return Clock().Verdict();
    }
    bool Exchanged() const { return FExchanged; }

    // One tick of the window's timer: a second later, a query at the pace.
    TServerClockVerdict Tick() {
        Net->RunFor(NanosPerSecond);
        return Query(false);
    }

    // The server's time now less ours, in milliseconds.
    double ServerLeadMs() {
        const std::optional<TDateTime> server = Clock().ServerTimeUtc();
        EXPECT_TRUE(server.has_value());
        return server ? MsBetween(Clock().UtcNow(), *server) : std::nan("");
    }

    std::size_t SentTo(const QHostAddress& address) const {
        std::size_t n = 0;
        for (const test::TSentRequest& r : Net->Sent) n += r.To.isEqual(address) ? 1 : 0;
        return n;
    }

    std::shared_ptr<TFakeNetwork> Net = std::make_shared<TFakeNetwork>();
    int PollSeconds = 16;
    bool FExchanged = false;
    std::unique_ptr<TServerClock> FClock;
};

// --- One exchange and the datagrams it loses ------------------------------

struct LossCase {
    const char* Name;
    std::vector<TScriptedAnswer> Script;
    TExchangeResult Result;
    std::size_t Requests;
    int AnsweredRequest;        // whose send time is T1; -1: none
    std::int64_t ElapsedMs;     // how long the exchange took
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.Name; }

class ExchangeLosses : public ServerClockTest, public ::testing::WithParamInterface<LossCase> {};

// Requests leave at 0, 1 and 2 s (half the time-out apart) while no reply
// came; the exchange ends at the first reply carrying the cookie of any of
// them, or after 2 s + 1 s.
TEST_P(ExchangeLosses, SurvivesWhatCanBeSurvived) {
    const LossCase& c = GetParam();
    Net->SetServerScript(ServerAddress, Answers(c.Script));
    const std::int64_t start = Net->BootNanos;
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, c.Result);
    EXPECT_FALSE(report.Fallback);
    ASSERT_EQ(Net->Sent.size(), c.Requests);
    EXPECT_EQ(report.Exchange.Requests, static_cast<int>(c.Requests));
    EXPECT_EQ(Net->BootNanos - start, c.ElapsedMs * NanosPerMs);
    std::set<std::uint64_t> cookies;
    for (const test::TSentRequest& r : Net->Sent) cookies.insert(r.Cookie);
    EXPECT_EQ(cookies.size(), c.Requests);
    if (c.AnsweredRequest >= 0) {
        const test::TSentRequest& answered = Net->Sent[static_cast<std::size_t>(c.AnsweredRequest)];
        EXPECT_EQ(report.Exchange.Originate, NtpTimestampFromUnixNanos(answered.UtcNanos));
        // The script's server keeps our time: T1 is the answered request's,
        // so the offset is 0 and the delay that request's whole round trip.
        EXPECT_NEAR(report.Exchange.OffsetSeconds(), 0.0, 1e-9);
        EXPECT_NEAR(report.Exchange.DelaySeconds() * 1000.0,
                    static_cast<double>(Net->BootNanos - answered.BootNanos) / 1e6, 1e-6);
        EXPECT_TRUE(Clock().ServerTimeUtc().has_value());
    } else {
        EXPECT_FALSE(Clock().ServerTimeUtc().has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeLosses,
    ::testing::Values(
        LossCase{"NothingLost", {After(10)}, TExchangeResult::Usable, 1, 0, 10},
        LossCase{"FirstRequestOrItsReplyLost", {Lost(), After(10)}, TExchangeResult::Usable, 2, 1, 1010},
        LossCase{"TwoLost", {Lost(), Lost(), After(10)}, TExchangeResult::Usable, 3, 2, 2010},
        LossCase{"AllLost", {Lost(), Lost(), Lost()}, TExchangeResult::NoUsableReply, 3, -1, 3000},
        LossCase{"LateReplyToTheFirstAfterTheSecondLeft", {After(1300), Lost()}, TExchangeResult::Usable, 2, 0,
                 1300},
        LossCase{"ReplyLaterThanTheExchange", {After(5000), Lost(), Lost()}, TExchangeResult::NoUsableReply, 3,
                 -1, 3000},
        LossCase{"ForeignCookieIgnored",
                 {TScriptedAnswer{false, 10, 0, 2, /*ForeignCookie=*/true}, After(10)},
                 TExchangeResult::Usable, 2, 1, 1010},
        LossCase{"RejectedReplyIsNoUsableReply", {TScriptedAnswer{false, 10, 0, /*Stratum=*/0}},
                 TExchangeResult::NoUsableReply, 1, -1, 10}),
    [](const ::testing::TestParamInfo<LossCase>& p) { return std::string(p.param.Name); });

// A reply that came too late for its exchange never reaches the next one,
// which has a socket of its own.
TEST_F(ServerClockTest, AReplyTooLateForItsExchangeIsNotTakenByTheNext) {
    Net->SetServerScript(ServerAddress, Answers({After(3500, 60000), Lost(), Lost(), After(10)}));
    EXPECT_EQ(ExchangeNow().Result, TExchangeResult::NoUsableReply);
    Net->Advance(16 * NanosPerSecond);
    EXPECT_EQ(ExchangeNow().Result, TExchangeResult::Usable);
    EXPECT_NEAR(ServerLeadMs(), 0.0, 1e-3);  // the timely reply's, not the late one's minute
}

// --- Resolution and the fallback address ------------------------------------

struct NameCase {
    const char* Name;
    test::TNameEntry Entry;
    bool Fallback;
    std::int64_t ElapsedMs;
    const char* HostError;  // part of the error with the name
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.Name; }

class Resolution : public ServerClockTest, public ::testing::WithParamInterface<NameCase> {};

// Resolution is bounded by the time-out (2 s): a resolver that does not
// answer in time is an error of the exchange, and the fallback address
// follows. T1 is read when the request leaves, after the name was resolved,
// so a slow resolver does not move the offset.
TEST_P(Resolution, IsBoundedAndFallsBackAfterAnError) {
    const NameCase& c = GetParam();
    Net->AddName(ServerName, c.Entry);
    Net->SetServerScript(ServerAddress, test::AlwaysAnswers(250));
    Net->SetServerScript(FallbackAddress, test::AlwaysAnswers(-750));
    const std::int64_t start = Net->BootNanos;
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, TExchangeResult::Usable);
    EXPECT_EQ(report.Fallback, c.Fallback);
    EXPECT_EQ(report.Host, c.Fallback ? FallbackAddress.toString() : ServerName);
    EXPECT_EQ(Net->BootNanos - start, c.ElapsedMs * NanosPerMs);
    EXPECT_TRUE(report.HostError.contains(QLatin1String(c.HostError))) << report.HostError.toStdString();
    EXPECT_NEAR(report.Exchange.OffsetSeconds() * 1000.0, c.Fallback ? -750.0 : 250.0, 1e-6);
    EXPECT_EQ(SentTo(ServerAddress), c.Fallback ? 0u : 1u);
    EXPECT_EQ(SentTo(FallbackAddress), c.Fallback ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Resolution,
    ::testing::Values(NameCase{"Prompt", {{ServerAddress}, 0}, false, 10, ""},
                      NameCase{"Late", {{ServerAddress}, 400}, false, 410, ""},
                      NameCase{"JustInTime", {{ServerAddress}, 2000}, false, 2010, ""},
                      NameCase{"TooLate", {{ServerAddress}, 2001}, true, 2010, "no answer within 2000 ms"},
                      NameCase{"Never", {{ServerAddress}, -1}, true, 2010, "no answer within 2000 ms"},
                      NameCase{"Refused", {{}, 30, /*Error=*/true}, true, 40, "Temporary failure"},
                      NameCase{"NoAddress", {{}, 0}, true, 10, "no IPv4 or IPv6 address"}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return std::string(p.param.Name); });

TEST_F(ServerClockTest, NoFallbackAfterAMissingReply) {
    Net->SetServerScript(ServerAddress, test::NeverAnswers());
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, TExchangeResult::NoUsableReply);
    EXPECT_FALSE(report.Fallback);
    EXPECT_EQ(SentTo(FallbackAddress), 0u);
}

TEST_F(ServerClockTest, WithoutAFallbackAddressAnErrorFailsTheExchange) {
    Net->AddName(ServerName, {{}, 0, true});
    TServerClockSettings settings = Settings();
    settings.FallbackAddress.clear();
    TServerClock clock(settings, Net->Environment());
    const TExchangeReport& report = ExchangeNow(clock);
    EXPECT_EQ(report.Result, TExchangeResult::Failed);
    EXPECT_FALSE(report.Fallback);
    EXPECT_TRUE(report.Error.contains(ServerName));
    EXPECT_TRUE(Net->Sent.empty());
}

// --- The pace, outages and what the window is told ---------------------------

TEST_F(ServerClockTest, TicksExchangeAtThePaceAndCarryTheReplyForwardInBetween) {
    Net->SetServerScript(ServerAddress, test::AlwaysAnswers(3000));
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    for (int tick = 1; tick <= 40; ++tick) {
        ASSERT_EQ(Tick(), TServerClockVerdict::ServerTime) << tick;
        EXPECT_EQ(Exchanged(), tick % 16 == 0) << tick;
        // The exchange's offset (half the round trip taken into account),
        // carried forward on the boot clock: exactly the server's lead.
        EXPECT_NEAR(ServerLeadMs(), 3000.0, 1e-3) << tick;
    }
    EXPECT_EQ(Net->Sent.size(), 3u);  // at start, after 16 and 32 s
}

// Ticks that come early or late by up to 50 ms at a pace of one second still
// exchange at every tick: an exchange is due 100 ms before its time.
TEST_F(ServerClockTest, JitteryTicksAtAPaceOfOneSecondExchangeEachTime) {
    PollSeconds = 1;
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    const int jitterMs[] = {-50, 50, -50, -50, 50, 0, -40, 45, -50, 50};
    for (int i = 0; i < 40; ++i) {
        Net->Advance((1000 + jitterMs[i % 10]) * NanosPerMs - 10 * NanosPerMs);  // the exchange took 10 ms
        Query(false);
        EXPECT_TRUE(Exchanged()) << "tick " << i;
    }
    EXPECT_EQ(Net->Sent.size(), 41u);
}

TEST_F(ServerClockTest, AFailureAfterSuccessShowsNoTimeThenRecovers) {
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    Net->SetServerScript(ServerAddress, test::NeverAnswers());
    for (int tick = 1; tick < 16; ++tick) ASSERT_EQ(Tick(), TServerClockVerdict::ServerTime) << tick;
    EXPECT_EQ(Tick(), TServerClockVerdict::NoServerTime);  // the exchange at 16 s gets nothing
    EXPECT_TRUE(Exchanged());
    EXPECT_FALSE(Clock().ServerTimeUtc().has_value());
    // Ticks in between carry nothing forward: no stale time.
    for (int tick = 0; tick < 10; ++tick) {
        EXPECT_EQ(Tick(), TServerClockVerdict::NoServerTime);
        EXPECT_FALSE(Clock().ServerTimeUtc().has_value());
    }
    Net->SetServerScript(ServerAddress, test::AlwaysAnswers(1500));
    TServerClockVerdict verdict = TServerClockVerdict::NoServerTime;
    for (int tick = 0; tick < 16 && verdict != TServerClockVerdict::ServerTime; ++tick) verdict = Tick();
    EXPECT_EQ(verdict, TServerClockVerdict::ServerTime);
    EXPECT_NEAR(ServerLeadMs(), 1500.0, 1e-3);
}

// After success, the window gives up only when the server has given no
// usable reply for 60 s and at least three exchanges.
struct OutageCase {
    const char* Name;
    int PollSeconds;
};

void PrintTo(const OutageCase& c, std::ostream* os) { *os << c.Name; }

class Outage : public ServerClockTest, public ::testing::WithParamInterface<OutageCase> {};

TEST_P(Outage, EndsAfterSixtySecondsAndThreeExchangesWithoutAReply) {
    PollSeconds = GetParam().PollSeconds;
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    const std::int64_t lastReply = Net->BootNanos;
    Net->SetServerScript(ServerAddress, test::NeverAnswers());
    // Each failed exchange: how long after the last reply it ended, and
    // whether both conditions held then.
    std::vector<bool> limitReached;
    TServerClockVerdict verdict = TServerClockVerdict::ServerTime;
    while (verdict != TServerClockVerdict::ServerNotFound && Net->BootNanos - lastReply < 900 * NanosPerSecond) {
        verdict = Tick();
        if (!Exchanged()) continue;
        limitReached.push_back(Net->BootNanos - lastReply >= 60 * NanosPerSecond && limitReached.size() + 1 >= 3);
        EXPECT_EQ(verdict == TServerClockVerdict::ServerNotFound, limitReached.back()) << limitReached.size();
    }
    ASSERT_EQ(verdict, TServerClockVerdict::ServerNotFound);
    EXPECT_GE(limitReached.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Paces, Outage,
                         ::testing::Values(OutageCase{"Default", 16}, OutageCase{"EveryTwoSeconds", 2},
                                           OutageCase{"EveryMinute", 60}),
                         [](const ::testing::TestParamInfo<OutageCase>& p) { return std::string(p.param.Name); });

// Errors with both addresses (the network is gone) show no server time, and
// never end the program: the network may come back.
TEST_F(ServerClockTest, ErrorsAfterSuccessNeverEndTheProgram) {
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    Net->AddName(ServerName, {{}, 0, true});
    Net->SetServerScript(FallbackAddress, test::NeverAnswers());
    Net->Unreachable = true;
    for (int tick = 0; tick < 600; ++tick) ASSERT_NE(Tick(), TServerClockVerdict::ServerNotFound) << tick;
    EXPECT_EQ(Clock().LastReport().Result, TExchangeResult::Failed);
    EXPECT_FALSE(Clock().ServerTimeUtc().has_value());
    Net->Unreachable = false;
    Net->AddName(ServerName, {{ServerAddress}});
    TServerClockVerdict verdict = TServerClockVerdict::NoServerTime;
    for (int tick = 0; tick < 16 && verdict != TServerClockVerdict::ServerTime; ++tick) verdict = Tick();
    EXPECT_EQ(verdict, TServerClockVerdict::ServerTime);
}

struct StartCase {
    const char* Name;
    bool Errors;  // both attempts raise errors, else the server is silent
    TServerClockVerdict AtStart;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.Name; }

class WithoutAnyReply : public ServerClockTest, public ::testing::WithParamInterface<StartCase> {};

// Before any usable reply, and in every forced exchange (at start, before
// setting the clock), a missing reply is the end at once.
TEST_P(WithoutAnyReply, AMissingReplyEndsAtOnce) {
    const StartCase& c = GetParam();
    Net->SetServerScript(ServerAddress, test::NeverAnswers());
    if (c.Errors) Net->Unreachable = true;
    EXPECT_EQ(Query(true), c.AtStart);
    EXPECT_FALSE(Clock().ServerTimeUtc().has_value());
    Net->Unreachable = false;
    TServerClockVerdict verdict = TServerClockVerdict::NoServerTime;
    int ticks = 0;
    do {
        verdict = Tick();
    } while (!Exchanged() && ++ticks < 20);
    if (c.AtStart != TServerClockVerdict::ServerNotFound) {
        EXPECT_EQ(verdict, TServerClockVerdict::ServerNotFound);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WithoutAnyReply,
                         ::testing::Values(StartCase{"SilentServer", false, TServerClockVerdict::ServerNotFound},
                                           StartCase{"NetworkGone", true, TServerClockVerdict::NoServerTime}),
                         [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.Name); });

TEST_F(ServerClockTest, AForcedExchangeWithoutAReplyEndsEvenAfterSuccess) {
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    Net->Advance(5 * NanosPerSecond);
    Net->SetServerScript(ServerAddress, test::NeverAnswers());
    EXPECT_EQ(Query(true), TServerClockVerdict::ServerNotFound);
}

// --- Suspend and changes of the zone's offset ------------------------------------

// The computer sleeps 8 hours: the wall clock and the boot clock move on, a
// monotonic clock would not. The server's time carried forward moves with
// them, so no difference appears, and the next tick exchanges.
TEST_F(ServerClockTest, ASuspendMakesNoDifferenceAndTheNextTickExchanges) {
    Net->SetServerScript(ServerAddress, test::AlwaysAnswers(2000));
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    for (int tick = 0; tick < 5; ++tick) Tick();
    const double leadBefore = ServerLeadMs();
    Net->Advance(8 * 3600 * NanosPerSecond);
    EXPECT_NEAR(ServerLeadMs(), leadBefore, 1e-3);
    EXPECT_TRUE(Clock().ExchangeDue());
    const std::size_t sent = Net->Sent.size();
    EXPECT_EQ(Tick(), TServerClockVerdict::ServerTime);
    EXPECT_TRUE(Exchanged());
    EXPECT_EQ(Net->Sent.size(), sent + 1);
    EXPECT_NEAR(ServerLeadMs(), leadBefore, 1e-3);
}

struct ZoneChangeCase {
    const char* Name;
    const char* Zone;
    std::int64_t ChangeUnixSeconds;  // the instant the offset changes (date -d ... +%s)
    int MinutesEastBefore;
    int MinutesEastAfter;
};

void PrintTo(const ZoneChangeCase& c, std::ostream* os) { *os << c.Name; }

class ZoneChange : public ServerClockTest, public ::testing::WithParamInterface<ZoneChangeCase> {};

// Summer time begins or ends while the window runs: the server's time is
// kept in UTC, so the difference to our clock stays what it is (0 here) on
// every tick across the change, in local time as in UTC.
TEST_P(ZoneChange, LeavesTheDifferenceAlone) {
    const ZoneChangeCase& c = GetParam();
    const test::TScopedZone zone(c.Zone);
    Net->UtcNanos = (c.ChangeUnixSeconds - 10) * NanosPerSecond;
    Net->SetServerScript(ServerAddress, [](int) { return TScriptedAnswer{false, 0}; });
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    for (int tick = 0; tick < 30; ++tick) {
        ASSERT_EQ(Tick(), TServerClockVerdict::ServerTime);
        const TDateTime utc = Clock().UtcNow();
        const TDateTime server = *Clock().ServerTimeUtc();
        EXPECT_NEAR(MsBetween(utc, server), 0.0, 1e-3) << tick;
        // Both made local with the offset in force now, as the window writes
        // them.
        const double shift = static_cast<double>(LocalTimeOffsetMinutes(utc)) / MinsPerDay;
        EXPECT_NEAR(MsBetween(utc - shift, server - shift), 0.0, 1e-3) << tick;
        const int expectedEast = tick < 9 ? c.MinutesEastBefore : c.MinutesEastAfter;
        EXPECT_EQ(-LocalTimeOffsetMinutes(utc), expectedEast) << tick;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneChange,
    ::testing::Values(
        // 2024-03-31 01:00 UTC and 2024-10-27 01:00 UTC.
        ZoneChangeCase{"BerlinSummerTimeBegins", "Europe/Berlin", 1711846800, 60, 120},
        ZoneChangeCase{"BerlinSummerTimeEnds", "Europe/Berlin", 1729990800, 120, 60},
        // 2024-10-05 16:30 UTC (02:00 ACST) and 2024-04-06 16:30 UTC (03:00 ACDT).
        ZoneChangeCase{"AdelaideSummerTimeBegins", "Australia/Adelaide", 1728145800, 570, 630},
        ZoneChangeCase{"AdelaideSummerTimeEnds", "Australia/Adelaide", 1712421000, 630, 570}),
    [](const ::testing::TestParamInfo<ZoneChangeCase>& p) { return std::string(p.param.Name); });

// --- The server's time in UTC ----------------------------------------------------

struct AutumnCase {
    const char* Name;
    std::int64_t UnixSeconds;  // 02:30 local time, the first or the second time
};

void PrintTo(const AutumnCase& c, std::ostream* os) { *os << c.Name; }

class AutumnHour : public ServerClockTest, public ::testing::WithParamInterface<AutumnCase> {};

// In Berlin's repeated hour (27 October 2024, 02:00 to 03:00 twice) the
// server's time is a UTC instant, which names one instant.
TEST_P(AutumnHour, TheServersTimeIsOneUtcInstant) {
    const test::TScopedZone zone("Europe/Berlin");
    Net->UtcNanos = GetParam().UnixSeconds * NanosPerSecond;
    Net->SetServerScript(ServerAddress, test::AlwaysAnswers(5000));
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    Net->Advance(250 * NanosPerMs);
    // The exchange took 10 ms: the server's time is ours + 5 s, 260 ms after
    // the start.
    const std::int64_t expected = GetParam().UnixSeconds * NanosPerSecond + (10 + 250 + 5000) * NanosPerMs;
    ASSERT_TRUE(Clock().ServerTimeNow().has_value());
    EXPECT_EQ(UnixNanosOf(*Clock().ServerTimeNow()), expected);
    EXPECT_NEAR(MsBetween(DaysOfUnixNanos(expected), *Clock().ServerTimeUtc()), 0.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Berlin, AutumnHour,
                         ::testing::Values(AutumnCase{"FirstTime", 1729989000},   // 00:30 UTC, 02:30 CEST
                                           AutumnCase{"SecondTime", 1729992600}), // 01:30 UTC, 02:30 CET
                         [](const ::testing::TestParamInfo<AutumnCase>& p) { return std::string(p.param.Name); });

TEST_F(ServerClockTest, WithoutAUsableReplyThereIsNoServerTime) {
    Net->SetServerScript(ServerAddress, test::NeverAnswers());
    ExchangeNow();
    EXPECT_FALSE(Clock().ServerTimeNow().has_value());
    EXPECT_FALSE(Clock().Offset().has_value());
}

// --- An unbiased server time -------------------------------------------------------

struct LeadCase {
    const char* Name;
    std::int64_t AheadMs;
    std::int64_t RoundTripMs;
};

void PrintTo(const LeadCase& c, std::ostream* os) { *os << c.Name; }

class ServerAhead : public ServerClockTest, public ::testing::WithParamInterface<LeadCase> {};

// A server N s ahead shows N s on every tick, whatever the round trip: the
// offset takes half of it into account, and the time is carried forward from
// the reply's arrival.
TEST_P(ServerAhead, ShowsExactlyItsLeadOnEveryTick) {
    const LeadCase& c = GetParam();
    Net->SetServerScript(ServerAddress, [c](int) { return TScriptedAnswer{false, c.RoundTripMs, c.AheadMs}; });
    PollSeconds = 1;
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    for (int tick = 0; tick < 60; ++tick) {
        ASSERT_EQ(Tick(), TServerClockVerdict::ServerTime);
        const TNanos lead = *Clock().ServerTimeNow() - Clock().UtcNowInstant();
        EXPECT_NEAR(static_cast<double>(lead.count()), static_cast<double>(c.AheadMs) * 1e6, 2.0) << tick;
    }
    EXPECT_NEAR(static_cast<double>(Clock().Offset()->count()), static_cast<double>(c.AheadMs) * 1e6, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Table, ServerAhead,
                         ::testing::Values(LeadCase{"FortyTwoSecondsAhead40msRoundTrip", 42000, 40},
                                           LeadCase{"ThreeSecondsBehind40msRoundTrip", -3000, 40},
                                           LeadCase{"FortyTwoSecondsAheadSlowNetwork", 42000, 900},
                                           LeadCase{"InStep", 0, 40}),
                         [](const ::testing::TestParamInfo<LeadCase>& p) { return std::string(p.param.Name); });

struct StepCase {
    const char* Name;
    std::int64_t StepSeconds;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.Name; }

class WallClockStep : public ServerClockTest, public ::testing::WithParamInterface<StepCase> {};

// The wall clock alone is stepped (by the user or a time service; the boot
// clock goes on as before): the server's time stays where it was, and the
// difference to our clock is the step.
TEST_P(WallClockStep, MovesTheDifferenceNotTheServersTime) {
    Net->SetServerScript(ServerAddress, test::AlwaysAnswers(0));
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    Tick();
    const TUtcInstant serverBefore = *Clock().ServerTimeNow();
    Net->UtcNanos += GetParam().StepSeconds * NanosPerSecond;
    EXPECT_EQ(*Clock().ServerTimeNow(), serverBefore);
    const TNanos lead = *Clock().ServerTimeNow() - Clock().UtcNowInstant();
    EXPECT_EQ(lead, -std::chrono::seconds(GetParam().StepSeconds));
    // Ticks without an exchange carry the server's time on the boot clock.
    Net->RunFor(NanosPerSecond);
    EXPECT_EQ(*Clock().ServerTimeNow(), serverBefore + std::chrono::seconds(1));
}

INSTANTIATE_TEST_SUITE_P(Steps, WallClockStep,
                         ::testing::Values(StepCase{"AnHourForward", 3600}, StepCase{"AnHourBack", -3600}),
                         [](const ::testing::TestParamInfo<StepCase>& p) { return std::string(p.param.Name); });

// --- Kiss-o'-death and unusable versions --------------------------------------------

TEST_F(ServerClockTest, RateKissesDoubleThePaceUpTo1024SecondsAndTheTimeStands) {
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    TScriptedAnswer rate;
    rate.Kiss = "RATE";
    Net->SetServerScript(ServerAddress, [rate](int) { return rate; });
    const int expectedPaces[] = {32, 64, 128, 256, 512, 1024, 1024};
    for (const int pace : expectedPaces) {
        Net->RunFor((static_cast<std::int64_t>(Clock().PaceSeconds()) * 1000 - 50) * NanosPerMs);
        ASSERT_EQ(Query(false), TServerClockVerdict::ServerTime);
        ASSERT_TRUE(Exchanged());
        EXPECT_EQ(Clock().LastReport().Result, TExchangeResult::SlowDown);
        EXPECT_EQ(Clock().PaceSeconds(), pace);
        // Not due again before the new pace.
        Net->RunFor((static_cast<std::int64_t>(pace) * 1000 - 200) * NanosPerMs);
        EXPECT_FALSE(Clock().ExchangeDue()) << pace;
        Net->RunFor(150 * NanosPerMs);
    }
    EXPECT_FALSE(Clock().LastReport().Fallback);
}

TEST_F(ServerClockTest, ARateKissAtStartIsNotTheEnd) {
    TScriptedAnswer rate;
    rate.Kiss = "RATE";
    Net->SetServerScript(ServerAddress, [rate](int) { return rate; });
    EXPECT_EQ(Query(true), TServerClockVerdict::NoServerTime);
    EXPECT_EQ(Clock().PaceSeconds(), 32);
    EXPECT_FALSE(Clock().ServerTimeNow().has_value());
}

struct RefusalCase {
    const char* Name;
    const char* Kiss;
    bool AfterSuccess;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }

class Refusal : public ServerClockTest, public ::testing::WithParamInterface<RefusalCase> {};

// DENY and RSTR: the server is asked no more, not even through the fallback
// address, and there is no server time.
TEST_P(Refusal, StopsAskingThatServer) {
    const RefusalCase& c = GetParam();
    if (c.AfterSuccess) {
        ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    }
    TScriptedAnswer kiss;
    kiss.Kiss = c.Kiss;
    Net->SetServerScript(ServerAddress, [kiss](int) { return kiss; });
    Net->RunFor(16 * NanosPerSecond);
    EXPECT_EQ(Query(true), TServerClockVerdict::Refused);
    EXPECT_EQ(Clock().LastReport().Result, TExchangeResult::Refused);
    EXPECT_EQ(Clock().RefusalCode(), QString::fromLatin1(c.Kiss));
    EXPECT_FALSE(Clock().ServerTimeNow().has_value());
    const std::size_t sent = Net->Sent.size();
    for (int tick = 0; tick < 100; ++tick) EXPECT_EQ(Tick(), TServerClockVerdict::Refused);
    EXPECT_FALSE(Clock().StartExchange(true));
    EXPECT_EQ(Net->Sent.size(), sent);
    EXPECT_EQ(SentTo(FallbackAddress), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, Refusal,
                         ::testing::Values(RefusalCase{"DenyAtStart", "DENY", false},
                                           RefusalCase{"RstrAtStart", "RSTR", false},
                                           RefusalCase{"DenyAfterSuccess", "DENY", true},
                                           RefusalCase{"RstrAfterSuccess", "RSTR", true}),
                         [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.Name); });

struct UnusableCase {
    const char* Name;
    TScriptedAnswer Answer;
    TReplyRejection Rejection;
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.Name; }

class UnusableReply : public ServerClockTest, public ::testing::WithParamInterface<UnusableCase> {};

// A stratum of 0 is never a time (also an unknown kiss code), nor is a reply
// of version 0 or above 4.
TEST_P(UnusableReply, IsNoTime) {
    Net->SetServerScript(ServerAddress, [a = GetParam().Answer](int) { return a; });
    EXPECT_EQ(Query(true), TServerClockVerdict::ServerNotFound);
    EXPECT_EQ(Clock().LastReport().Result, TExchangeResult::NoUsableReply);
    EXPECT_EQ(Clock().LastReport().Exchange.Rejection, GetParam().Rejection);
    EXPECT_FALSE(Clock().ServerTimeNow().has_value());
}

TScriptedAnswer WithVersion(std::uint8_t version) {
    TScriptedAnswer a;
    a.Version = version;
    return a;
}
TScriptedAnswer WithKiss(const char* kiss) {
    TScriptedAnswer a;
    a.Kiss = kiss;
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableReply,
    ::testing::Values(UnusableCase{"Version0", WithVersion(0), TReplyRejection::BadVersion},
                      UnusableCase{"Version5", WithVersion(5), TReplyRejection::BadVersion},
                      UnusableCase{"Version7", WithVersion(7), TReplyRejection::BadVersion},
                      UnusableCase{"UnknownKiss", WithKiss("ACST"), TReplyRejection::KissOfDeath},
                      UnusableCase{"StratumZeroWithoutCode", TScriptedAnswer{false, 10, 0, 0},
                                   TReplyRejection::KissOfDeath}),
    [](const ::testing::TestParamInfo<UnusableCase>& p) { return std::string(p.param.Name); });

// --- Addresses --------------------------------------------------------------------

// The resolver's order is kept; a send error with one address moves to the
// next within the same exchange.
TEST_F(ServerClockTest, ASendErrorMovesToTheNextAddress) {
    const QHostAddress noRoute(QStringLiteral("192.0.2.1"));
    const QHostAddress v6(QStringLiteral("2001:db8::10"));
    Net->AddName(ServerName, {{noRoute, v6}});
    Net->NoRoute.push_back(noRoute);
    Net->AddServer(v6, 123, test::AlwaysAnswers(700));
    const std::int64_t start = Net->BootNanos;
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, TExchangeResult::Usable);
    EXPECT_FALSE(report.Fallback);
    EXPECT_TRUE(report.Exchange.Address.isEqual(v6));
    EXPECT_EQ(Net->BootNanos - start, 10 * NanosPerMs);
    EXPECT_EQ(SentTo(v6), 1u);
    EXPECT_EQ(SentTo(FallbackAddress), 0u);
    EXPECT_NEAR(ServerLeadMs(), 700.0, 1e-3);
}

TEST_F(ServerClockTest, NoAddressThatCanBeSentToIsAnErrorAndTheFallbackFollows) {
    const QHostAddress a(QStringLiteral("192.0.2.1"));
    const QHostAddress b(QStringLiteral("2001:db8::1"));
    Net->AddName(ServerName, {{a, b}});
    Net->NoRoute = {a, b};
    const TExchangeReport& report = ExchangeNow();
    EXPECT_EQ(report.Result, TExchangeResult::Usable);
    EXPECT_TRUE(report.Fallback);
    EXPECT_TRUE(report.HostError.contains(QStringLiteral("Network is unreachable"))) << report.HostError.toStdString();
}

// While a new look-up of the name is pending (a resolver that has stopped
// answering), the address that answered last is asked at once.
TEST_F(ServerClockTest, TheLastGoodAddressIsUsedWhileALookUpIsPending) {
    ASSERT_EQ(Query(true), TServerClockVerdict::ServerTime);
    Net->AddName(ServerName, {{ServerAddress}, -1});
    const int resolutions = Net->Resolutions;
    for (int tick = 0; tick < 48; ++tick) ASSERT_EQ(Tick(), TServerClockVerdict::ServerTime) << tick;
    EXPECT_EQ(Net->Resolutions, resolutions + 3);
    EXPECT_EQ(SentTo(ServerAddress), 4u);
    EXPECT_EQ(SentTo(FallbackAddress), 0u);
}

// --- The whole exchange bounded --------------------------------------------------

struct WholeCase {
    const char* Name;
    test::TNameEntry Name_;
    bool Silent;
    std::int64_t ElapsedMs;
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.Name; }

class WholeExchange : public ServerClockTest, public ::testing::WithParamInterface<WholeCase> {};

// With a bound on the whole exchange (`kelvaron query --timeout`), the
// look-up, the requests and a fallback all end within it.
TEST_P(WholeExchange, EndsWithinTheBound) {
    const WholeCase& c = GetParam();
    Net->AddName(ServerName, c.Name_);
    if (c.Silent) Net->SetServerScript(ServerAddress, test::NeverAnswers());
    Net->SetServerScript(FallbackAddress, test::NeverAnswers());
    TServerClockSettings settings = Settings();
    settings.ReceiveTimeoutMs = 500;
    settings.WholeExchangeMs = 500;
    TServerClock clock(settings, Net->Environment());
    const std::int64_t start = Net->BootNanos;
    ExchangeNow(clock);
    EXPECT_EQ(Net->BootNanos - start, c.ElapsedMs * NanosPerMs);
    EXPECT_NE(clock.LastReport().Result, TExchangeResult::Usable);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WholeExchange,
    ::testing::Values(WholeCase{"SilentServer", {{ServerAddress}, 0}, true, 500},
                      WholeCase{"SlowResolverThenSilentServer", {{ServerAddress}, 300}, true, 500},
                      WholeCase{"ResolverNeverAnswersFallbackSilent", {{ServerAddress}, -1}, true, 500}),
    [](const ::testing::TestParamInfo<WholeCase>& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace kelvaron
