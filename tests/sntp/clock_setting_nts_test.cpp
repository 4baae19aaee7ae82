// "Set Kelvaron" with a Network Time Security server named, on the network
// and clocks played by the test: only authenticated time moves the clock
// (through the test's recording setter), the built-in host's step becomes a
// second authenticated exchange with the same server, and a plain server is
// never asked.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_network.h"
#include "nts_fake_server.h"
#include "refusing_clock.h"
#include "sntp/clock_setting.h"
#include "sntp/server_clock.h"

namespace kelvaron {
namespace {

using test::NanosPerSecond;
using test::TFakeNetwork;
using test::TNtsAnswer;
using test::TScriptedAnswer;

// KeAddress answers the key-exchange name and NtpAddress answers the server that the fake key
// exchange names. Every datagram the network records must go to NtpAddress, so a request to
// BuiltInAddress would show that the plain server was asked.
const QHostAddress KeAddress(QStringLiteral("192.0.2.40"));
const QHostAddress NtpAddress(QStringLiteral("192.0.2.41"));
const QHostAddress BuiltInAddress(QStringLiteral("192.0.2.30"));
const QString KeName = QStringLiteral("nts.example.test");
const QString BuiltInName = QStringLiteral("builtin.example.test");
// The two offsets are far apart and the setter checks allow only 1 ms, so a time taken from the
// plain server (7000 ms ahead) can never pass for the NTS time (250 ms ahead).
constexpr std::int64_t NtsAheadMs = 250;
constexpr std::int64_t BuiltInAheadMs = 7000;  // a plain server that would show if asked

// Stands in for the system clock setter. It never moves the test's clocks and always reports
// success, so each recorded offset is measured against the same unmoved wall clock.
class RecordingSetter final : public TClockSetter {
public:
    std::shared_ptr<TFakeNetwork> Net;
    std::vector<double> AheadMs;  // each call: the time set less the test's wall clock then
    TSetClockResult SetUtc(TDateTime utc) override {
        Record(utc);
        return {true, 0, {}};
    }
    void SetUtcAsync(TDateTime utc, std::function<void(const TSetClockResult&)> done) override {
        Record(utc);
        done({true, 0, {}});
    }

private:
    void Record(TDateTime utc) {
        // Converts the test's wall clock to the millisecond scale of utc * MSecsPerDay by adding
        // the epoch's day number times 86400000 to UtcNanos / 1e6. A time set from a server 250 ms
        // ahead therefore records about 250.
        const double nowMs = UnixEpochDateTime * 86400000.0 + static_cast<double>(Net->UtcNanos) / 1e6;
        AheadMs.push_back(utc * MSecsPerDay - nowMs);
    }
};

struct NtsSettingCase {
    const char* Name;
    const char* KeError;               // the key exchange fails with it
    std::vector<TNtsAnswer> Answers;   // the NTS server's answers, request by request (the last repeats)
    TClockSettingEnd End;
    std::size_t SetterCalls;           // each sets the NTS server's time
    // How many times the fake key exchange is expected to have started (Ke->Started).
    int KeyExchanges;
    const char* BuiltInProblem = "";   // part of why the second exchange gave no time
};

class NtsClockSetting : public ::testing::TestWithParam<NtsSettingCase> {
protected:
    void SetUp() override {
        // The setter gets the network before it is installed, because Record reads Net->UtcNanos
        // on every call.
        Net->UtcNanos = 1705314030 * NanosPerSecond;
        FSetter->Net = Net;
        // ReplaceClockSetter hands back the setter it displaced, and TearDown puts that setter
        // back so the recorder does not outlive this test.
        FPrevious = ReplaceClockSetter(FSetter);
    }
    void TearDown() override { ReplaceClockSetter(FPrevious); }

    std::shared_ptr<TFakeNetwork> Net = std::make_shared<TFakeNetwork>();
    // Its NtpServer and NtpPort say where authenticated requests go, Error makes its exchanges
    // fail, and Started counts how many began.
    std::shared_ptr<test::TFakeKeyExchange> Ke = std::make_shared<test::TFakeKeyExchange>();
    std::shared_ptr<RecordingSetter> FSetter = std::make_shared<RecordingSetter>();
    std::shared_ptr<TClockSetter> FPrevious;
};

TEST_P(NtsClockSetting, SetsOnlyAuthenticatedTime) {
    const NtsSettingCase& c = GetParam();
    Net->AddName(KeName, {{KeAddress}});
    Net->AddName(QString::fromStdString(Ke->NtpServer), {{NtpAddress}});
    Net->AddName(BuiltInName, {{BuiltInAddress}});
    // A plain server on the standard port, 7000 ms ahead. If the workflow ever asked it, a set
    // time near 7000 or a datagram sent to BuiltInAddress would give it away.
    Net->AddServer(BuiltInAddress, 123, test::AlwaysAnswers(BuiltInAheadMs));
    // The NTS server answers every request 250 ms ahead with version 4. The dress below then adds
    // or forges its authentication.
    Net->AddServer(NtpAddress, Ke->NtpPort, [](int) {
        TScriptedAnswer a = test::AlwaysAnswers(NtsAheadMs)(0);
        a.Version = 4;
        return a;
    });
    int request = 0;
    // The request counter advances once per reply that is dressed, and the index is clamped to the
    // last answer. For {Authentic, TransmitBitFlipped}, request 0 is authentic and requests 1, 2
    // and so on are flipped. Answers must not be empty, or size() - 1 wraps around.
    Net->SetServerDress(NtpAddress, [&c, &request](const QByteArray& datagram, const QByteArray& reply) {
        const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(request++), c.Answers.size() - 1);
        return test::NtsDress(datagram, reply, c.Answers[at]);
    });
    // A null KeError leaves the fake key exchange with its own Error.
    if (c.KeError != nullptr) Ke->Error = QString::fromUtf8(c.KeError);

