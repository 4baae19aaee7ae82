// TIdSNTP away from UTC: the exchange and clock setting against a scripted
// responder whose clock leads ours by a known amount, in zones east and west
// of Greenwich, with half-hour offsets and with summer time. Every expected
// time comes from the system clock, localtime_r and the timestamps the
// responder sent, never from the client's own fields.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "local_zone.h"
#include "refusing_clock.h"
#include "shifted_server.h"
#include "sntp/IdSNTP.h"

namespace kelvaron {
namespace {

using test::TRecordingSetter;
using test::TShiftedServer;
using test::TZoneCase;

constexpr int TimeoutMs = 2000;

class InZone : public ::testing::TestWithParam<test::TZoneAndLead> {
protected:
    void SetUp() override {
        FZone = std::make_unique<test::TScopedZone>(std::get<0>(GetParam()).Rule);
        ASSERT_TRUE(test::ZoneInForce(std::get<0>(GetParam())));
    }
    void TearDown() override {
        if (FPrevious) ReplaceClockSetter(FPrevious);
        FZone.reset();
    }
    std::int64_t LeadMs() const { return std::get<1>(GetParam()); }
    std::unique_ptr<TIdSNTP> ClientFor(const TShiftedServer& server) {
        auto client = std::make_unique<TIdSNTP>();
        client->setHost(QStringLiteral("127.0.0.1"));
        client->setPort(server.Port());
        client->setReceiveTimeout(TimeoutMs);
        client->setActive(true);
        return client;
    }
    std::shared_ptr<TRecordingSetter> InstallSetter() {
        auto setter = std::make_shared<TRecordingSetter>(true);
        auto previous = ReplaceClockSetter(setter);
        if (!FPrevious) FPrevious = previous;
        return setter;
    }

    std::shared_ptr<TClockSetter> FPrevious;
    std::unique_ptr<test::TScopedZone> FZone;
};

// The server's timestamps are UTC on the wire and local time in the client:
// T2 and T3 are the local wall time of what the responder sent, T1 and T4 the
// local wall time around the call, and the offset is the responder's lead.
TEST_P(InZone, ExchangeGivesTheServersTimeAsLocalTime) {
    TShiftedServer server(LeadMs());
    auto client = ClientFor(server);

    const std::int64_t beforeMs = test::UnixMsNow();
    const TDateTime result = client->ServerDateTime();
    const std::int64_t afterMs = test::UnixMsNow();
    ASSERT_EQ(client->LastExchange().Outcome, TSntpOutcome::Usable);

    const TDateTime t2 = test::LocalDaysOfUnixMs(test::UnixMsOf(server.Receive()));
    const TDateTime t3 = test::LocalDaysOfUnixMs(test::UnixMsOf(server.Transmit()));
    EXPECT_NEAR(test::MsBetween(t2, client->ReceiveTime()), 0.0, 0.01);
    EXPECT_NEAR(test::MsBetween(t3, client->TransmitTime()), 0.0, 0.01);
    EXPECT_NEAR(test::MsBetween(t3, result), 0.0, 0.01);

    // Both readings are cut to whole milliseconds, the later one no earlier.
    const TDateTime before = test::LocalDaysOfUnixMs(beforeMs);
    const TDateTime after = test::LocalDaysOfUnixMs(afterMs);
    EXPECT_GE(test::MsBetween(before, client->OriginateTime()), -0.01);
    EXPECT_LE(test::MsBetween(client->OriginateTime(), client->DestinationTime()),
              static_cast<double>(afterMs - beforeMs) + 0.01);
    EXPECT_GE(test::MsBetween(client->OriginateTime(), client->DestinationTime()), -0.01);
    EXPECT_GE(test::MsBetween(client->DestinationTime(), after), -0.01);

    // The responder read its clock between T1 and T4, so the measured offset
    // is its lead give or take half the time the exchange took, plus one
    // millisecond of cutting.
    const double spanMs = static_cast<double>(afterMs - beforeMs);
    EXPECT_NEAR(client->ClockOffset() * MSecsPerDay, static_cast<double>(LeadMs()), spanMs / 2 + 1.0);
    EXPECT_GE(client->RoundTripTime() * MSecsPerDay, -1.0);
    EXPECT_LE(client->RoundTripTime() * MSecsPerDay, spanMs + 1.0);
}

TEST_P(InZone, SynchronizeClockHandsTheServersTimeToTheSetter) {
    const auto setter = InstallSetter();
    TShiftedServer server(LeadMs());
    auto client = ClientFor(server);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client->SynchronizeClock());
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(setter->Calls.size(), 1u);
    EXPECT_TRUE(test::HandsOverTheServersTime(setter->Calls[0], LeadMs(), elapsedMs));
}

INSTANTIATE_TEST_SUITE_P(Zones, InZone,
                         ::testing::Combine(::testing::ValuesIn(test::NonUtcZones),
                                            ::testing::ValuesIn(test::ServerLeadsMs)),
                         test::ZoneAndLeadCaseName);

// The cases above cover summer time only if some zone keeps it today, and
// standard time of a zone with summer time only if some such zone is in its
// winter; the two hemispheres see to that on every date.
TEST(Zones, CoverSummerAndWinterTimeToday) {
    bool summer = false;
    bool winterOfASummerZone = false;
    for (const TZoneCase& zone : test::NonUtcZones) {
        test::TScopedZone scoped(zone.Rule);
        ASSERT_TRUE(test::ZoneInForce(zone));
        const test::TZoneOffset now = test::ZoneOffsetAt(test::UnixMsNow());
        EXPECT_EQ(now.SecondsEast / 60, now.Summer ? zone.SummerMinutesEast : zone.StandardMinutesEast)
            << zone.Name;
        summer = summer || now.Summer;
        winterOfASummerZone =
            winterOfASummerZone || (!now.Summer && zone.SummerMinutesEast != zone.StandardMinutesEast);
    }
    EXPECT_TRUE(summer);
    EXPECT_TRUE(winterOfASummerZone);
}

}  // namespace
}  // namespace kelvaron
