// "Set Kelvaron" below the window, on the network and clocks played by the
// test: which servers are asked, what is set through the setter and in which
// order, when the user is asked first, and what is reported.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_network.h"
#include "refusing_clock.h"
#include "sntp/clock_setting.h"
#include "sntp/server_clock.h"

namespace kelvaron {
namespace {

using test::NanosPerMs;
using test::NanosPerSecond;
using test::TFakeNetwork;
using test::TScriptedAnswer;

// 1705314030 seconds after 1970, in nanoseconds. Both the wall clock and the offsets below are
// measured from it.
constexpr std::int64_t Utc2024_01_15_102030 = 1705314030 * NanosPerSecond;

const QHostAddress NamedAddress(QStringLiteral("192.0.2.10"));
const QHostAddress BuiltInAddress(QStringLiteral("192.0.2.30"));
const QString NamedName = QStringLiteral("ntp.example.test");
const QString BuiltInName = QStringLiteral("builtin.example.test");

// Records every setting with the wall clock at that moment, without moving any clock. Result
// decides the answer, and Hold keeps an asynchronous answer back until the test calls Held.
class RecordingSetter final : public TClockSetter {
public:
    struct TCall {
        TDateTime Value;
        std::int64_t UtcNanosThen;  // the test's wall clock at the call
    };
    std::shared_ptr<TFakeNetwork> Net;
    std::vector<TCall> Calls;
    TSetClockResult Result{true, 0, {}};
    bool Hold = false;
    std::function<void(const TSetClockResult&)> Held;

    TSetClockResult SetUtc(TDateTime utc) override {
        Calls.push_back({utc, Net->UtcNanos});
        return Result;
    }
    void SetUtcAsync(TDateTime utc, std::function<void(const TSetClockResult&)> done) override {
        Calls.push_back({utc, Net->UtcNanos});
        // With Hold set, the completion is stored and not called, so the workflow stays running
        // until the test calls Held with a result of its choosing.
        if (Hold) {
            Held = std::move(done);
            return;
        }
        done(Result);
    }
};

struct SettingCase {
    const char* Name;
    std::optional<std::int64_t> NamedAheadMs;    // none: the named server cannot be resolved
    // The named server resolves but loses every request, so it never replies.
    bool NamedSilent;
    std::optional<std::int64_t> BuiltInAheadMs;  // none: the built-in host cannot be resolved
    // Also says whether a question is expected: with nullopt, any call to Confirm fails the ASSERT
    // below.
    std::optional<bool> Answer;                  // to the question, when one is expected
    TSetClockResult SetterResult;
    TClockSettingEnd End;
    std::vector<std::int64_t> SetAheadMs;        // each setter call: the time set, ahead of our clock
};

// Makes gtest print a failing case by its name instead of by its bytes.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.Name; }

class ClockSetting : public ::testing::TestWithParam<SettingCase> {
protected:
    void SetUp() override {
        Net->UtcNanos = Utc2024_01_15_102030;
        FSetter->Net = Net;
        FPrevious = ReplaceClockSetter(FSetter);
    }
    void TearDown() override { ReplaceClockSetter(FPrevious); }

