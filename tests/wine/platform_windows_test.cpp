// The Windows platform layer against the Windows API itself. Run under Wine
// with the host's TZ=Europe/Berlin, which Wine turns into the Windows zone;
// the expected offsets are GNU date's (tests/platform/berlin_instants.h) and
// the expected calendar fields Windows' own conversion of the same instant.
#include "platform/windows/windows_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/system_time.h"
#include "tests/platform/berlin_instants.h"

namespace kelvaron {
namespace {

using testsupport::BerlinInstants;
using testsupport::TBerlinInstant;

// No test may reach the real clock setter: it stands refused before the
// first test runs.
class TRefusingSetter final : public TClockSetter {
public:
    TSetClockResult SetUtc(TDateTime) override {
        ADD_FAILURE() << "a test reached the process-wide clock setter without installing its own";
        return {false, ERROR_ACCESS_DENIED, "Refused by the test guard"};
    }
};

const bool GuardInstalled = [] {
    ReplaceClockSetter(std::make_shared<TRefusingSetter>());
    return true;
}();

// FILETIME counts 100 ns from 1601-01-01 00:00 UTC.
constexpr std::int64_t TicksFrom1601To1970 = 116444736000000000;
constexpr std::int64_t TicksPerMs = 10000;

std::int64_t Ticks(const FILETIME& file) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) |
                                     file.dwLowDateTime);
}

FILETIME FileTime(std::int64_t ticks) {
    FILETIME file{};
    file.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
    file.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return file;
}

std::int64_t UnixMsToTicks(std::int64_t unixMs) { return TicksFrom1601To1970 + unixMs * TicksPerMs; }

TDateTime NowUtc() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return 25569.0 + static_cast<double>(Ticks(now) - TicksFrom1601To1970) / TicksPerMs / MSecsPerDay;
}

// Every expectation below is Berlin's; the runner sets the host's zone.
TEST(WindowsZone, IsCentralEuropean) {
    TIME_ZONE_INFORMATION zone{};
    ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
    EXPECT_EQ(zone.Bias, -60) << "run with TZ=Europe/Berlin";
    EXPECT_EQ(zone.DaylightBias, -60);
    // The return to standard time is in October, the start of summer time
    // in March, both on a last Sunday (day 5 of the month's Sundays).
    EXPECT_EQ(zone.StandardDate.wMonth, 10);
    EXPECT_EQ(zone.DaylightDate.wMonth, 3);
    EXPECT_EQ(zone.StandardDate.wDay, 5);
    EXPECT_EQ(zone.DaylightDate.wDay, 5);
}

class OffsetAtInstant : public ::testing::TestWithParam<TBerlinInstant> {};

// The offset in force at an instant, from the zone's rules of that year:
// the Windows layer must agree with GNU date on both sides of each change.
TEST_P(OffsetAtInstant, IsBerlinsOffsetThen) {
    const TBerlinInstant& c = GetParam();
    const double expected = (c.Utc() - c.Local()) * MinsPerDay;
    EXPECT_EQ(LocalTimeOffsetMinutes(c.Utc()), static_cast<int>(std::lround(expected)));
}

// Germany kept no summer time from 1950 to 1979; Windows' zone records (and
// Wine's) carry the present rules back to every earlier year, so the
// instants before 1970 are left to the Linux layer's tests.
std::vector<TBerlinInstant> InstantsWithPresentRules() {
    std::vector<TBerlinInstant> cases;
    for (const TBerlinInstant& c : BerlinInstants)
        if (c.Year >= 1980) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Berlin, OffsetAtInstant, ::testing::ValuesIn(InstantsWithPresentRules()));

// The current offset is the one in force now.
TEST(CurrentOffset, IsTheOffsetAtTheCurrentInstant) {
    const int atInstant = LocalTimeOffsetMinutes(NowUtc());
    EXPECT_TRUE(atInstant == -60 || atInstant == -120) << atInstant;
    EXPECT_EQ(LocalTimeOffsetMinutes(), atInstant);
}

// The local clock is the system's UTC clock moved by the zone's offset, cut
// to the millisecond.
TEST(CurrentLocalTime, FollowsTheSystemClock) {
    const TDateTime shift = -LocalTimeOffsetMinutes() / MinsPerDay;
    const TDateTime before = NowUtc();
    const TDateTime local = CurrentLocalTime();
    const TDateTime after = NowUtc();
    const double oneMs = 1.0 / MSecsPerDay;
    EXPECT_GE(local, before + shift - oneMs);
    EXPECT_LE(local, after + shift + oneMs * 0.01);
    const double msecs = local * MSecsPerDay;
    EXPECT_NEAR(msecs, std::nearbyint(msecs), 0.01) << "not a whole millisecond";
}

std::int64_t SystemUtcNanos() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return (Ticks(now) - TicksFrom1601To1970) * 100;
}

// The UTC clock is the system's, in nanoseconds since 1970.
TEST(CurrentUtcNanos, IsTheSystemClock) {
    const std::int64_t before = SystemUtcNanos();
    const std::int64_t utc = CurrentUtcNanos();
    const std::int64_t after = SystemUtcNanos();
    EXPECT_GE(utc, before);
    EXPECT_LE(utc, after);
}

// The boot clock never goes back, counts in nanoseconds and keeps pace
// with the UTC clock across a pause.
TEST(BootClockNanos, RunsForwardWithTheUtcClock) {
    std::int64_t previous = BootClockNanos();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = BootClockNanos();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const std::int64_t boot0 = BootClockNanos(), utc0 = CurrentUtcNanos();
    Sleep(200);
    const std::int64_t boot1 = BootClockNanos(), utc1 = CurrentUtcNanos();
    constexpr std::int64_t Slack = 50'000'000;
    EXPECT_GE(boot1 - boot0, 200'000'000 - Slack);
    EXPECT_NEAR(static_cast<double>(boot1 - boot0), static_cast<double>(utc1 - utc0), static_cast<double>(Slack));
}