    TServerClockSettings named;
    named.Host = KeName;
    named.Nts = true;
    named.FallbackAddress = BuiltInAddress.toString();  // never asked for an NTS server
    named.WholeExchangeMs = 2000;
    TServerClock clock(named, Net->Environment());
    // Routes the clock's key exchanges through the fake that is bound to Net and Ke. This is what
    // Ke->Started counts.
    clock.setNtsKeyExchange(test::FakeStarter(Net, Ke));
    TServerClockSettings builtIn;
    builtIn.Host = BuiltInName;

    std::optional<TClockSettingOutcome> outcome;
    TClockSetting::TCallbacks callbacks;
    // Always agrees at once, so a question can never be the reason a case ends.
    callbacks.Confirm = [](const TStepQuestion&, std::function<void(bool)> answer) { answer(true); };
    callbacks.Finished = [&outcome](const TClockSettingOutcome& o) { outcome = o; };
    TClockSetting setting(clock, builtIn, Net->Environment(), callbacks);
    ASSERT_TRUE(setting.Start());
    // RunUntil returns false if the task queue empties while the workflow is still running. The
    // test then fails instead of waiting forever.
    ASSERT_TRUE(Net->RunUntil([&setting] { return !setting.Running(); }));
    ASSERT_TRUE(outcome.has_value());

    EXPECT_EQ(outcome->End, c.End);
    ASSERT_EQ(FSetter->AheadMs.size(), c.SetterCalls);
    for (const double ahead : FSetter->AheadMs) EXPECT_NEAR(ahead, static_cast<double>(NtsAheadMs), 1.0);
    EXPECT_EQ(Ke->Started, c.KeyExchanges);
    // Checked in every case, including the failing ones: the built-in host's step is always
    // reported against the NTS server's name.
    EXPECT_EQ(outcome->BuiltInHost, KeName) << "the built-in host's step goes to the NTS server";
    // Key exchanges do not pass through Send. Every recorded datagram, from both exchanges, must
    // therefore have gone to the NTS server.
    for (const test::TSentRequest& sent : Net->Sent) {
        EXPECT_TRUE(sent.To.isEqual(NtpAddress)) << "a request to " << sent.To.toString().toStdString();
    }
    if (c.End == TClockSettingEnd::Set) {
        EXPECT_EQ(outcome->Host, KeName);
    }
    // The built-in problem is checked only where the workflow reached a second exchange and it set
    // nothing. With SetterCalls of 2 that exchange succeeded, and with ServerNotFound the run
    // stopped after the first.
    if (c.End != TClockSettingEnd::ServerNotFound && c.SetterCalls < 2) {
        EXPECT_TRUE(outcome->BuiltInProblem.contains(QLatin1String(c.BuiltInProblem)))
            << outcome->BuiltInProblem.toStdString();
    }
}

// A forged or plain first reply ends in ServerNotFound after one key exchange. A refused key
// exchange is tried twice (two starts) and sets nothing. A forged second reply still leaves the
// first authenticated time set.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtsClockSetting,
    ::testing::Values(
        NtsSettingCase{"BothAuthenticated", nullptr, {TNtsAnswer::Authentic}, TClockSettingEnd::Set, 2, 2},
        NtsSettingCase{"SecondExchangeForgedSetsTheFirstOnly", nullptr,
                       {TNtsAnswer::Authentic, TNtsAnswer::TransmitBitFlipped}, TClockSettingEnd::Set, 1, 2,
                       "no authentic reply (the NTS Authenticator does not verify)"},
        NtsSettingCase{"FirstForgedIsServerNotFound", nullptr, {TNtsAnswer::TransmitBitFlipped},
                       TClockSettingEnd::ServerNotFound, 0, 1},
        NtsSettingCase{"PlainRepliesAreServerNotFound", nullptr, {TNtsAnswer::PlainOnly},
                       TClockSettingEnd::ServerNotFound, 0, 1},
        NtsSettingCase{"KeyExchangeRefusedSetsNothing", "the certificate is not trusted", {TNtsAnswer::Authentic},
                       TClockSettingEnd::NothingSet, 0, 2,
                       "NTS key exchange with nts.example.test:4460: the certificate is not trusted"}),
    [](const ::testing::TestParamInfo<NtsSettingCase>& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace kelvaron