    std::shared_ptr<TFakeNetwork> Net = std::make_shared<TFakeNetwork>();
    std::shared_ptr<RecordingSetter> FSetter = std::make_shared<RecordingSetter>();
    std::shared_ptr<TClockSetter> FPrevious;
};

TEST_P(ClockSetting, SetsReportsAndAsksAsItShould) {
    const SettingCase& c = GetParam();
    if (c.NamedAheadMs) {
        Net->AddName(NamedName, {{NamedAddress}});
        Net->AddServer(NamedAddress, 123, c.NamedSilent ? test::NeverAnswers() : test::AlwaysAnswers(*c.NamedAheadMs));
    }
    if (c.BuiltInAheadMs) {
        // The built-in name resolves only after 40 ms of virtual time.
        Net->AddName(BuiltInName, {{BuiltInAddress}, 40});
        Net->AddServer(BuiltInAddress, 123, test::AlwaysAnswers(*c.BuiltInAheadMs));
    }
    FSetter->Result = c.SetterResult;
    TServerClockSettings named;
    named.Host = NamedName;
    TServerClock clock(named, Net->Environment());
    TServerClockSettings builtIn;
    builtIn.Host = BuiltInName;
    builtIn.FallbackAddress = QStringLiteral("192.0.2.99");  // never asked by the setting

    std::vector<TStepQuestion> questions;
    std::optional<TClockSettingOutcome> outcome;
    TClockSetting::TCallbacks callbacks;
    // Records the question and answers it 3 s of virtual time later from the queue. A workflow
    // that did not wait for the answer would set or finish before it.
    callbacks.Confirm = [&](const TStepQuestion& q, std::function<void(bool)> answer) {
        questions.push_back(q);
        // On failure, the ASSERT returns from this lambda only, so no answer is ever scheduled.
        ASSERT_TRUE(c.Answer.has_value());
        // Answered from the event loop a while later: the workflow waits.
        Net->CallAfter(std::chrono::seconds(3), [answer, yes = *c.Answer] { answer(yes); });
    };
    callbacks.Finished = [&](const TClockSettingOutcome& o) { outcome = o; };
    TClockSetting setting(clock, builtIn, Net->Environment(), callbacks);

    // Start must return without advancing the virtual boot clock, which shows the work is only
    // scheduled.
    const std::int64_t before = Net->BootNanos;
    ASSERT_TRUE(setting.Start());
    EXPECT_EQ(Net->BootNanos, before);  // started, not waited for
    EXPECT_TRUE(setting.Running());
    // A second Start while the first is still running is refused.
    EXPECT_FALSE(setting.Start());     // not twice at once
    ASSERT_TRUE(Net->RunUntil([&] { return !setting.Running(); }));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->End, c.End);