// It moves in steps far below a millisecond (the tick count's are about
// 16 ms): of the readings taken over 100 ms, two that differ differ by
// less than 1 ms at least once.
TEST(BootClockNanos, MovesInStepsBelowAMillisecond) {
    const std::int64_t start = BootClockNanos();
    std::int64_t previous = start, smallestStep = INT64_MAX;
    for (std::int64_t now = start; now - start < 100'000'000; now = BootClockNanos()) {
        if (now != previous && now - previous < smallestStep) smallestStep = now - previous;
        previous = now;
    }
    EXPECT_LT(smallestStep, 1'000'000);
}

struct TFieldsCase {
    std::int64_t UnixMs;
    const char* What;
};

std::ostream& operator<<(std::ostream& out, const TFieldsCase& c) { return out << c.What; }

class SystemTimeFields : public ::testing::TestWithParam<TFieldsCase> {};

// The fields handed to the clock-setting call are Windows' own reading of
// the same instant, the day of the week included.
TEST_P(SystemTimeFields, AreWindowsOwnFields) {
    const std::int64_t unixMs = GetParam().UnixMs;
    SYSTEMTIME expected{};
    const FILETIME file = FileTime(UnixMsToTicks(unixMs));
    ASSERT_TRUE(FileTimeToSystemTime(&file, &expected));
    SYSTEMTIME fields{};
    ASSERT_TRUE(ToSystemTime(25569.0 + static_cast<double>(unixMs) / MSecsPerDay, fields));
    EXPECT_EQ(fields.wYear, expected.wYear);
    EXPECT_EQ(fields.wMonth, expected.wMonth);
    EXPECT_EQ(fields.wDayOfWeek, expected.wDayOfWeek);
    EXPECT_EQ(fields.wDay, expected.wDay);
    EXPECT_EQ(fields.wHour, expected.wHour);
    EXPECT_EQ(fields.wMinute, expected.wMinute);
    EXPECT_EQ(fields.wSecond, expected.wSecond);
    EXPECT_EQ(fields.wMilliseconds, expected.wMilliseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Instants, SystemTimeFields,
    ::testing::Values(TFieldsCase{1705318496789, "2024-01-15, a Monday"},
                      TFieldsCase{1709208000000, "2024-02-29 12:00"},
                      TFieldsCase{1735689599999, "last millisecond of 2024"},
                      TFieldsCase{0, "1970-01-01, a Thursday"},
                      TFieldsCase{-2209161600000, "1899-12-30, TDateTime's day 0"},
                      TFieldsCase{-11644473600000, "1601-01-01, the first day Windows counts"},
                      TFieldsCase{253402300799999, "last millisecond of 9999"}));

// Outside what SYSTEMTIME can hold the conversion refuses; it never wraps
// round into a valid date.
TEST(SystemTimeFields, RefuseInstantsOutsideTheirRange) {
    const double firstDay = 25569.0 - 11644473600000.0 / MSecsPerDay;
    const double endOf9999 = 25569.0 + 253402300800000.0 / MSecsPerDay;
    SYSTEMTIME fields{};
    EXPECT_TRUE(ToSystemTime(firstDay, fields));
    EXPECT_FALSE(ToSystemTime(firstDay - 1.0 / MSecsPerDay, fields));
    EXPECT_FALSE(ToSystemTime(endOf9999, fields));
    EXPECT_FALSE(ToSystemTime(std::numeric_limits<double>::quiet_NaN(), fields));
    EXPECT_FALSE(ToSystemTime(std::numeric_limits<double>::infinity(), fields));
}

class TCountingSetter final : public TClockSetter {
public:
    TSetClockResult SetUtc(TDateTime utc) override {
        Calls.fetch_add(1);
        Last = utc;
        return {true, 0, {}};
    }
    std::atomic<int> Calls{0};
    TDateTime Last = 0;
};

// The seam hands each call to the setter installed, and gives back the one
// it replaces.
TEST(ClockSetterSeam, CallsTheInstalledSetter) {
    auto fake = std::make_shared<TCountingSetter>();
    const std::shared_ptr<TClockSetter> guard = ReplaceClockSetter(fake);
    EXPECT_NE(dynamic_cast<TRefusingSetter*>(guard.get()), nullptr) << "not the setter it replaced";
    EXPECT_TRUE(SetSystemClockUtc(45306.5).Ok);
    EXPECT_EQ(fake->Calls.load(), 1);
    EXPECT_EQ(fake->Last, 45306.5);
    EXPECT_EQ(ReplaceClockSetter(guard), fake);
}

// Setters replaced while other threads set the clock: every call reaches
// one of the installed fakes (the seam's lock, built on MinGW's POSIX-thread
// std::mutex).
TEST(ClockSetterSeam, ServesCallsWhileItIsReplaced) {
    auto first = std::make_shared<TCountingSetter>();
    auto second = std::make_shared<TCountingSetter>();
    const std::shared_ptr<TClockSetter> guard = ReplaceClockSetter(first);
    constexpr int Threads = 4, CallsPerThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < CallsPerThread; ++i) SetSystemClockUtc(45306.5);
        });
    }
    for (int i = 0; i < 200; ++i) ReplaceClockSetter(i % 2 == 0 ? second : first);
    for (std::thread& w : workers) w.join();
    ReplaceClockSetter(guard);
    EXPECT_EQ(first->Calls.load() + second->Calls.load(), Threads * CallsPerThread);
}

}  // namespace
}  // namespace kelvaron
