/*
 * Tests the clock-setting seam: SetSystemClockUtc passes the value to whichever setter is
 * installed and returns that setter's answer unchanged, and ReplaceClockSetter hands back the
 * previous setter. The system setter is then run over a replaced clock_settime call, checking the
 * timespec it builds from Berlin instants, how it reports errors, the EPERM fallback with no
 * system bus, and its refusal of values outside the calendar. Each fixture puts the guard back in
 * TearDown.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/system_clock.h"
#include "platform/platform.h"
#include "tests/platform/berlin_instants.h"
#include "tests/platform/clock_guard.h"

namespace kelvaron {
namespace {

using testsupport::BerlinInstants;
using testsupport::TBerlinInstant;

// Keeps every value it is handed and returns the same fixed answer each time, so a test can check
// both what reached the setter and that the result comes back untouched.
class TRecordingSetter final : public TClockSetter {
public:
    explicit TRecordingSetter(TSetClockResult answer) : FAnswer(std::move(answer)) {}
    TSetClockResult SetUtc(TDateTime utc) override {
        Received.push_back(utc);
        return FAnswer;
    }
    std::vector<TDateTime> Received;

private:
    TSetClockResult FAnswer;
};

// Whatever a test installs, the guard is back afterwards.
class ClockSeam : public ::testing::Test {
protected:
    // Reinstalls the guard, not null, because null restores the real system setter (shown below).
    void TearDown() override { ReplaceClockSetter(testsupport::GuardClockSetter()); }
};

TEST_F(ClockSeam, SetSystemClockUtcHandsTheValueToTheInstalledSetterAndReturnsItsAnswer) {
    const TSetClockResult answers[] = {{true, 0, ""}, {false, 1, "Operation not permitted"},
                                       {false, 1314, "A required privilege is not held by the client."}};
    const TDateTime values[] = {45306.52426839, 0.0, -1.25, 2958465.999988426};
    // A fresh setter for each pair, so Received holds exactly the one call made here.
    for (const TSetClockResult& answer : answers) {
        for (TDateTime value : values) {
            auto fake = std::make_shared<TRecordingSetter>(answer);
            ReplaceClockSetter(fake);
            const TSetClockResult result = SetSystemClockUtc(value);
            ASSERT_EQ(fake->Received.size(), 1u);
            EXPECT_EQ(fake->Received[0], value);
            EXPECT_EQ(result.Ok, answer.Ok);
            EXPECT_EQ(result.ErrorCode, answer.ErrorCode);
            EXPECT_EQ(result.ErrorText, answer.ErrorText);
        }
    }
}

TEST_F(ClockSeam, ReplaceReturnsThePreviousSetterAndNullRestoresTheSystemOne) {
    auto first = std::make_shared<TRecordingSetter>(TSetClockResult{true, 0, ""});
    auto second = std::make_shared<TRecordingSetter>(TSetClockResult{true, 0, ""});
    // The guard comes first because it was installed before any test ran, and it is a single
    // shared instance.
    EXPECT_EQ(ReplaceClockSetter(first), testsupport::GuardClockSetter());
    EXPECT_EQ(ReplaceClockSetter(second), first);
    EXPECT_EQ(ReplaceClockSetter(nullptr), second);
    // Take the restored setter out again without calling it.
    const std::shared_ptr<TClockSetter> restored = ReplaceClockSetter(testsupport::GuardClockSetter());
    ASSERT_NE(restored, nullptr);
    const std::shared_ptr<TClockSetter> system = MakeSystemClockSetter();
    // A fresh MakeSystemClockSetter is a different object, so only the dynamic types can be
    // compared.
    EXPECT_EQ(typeid(*restored), typeid(*system));
    EXPECT_NE(typeid(*restored), typeid(TRecordingSetter));
    EXPECT_TRUE(first->Received.empty());
    EXPECT_TRUE(second->Received.empty());
}

// The real setter with the system call beneath it replaced: what it asks
// clock_settime for, and what it makes of the answer.
class SystemSetter : public ::testing::Test {
protected:
    void SetUp() override {
        // A local zone other than UTC: the expected tv_sec values come from UnixSeconds alone, so
        // any use of local time would show up as an offset.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override { ReplaceRealtimeClockCall(testsupport::GuardRealtimeClockCall()); }

    // Installs a call that records its argument and answers `error`.
    void AnswerWith(int error) {
        // Captures this; Calls outlives the call because TearDown replaces it before the fixture
        // is destroyed.
        ReplaceRealtimeClockCall([this, error](const timespec& utc) {
            Calls.push_back(utc);
            return error;
        });
    }

    std::vector<timespec> Calls;
};

TEST_F(SystemSetter, SetsTheRealtimeClockToTheUtcInstant) {
    for (const TBerlinInstant& c : BerlinInstants) {
        SCOPED_TRACE(::testing::Message() << c);
        Calls.clear();
        AnswerWith(0);
        const TSetClockResult result = MakeSystemClockSetter()->SetUtc(c.Utc());
        EXPECT_TRUE(result.Ok);
        EXPECT_EQ(result.ErrorCode, 0);
        EXPECT_EQ(result.ErrorText, "");
        ASSERT_EQ(Calls.size(), 1u);
        // For 2024-01-15 12:34:56.789 in winter time: tv_sec 1705318496, tv_nsec 789 * 1000000 =
        // 789000000.
        EXPECT_EQ(Calls[0].tv_sec, c.UnixSeconds);
        EXPECT_EQ(Calls[0].tv_nsec, c.MSec * 1000000L);
    }
}

// Any error other than EPERM comes back as the code with its system message text.
TEST_F(SystemSetter, ReportsTheSystemErrorOtherThanMissingRight) {
    struct {
        int Error;
        const char* Text;
    } const cases[] = {{EINVAL, "Invalid argument"}, {EFAULT, "Bad address"}};
    for (const auto& c : cases) {
        AnswerWith(c.Error);
        const TSetClockResult result = MakeSystemClockSetter()->SetUtc(BerlinInstants[0].Utc());
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.ErrorCode, c.Error);
        EXPECT_EQ(result.ErrorText, c.Text);
    }
}

// Without the right the time service is asked; with no system bus to ask
// (the guard points it nowhere) that is a failure, never a success.
TEST_F(SystemSetter, MissingRightAndNoSystemBusIsAFailure) {
    AnswerWith(EPERM);
    const TSetClockResult result = MakeSystemClockSetter()->SetUtc(BerlinInstants[0].Utc());
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.ErrorCode, EPERM);
    EXPECT_NE(result.ErrorText, "");
    // clock_settime is asked exactly once; the failed bus attempt keeps EPERM as the code.
    EXPECT_EQ(Calls.size(), 1u);
}

TEST_F(SystemSetter, RefusesValuesOutsideTheCalendarWithoutCallingTheSystem) {
    // NaN, both infinities, the day before 1-01-01, the first day of year 10000, and a huge value.
    const TDateTime values[] = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                static_cast<double>(DayNumberFromCivil(1, 1, 1)) - 1.5,
                                static_cast<double>(DayNumberFromCivil(10000, 1, 1)),
                                1e300};
    AnswerWith(0);
    for (TDateTime value : values) {
        const TSetClockResult result = MakeSystemClockSetter()->SetUtc(value);
        EXPECT_FALSE(result.Ok) << value;
        EXPECT_EQ(result.ErrorCode, EINVAL) << value;
        EXPECT_EQ(result.ErrorText, "Invalid argument") << value;
    }
    // No recorded call shows the value is refused before clock_settime is reached.
    EXPECT_TRUE(Calls.empty());
}

TEST(SystemIconSize, WithoutAWidgetApplicationIsTheUsualSize) {
    // No widget application exists in this program, so the usual 32 by 32 is expected.
    const TIconSize size = SystemIconSize();
    EXPECT_EQ(size.Width, 32);
    EXPECT_EQ(size.Height, 32);
}

}  // namespace
}  // namespace kelvaron