    ASSERT_EQ(FSetter->Calls.size(), c.SetAheadMs.size());
    for (std::size_t i = 0; i < c.SetAheadMs.size(); ++i) {
        const double setMs = FSetter->Calls[i].Value * MSecsPerDay;
        // The recorder never moves Net->UtcNanos, so each offset is measured against the unchanged
        // test clock. In BothAnswer the built-in host is set first (60000 ahead), then the named
        // server (5000 ahead).
        const double nowMs = (UnixEpochDateTime * 86400000.0) + static_cast<double>(FSetter->Calls[i].UtcNanosThen) / 1e6;
        EXPECT_NEAR(setMs - nowMs, static_cast<double>(c.SetAheadMs[i]), 1.0) << i;
    }
    EXPECT_EQ(questions.size(), c.Answer ? 1u : 0u);
    if (!questions.empty()) {
        // The question concerns the named server's step when that server resolves, and otherwise
        // the built-in host's step.
        EXPECT_EQ(questions[0].Host, c.NamedAheadMs ? NamedName : BuiltInName);
        const std::int64_t ahead = c.NamedAheadMs ? *c.NamedAheadMs : *c.BuiltInAheadMs;
        EXPECT_EQ(questions[0].New - questions[0].Current, std::chrono::milliseconds(ahead));
    }
    if (c.End == TClockSettingEnd::Set || c.End == TClockSettingEnd::SetBuiltInOnly) {
        // Step is the last time that was set. Host is the named server for Set and the built-in
        // host for SetBuiltInOnly.
        EXPECT_EQ(outcome->Step, std::chrono::milliseconds(c.SetAheadMs.back()));
        EXPECT_EQ(outcome->Host, c.End == TClockSettingEnd::Set ? NamedName : BuiltInName);
    }
    if (c.End == TClockSettingEnd::SetBuiltInOnly) {
        EXPECT_FALSE(outcome->NamedProblem.isEmpty());
    }
    if (c.End == TClockSettingEnd::SetterFailed) {
        EXPECT_EQ(outcome->Failure.ErrorText, c.SetterResult.ErrorText);
    }
}

// The two answers the setter gives in the table: success, or an error with code 1 and its text.
const TSetClockResult Ok{true, 0, {}};
const TSetClockResult Refused{false, 1, "Operation not permitted"};

// A step of 1001 s is asked about and one of 1000 s is not, and a step back of years is asked
// about too. A "no" sets nothing, not even the built-in time. An unresolvable named server still
// lets the built-in time be set, but a silent one ends in ServerNotFound with nothing set. A
// refused first setting stops after that one call.
INSTANTIATE_TEST_SUITE_P(
    Table, ClockSetting,
    ::testing::Values(
        SettingCase{"BothAnswer", 5000, false, 60000, std::nullopt, Ok, TClockSettingEnd::Set, {60000, 5000}},
        SettingCase{"NamedServerCannotBeResolved", std::nullopt, false, 60000, std::nullopt, Ok,
                    TClockSettingEnd::SetBuiltInOnly, {60000}},
        SettingCase{"BuiltInHostCannotBeResolved", 5000, false, std::nullopt, std::nullopt, Ok,
                    TClockSettingEnd::Set, {5000}},
        SettingCase{"NoServerGivesATime", std::nullopt, false, std::nullopt, std::nullopt, Ok,
                    TClockSettingEnd::NothingSet, {}},
        SettingCase{"SetterRefusesTheFirstSetting", 5000, false, 60000, std::nullopt, Refused,
                    TClockSettingEnd::SetterFailed, {60000}},
        SettingCase{"Step1001sAnsweredNo", 1001000, false, 1001000, false, Ok, TClockSettingEnd::Declined, {}},
        SettingCase{"Step1001sAnsweredYes", 1001000, false, 1001000, true, Ok, TClockSettingEnd::Set,
                    {1001000, 1001000}},
        SettingCase{"Step1000sIsNotAsked", 1000000, false, 1000000, std::nullopt, Ok, TClockSettingEnd::Set,
                    {1000000, 1000000}},
        SettingCase{"StepBackYearsAnsweredNo", -3 * 365 * 86400000LL, false, std::nullopt, false, Ok,
                    TClockSettingEnd::Declined, {}},
        SettingCase{"NamedServerSilent", 5000, true, 60000, std::nullopt, Ok, TClockSettingEnd::ServerNotFound,
                    {}}),
    [](const ::testing::TestParamInfo<SettingCase>& p) { return std::string(p.param.Name); });

// The setter's answer (an authorization prompt) may take minutes: the
// workflow waits without holding anything up, and a refusal then ends it.
TEST(ClockSettingPending, WaitsForTheSetterAndEndsOnItsRefusal) {
    // The named server answers 5000 ms ahead, a step small enough that no question is asked.
    auto net = std::make_shared<TFakeNetwork>();
    net->UtcNanos = Utc2024_01_15_102030;
    net->AddName(NamedName, {{NamedAddress}});
    net->AddServer(NamedAddress, 123, test::AlwaysAnswers(5000));
    auto setter = std::make_shared<RecordingSetter>();
    setter->Net = net;
    setter->Hold = true;
    const std::shared_ptr<TClockSetter> previous = ReplaceClockSetter(setter);
    {
        TServerClockSettings named;
        named.Host = NamedName;
        TServerClock clock(named, net->Environment());
        TServerClockSettings builtIn;
        // This name is never added to the resolver, so its look-up answers "Name or service not
        // known".
        builtIn.Host = QStringLiteral("no-such-host.invalid");
        std::optional<TClockSettingOutcome> outcome;
        TClockSetting setting(clock, builtIn, net->Environment(),
                              {nullptr, [&](const TClockSettingOutcome& o) { outcome = o; }});
        ASSERT_TRUE(setting.Start());
        // Two minutes of virtual time pass while the setter holds its answer. The workflow must
        // neither finish nor set again in that time.
        net->RunFor(120 * NanosPerSecond);
        ASSERT_EQ(setter->Calls.size(), 1u);
        EXPECT_TRUE(setting.Running());
        EXPECT_FALSE(outcome.has_value());
        // Delivering the refusal ends the workflow within this call: it stops running and reports
        // at once, without running the queue.
        setter->Held(TSetClockResult{false, 1, "Authorization cancelled"});
        EXPECT_FALSE(setting.Running());
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->End, TClockSettingEnd::SetterFailed);
        EXPECT_EQ(setter->Calls.size(), 1u);
    }
    // The setter is restored only after the scope closes, so the setting and the clock are
    // destroyed first.
    ReplaceClockSetter(previous);
}

}  // namespace
}  // namespace kelvaron
