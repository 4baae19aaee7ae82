#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace kelvaron {
namespace {

void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

TDateTime Utc(int year, int month, int day, int hour, int minute, int second, int msec = 0) {
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

struct TOffsetCase {
    const char* Zone;
    TDateTime UtcInstant;
    int Expected;  // minutes to add to local time to obtain UTC
    const char* What;
};

std::ostream& operator<<(std::ostream& out, const TOffsetCase& c) {
    return out << c.Zone << ' ' << c.What;
}

class OffsetAtInstant : public ::testing::TestWithParam<TOffsetCase> {};

TEST_P(OffsetAtInstant, GivesTheOffsetInForceThen) {
    UseZone(GetParam().Zone);
    EXPECT_EQ(LocalTimeOffsetMinutes(GetParam().UtcInstant), GetParam().Expected);
}

// Daylight-saving changes: EU at 01:00 UTC on the last Sundays of March and
// October; US at 02:00 local time on the second Sunday of March.
INSTANTIATE_TEST_SUITE_P(
    Zones, OffsetAtInstant,
    ::testing::Values(
        TOffsetCase{"Europe/Berlin", Utc(2024, 1, 15, 12, 0, 0), -60, "winter"},
        TOffsetCase{"Europe/Berlin", Utc(2024, 7, 15, 12, 0, 0), -120, "summer"},
        TOffsetCase{"Europe/Berlin", Utc(2024, 3, 31, 0, 59, 59), -60, "last second of winter time"},
        TOffsetCase{"Europe/Berlin", Utc(2024, 3, 31, 0, 59, 59, 500), -60,
                    "half a second before summer time"},
        TOffsetCase{"Europe/Berlin", Utc(2024, 3, 31, 1, 0, 0), -120, "first second of summer time"},
        TOffsetCase{"Europe/Berlin", Utc(2024, 10, 27, 0, 59, 59), -120, "last second of summer time"},
        TOffsetCase{"Europe/Berlin", Utc(2024, 10, 27, 1, 0, 0), -60, "back in winter time"},
        TOffsetCase{"America/New_York", Utc(2024, 1, 15, 12, 0, 0), 300, "winter"},
        TOffsetCase{"America/New_York", Utc(2024, 7, 15, 12, 0, 0), 240, "summer"},
        TOffsetCase{"America/New_York", Utc(2024, 3, 10, 6, 59, 59), 300, "last second of EST"},
        TOffsetCase{"America/New_York", Utc(2024, 3, 10, 7, 0, 0), 240, "first second of EDT"},
        TOffsetCase{"America/New_York", Utc(1969, 7, 20, 20, 17, 40), 240, "before 1970"},
        TOffsetCase{"Asia/Kolkata", Utc(2024, 1, 15, 12, 0, 0), -330, "winter"},
        TOffsetCase{"Asia/Kolkata", Utc(2024, 7, 15, 12, 0, 0), -330, "summer"},
        TOffsetCase{"UTC", Utc(2024, 7, 15, 12, 0, 0), 0, "summer"}));

struct TFixedZone {
    const char* Zone;
    int Offset;
};

class FixedZone : public ::testing::TestWithParam<TFixedZone> {};

// Zones without daylight saving give the same offset whenever the test runs.
TEST_P(FixedZone, CurrentOffset) {
    UseZone(GetParam().Zone);
    EXPECT_EQ(LocalTimeOffsetMinutes(), GetParam().Offset);
}

TDateTime SystemClockUtc() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return 25569.0 + (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9) /
                         SecsPerDay;
}

// The local clock is the system clock moved by the zone's offset, cut to the
// millisecond.
TEST_P(FixedZone, CurrentLocalTimeFollowsTheSystemClock) {
    UseZone(GetParam().Zone);
    const TDateTime shift = -GetParam().Offset / MinsPerDay;
    const TDateTime before = SystemClockUtc();
    const TDateTime local = CurrentLocalTime();
    const TDateTime after = SystemClockUtc();
    const double oneMs = 1.0 / MSecsPerDay;
    EXPECT_GE(local, before + shift - oneMs);
    EXPECT_LE(local, after + shift + oneMs * 0.01);
    const double msecs = local * MSecsPerDay;
    EXPECT_NEAR(msecs, std::nearbyint(msecs), 0.01) << "not a whole millisecond";
}

// The UTC clock in nanoseconds, whatever the zone: between two readings of
// the system clock taken around it.
TEST_P(FixedZone, UtcNanosIgnoreTheZone) {
    UseZone(GetParam().Zone);
    const auto read = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    const std::int64_t before = read();
    const std::int64_t utc = CurrentUtcNanos();
    const std::int64_t after = read();
    EXPECT_GE(utc, before);
    EXPECT_LE(utc, after);
}

INSTANTIATE_TEST_SUITE_P(Zones, FixedZone,
                         ::testing::Values(TFixedZone{"UTC", 0}, TFixedZone{"Asia/Kolkata", -330},
                                           TFixedZone{"Asia/Tokyo", -540},
                                           TFixedZone{"America/Phoenix", 420}),
                         [](const auto& param) {
                             std::string name = param.param.Zone;
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

// The boot clock counts what the monotonic clock counts, and the time the
// computer slept besides: never less, and never going back.
TEST(BootClock, RunsWithTheMonotonicClockAndNeverBehindIt) {
    const auto monotonic = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    const std::int64_t monotonicBefore = monotonic();
    const std::int64_t bootBefore = BootClockNanos();
    EXPECT_GE(bootBefore, monotonicBefore);
    std::int64_t previous = bootBefore;
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = BootClockNanos();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const std::int64_t bootElapsed = BootClockNanos() - bootBefore;
    const std::int64_t monotonicElapsed = monotonic() - monotonicBefore;
    // Nanoseconds on both: the same elapsed time to within the readings' order.
    EXPECT_LE(bootElapsed, monotonicElapsed);
    EXPECT_GE(bootElapsed, monotonicElapsed / 2);
}

}  // namespace
}  // namespace kelvaron
