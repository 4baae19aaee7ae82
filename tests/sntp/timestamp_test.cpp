// NTP timestamps and the local/UTC shift (RFC 4330 section 3).
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/datetime.h"
#include "refusing_clock.h"
#include "sntp/IdSNTP.h"
#include "sntp/ntp_packet.h"

namespace kelvaron {
namespace {

// Sets TZ for one test and restores it afterwards. The zones are POSIX
// strings without daylight saving, so the offset "now" is fixed.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) FOld = old, FHadOld = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (FHadOld) {
            ::setenv("TZ", FOld.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string FOld;
    bool FHadOld = false;
};

TDateTime Utc(int y, int mo, int d, int h, int mi, int s, int ms) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// Whole milliseconds between two instants.
long long MsBetween(TDateTime a, TDateTime b) { return std::llround((b - a) * MSecsPerDay); }

struct FractionCase {
    std::uint32_t fraction;
    int ms;
};

// The fraction is a binary fraction of a second, cut to whole milliseconds:
// ms = floor(fraction * 1000 / 2^32).
TEST(DecodeNtpTimestamp, CutsTheFractionToWholeMilliseconds) {
    const FractionCase cases[] = {
        {0u, 0},
        {4294967u, 0},       // 0.99999993 ms
        {4294968u, 1},       // 1.0000000 ms
        {0x40000000u, 250},
        {0x7FFFFFFFu, 499},
        {0x80000000u, 500},
        {0x80000001u, 500},
        {0xFFFFFFFFu, 999},
    };
    // 3913056000 s after 1900 is 2024-01-01 00:00:00 UTC.
    const TDateTime midnight = Utc(2024, 1, 1, 0, 0, 0, 0);
    for (const FractionCase& c : cases) {
        const TDateTime t = DecodeNtpTimestampUtc({3913056000u, c.fraction});
        EXPECT_EQ(MsBetween(midnight, t), c.ms) << "fraction " << c.fraction;
        int h = 0, mi = 0, s = 0, ms = 0;
        DecodeTime(t, h, mi, s, ms);
        EXPECT_EQ(ms, c.ms) << "fraction " << c.fraction;
    }
}

struct EraCase {
    const char* what;
    TDateTime utc;
    TNtpTimestamp stamp;
};

// Names the case in test output and CTest test names.
void PrintTo(const EraCase& c, std::ostream* os) { *os << c.what; }

// Seconds with the top bit set belong to era 0 (from 1900), the others to
// era 1 (from 2036-02-07 06:28:16 UTC). 2040-01-01: 51134 days after
// 1900-01-01 (140 years, 34 of them leap) = 4417977600 s, minus 2^32.
class EraBoundaries : public ::testing::TestWithParam<EraCase> {};

TEST_P(EraBoundaries, EncodeAndDecodeAgree) {
    const EraCase& c = GetParam();
    const TNtpTimestamp encoded = EncodeNtpTimestampUtc(c.utc);
    EXPECT_EQ(encoded.Seconds, c.stamp.Seconds) << c.what;
    EXPECT_EQ(encoded.Fraction, c.stamp.Fraction) << c.what;
    EXPECT_EQ(MsBetween(c.utc, DecodeNtpTimestampUtc(c.stamp)), 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    RFC4330, EraBoundaries,
    ::testing::Values(
        EraCase{"first instant of era 0 read with the top bit", Utc(1968, 1, 20, 3, 14, 8, 0), {0x80000000u, 0u}},
        EraCase{"2024-01-01", Utc(2024, 1, 1, 0, 0, 0, 0), {3913056000u, 0u}},
        EraCase{"last second of era 0", Utc(2036, 2, 7, 6, 28, 15, 0), {0xFFFFFFFFu, 0u}},
        EraCase{"first second of era 1", Utc(2036, 2, 7, 6, 28, 16, 0), {0u, 0u}},
        EraCase{"half a second into era 1", Utc(2036, 2, 7, 6, 28, 16, 500), {0u, 0x80000000u}},
        EraCase{"2040-01-01", Utc(2040, 1, 1, 0, 0, 0, 0), {123010304u, 0u}},
        EraCase{"last second read as era 1", Utc(2104, 2, 26, 9, 42, 23, 0), {0x7FFFFFFFu, 0u}}));

// The encoder's fraction is the smallest not earlier than the instant, so
// every millisecond comes back from the truncating decoder, on both sides of
// the 2036 rollover.
TEST(EncodeNtpTimestamp, EveryMillisecondRoundTrips) {
    const TDateTime seconds[] = {Utc(2024, 1, 1, 0, 0, 0, 0), Utc(2036, 2, 7, 6, 28, 15, 0),
                                 Utc(2036, 2, 7, 6, 28, 16, 0), Utc(2099, 12, 31, 23, 59, 59, 0)};
    for (const TDateTime second : seconds) {
        for (int ms = 0; ms < 1000; ++ms) {
            const TDateTime t = second + ms / MSecsPerDay;
            const TDateTime back = DecodeNtpTimestampUtc(EncodeNtpTimestampUtc(t));
            ASSERT_EQ(MsBetween(t, back), 0) << "ms " << ms << " after " << second;
        }
    }
}

TEST(EncodeNtpTimestamp, ScalesTheFractionByTwoToThe32) {
    const TDateTime second = Utc(2024, 1, 1, 0, 0, 0, 0);
    // 2^32 / 1000 = 4294967.296, so one millisecond needs 4294968.
    EXPECT_EQ(EncodeNtpTimestampUtc(second + 1 / MSecsPerDay).Fraction, 4294968u);
    EXPECT_EQ(EncodeNtpTimestampUtc(second + 250 / MSecsPerDay).Fraction, 0x40000000u);
    EXPECT_EQ(EncodeNtpTimestampUtc(second + 500 / MSecsPerDay).Fraction, 0x80000000u);
    EXPECT_EQ(EncodeNtpTimestampUtc(second + 500 / MSecsPerDay).Seconds, 3913056000u);
}

TEST(EncodeNtpTimestamp, NonFiniteInstantsGiveZero) {
    EXPECT_TRUE(EncodeNtpTimestampUtc(std::nan("")).IsZero());
    EXPECT_TRUE(EncodeNtpTimestampUtc(HUGE_VAL).IsZero());
    EXPECT_TRUE(EncodeNtpTimestampUtc(1.0e300).IsZero());
}

// 2024-01-01 01:00:00 local in UTC+1 is 00:00:00 UTC, 3913056000 s after 1900.
TEST(NtpTimestampInLocalTime, OneHourEastOfGreenwich) {
    ZoneGuard zone("CET-1");
    const TDateTime local = Utc(2024, 1, 1, 1, 0, 0, 0);
    const TNtpTimestamp stamp = EncodeNtpTimestamp(local);
    EXPECT_EQ(stamp.Seconds, 3913056000u);
    EXPECT_EQ(stamp.Fraction, 0u);
    const TDateTime back = DecodeNtpTimestamp(3913056000u, 0u);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(back, y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::array<int, 7>{y, mo, d, h, mi, s, ms}), (std::array<int, 7>{2024, 1, 1, 1, 0, 0, 0}));
}

TEST(NtpTimestampInLocalTime, AfterTheRolloverInAnotherZone) {
    ZoneGuard zone("EST5");
    const TDateTime local = Utc(2040, 6, 30, 19, 0, 0, 123);  // 2040-07-01 00:00:00.123 UTC
    const TNtpTimestamp stamp = EncodeNtpTimestamp(local);
    EXPECT_EQ(stamp.Seconds, 123010304u + (31 + 29 + 31 + 30 + 31 + 30) * 86400u);
    EXPECT_EQ(MsBetween(local, DecodeNtpTimestamp(stamp.Seconds, stamp.Fraction)), 0);
}

struct ShiftCase {
    const char* zone;
    int minutesEast;
};

// Names the case in test output and CTest test names.
void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.zone; }

class LocalUtcShift : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(LocalUtcShift, MovesByTheZoneOffset) {
    ZoneGuard zone(GetParam().zone);
    const TDateTime local = Utc(2024, 1, 15, 12, 0, 0, 0);
    const TDateTime utc = LocalToUtc(local);
    EXPECT_EQ(MsBetween(utc, local), GetParam().minutesEast * 60000LL) << GetParam().zone;
    EXPECT_EQ(MsBetween(local, UtcToLocal(utc)), 0) << GetParam().zone;
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalUtcShift,
                         ::testing::Values(ShiftCase{"UTC0", 0}, ShiftCase{"CET-1", 60},
                                           ShiftCase{"CEST-2", 120}, ShiftCase{"EST5", -300},
                                           ShiftCase{"IST-5:30", 330}, ShiftCase{"NST3:30", -210}));

// Readings of the UTC clock in nanoseconds as NTP timestamps: the seconds
// from 1970 plus the 2208988800 s from 1900 (RFC 868), the fraction the
// smallest not earlier than the reading; instants from 2036-02-07 06:28:16
// UTC (Unix 2085978496) in era 1.
struct NanosCase {
    const char* Name;
    std::int64_t UnixNanos;
    TNtpTimestamp Stamp;
};

void PrintTo(const NanosCase& c, std::ostream* os) { *os << c.Name; }

class UnixNanos : public ::testing::TestWithParam<NanosCase> {};

TEST_P(UnixNanos, EncodeAndDecodeBack) {
    const NanosCase& c = GetParam();
    EXPECT_EQ(NtpTimestampFromUnixNanos(c.UnixNanos), c.Stamp);
    EXPECT_EQ(UnixNanosFromNtpTimestamp(c.Stamp), c.UnixNanos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnixNanos,
    ::testing::Values(NanosCase{"Epoch1970", 0, {2208988800u, 0}},
                      NanosCase{"OneNanosecond", 1, {2208988800u, 5}},  // 2^32 / 10^9 = 4.29..., up to 5
                      NanosCase{"HalfASecond2024", 1705314030500000000, {3914302830u, 0x80000000u}},
                      NanosCase{"LastNanosecondOfASecond", 999999999, {2208988800u, 0xFFFFFFFCu}},
                      NanosCase{"Era1Starts", 2085978496000000000, {0u, 0u}},
                      NanosCase{"Era1", 2085978497250000000, {1u, 0x40000000u}}),
    [](const ::testing::TestParamInfo<NanosCase>& p) { return std::string(p.param.Name); });

// Whole milliseconds come back from the millisecond decoder unchanged.
TEST(UnixNanos, WholeMillisecondsDecodeToThemselves) {
    for (std::int64_t ms = 1705314030000; ms < 1705314031000; ++ms) {
        const TDateTime decoded = DecodeNtpTimestampUtc(NtpTimestampFromUnixNanos(ms * 1000000));
        ASSERT_EQ(std::llround((decoded - 25569.0) * MSecsPerDay), ms);
    }
}

struct DifferenceCase {
    const char* Name;
    TNtpTimestamp Later;
    TNtpTimestamp Earlier;
    double Seconds;
};

void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.Name; }

class NtpDifference : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(NtpDifference, IsTakenModuloTheEra) {
    const DifferenceCase& c = GetParam();
    EXPECT_DOUBLE_EQ(NtpSecondsBetween(c.Later, c.Earlier), c.Seconds);
    EXPECT_DOUBLE_EQ(NtpSecondsBetween(c.Earlier, c.Later), -c.Seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NtpDifference,
    ::testing::Values(DifferenceCase{"Nothing", {3914302830u, 7}, {3914302830u, 7}, 0.0},
                      DifferenceCase{"OneFractionUnit", {3914302830u, 8}, {3914302830u, 7}, 1.0 / 4294967296.0},
                      DifferenceCase{"TwelveMilliseconds", {3914302830u, 0x80000000u}, {3914302830u, 0x7CED9168u},
                                     (0x80000000u - 0x7CED9168u) / 4294967296.0},
                      DifferenceCase{"AcrossTheEraBoundary", {1u, 0}, {0xFFFFFFFFu, 0}, 2.0},
                      DifferenceCase{"ADay", {3914389230u, 0}, {3914302830u, 0}, 86400.0}),
    [](const ::testing::TestParamInfo<DifferenceCase>& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace kelvaron
