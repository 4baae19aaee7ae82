// The real clock setter's way to the system time service: without the right
// to set CLOCK_REALTIME it asks org.freedesktop.timedate1 over the system bus.
// Here the system bus is a private dbus-daemon and the service a stand-in
// process that records what it is asked.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "platform/linux/system_clock.h"
#include "platform/platform.h"
#include "tests/platform/berlin_instants.h"
#include "tests/platform/clock_guard.h"
#include "tests/platform/private_bus.h"

namespace kelvaron {
namespace {

using testsupport::BerlinInstants;
using testsupport::TBerlinInstant;
using testsupport::TPrivateBus;
using testsupport::TSetTimeCall;
using testsupport::TTimedateStandIn;

// One bus for the whole program, started before any test can open the
// process's system-bus connection (Qt keeps the first one).
TPrivateBus* Bus = nullptr;

class TPrivateBusEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        FBus = std::make_unique<TPrivateBus>();
        ASSERT_TRUE(FBus->Start()) << FBus->Error();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", FBus->Address().toUtf8().constData(), 1);
        Bus = FBus.get();
    }
    void TearDown() override {
        Bus = nullptr;
        FBus.reset();
    }

private:
    std::unique_ptr<TPrivateBus> FBus;
};

class TimeService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Bus, nullptr);
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        ReplaceRealtimeClockCall(testsupport::GuardRealtimeClockCall());
        StandIn.Stop();
    }

    // The process may not set the clock: every direct attempt gets EPERM.
    void DenyDirectSetting() {
        ReplaceRealtimeClockCall([this](const timespec& utc) {
            DirectCalls.push_back(utc);
            return EPERM;
        });
    }

    void StartStandIn(TTimedateStandIn::EAnswer answer) {
        ASSERT_TRUE(StandIn.Start(*Bus, answer)) << StandIn.Error();
    }

    TTimedateStandIn StandIn;
    std::vector<timespec> DirectCalls;
};

TEST_F(TimeService, WithoutTheRightAsksTheServiceForTheInstant) {
    StartStandIn(TTimedateStandIn::EAnswer::Accept);
    DenyDirectSetting();
    const auto setter = MakeSystemClockSetter();
    for (const TBerlinInstant& c : BerlinInstants) {
        SCOPED_TRACE(::testing::Message() << c);
        const std::size_t before = StandIn.Calls().size();
        const TSetClockResult result = setter->SetUtc(c.Utc());
        EXPECT_TRUE(result.Ok) << result.ErrorText;
        EXPECT_EQ(result.ErrorCode, 0);
        const std::vector<TSetTimeCall> calls = StandIn.Calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().UsecUtc, c.UnixMicroseconds());
        EXPECT_FALSE(calls.back().Relative);
        EXPECT_TRUE(calls.back().Interactive);
        EXPECT_TRUE(calls.back().InteractiveAuthorizationAllowed);
    }
    EXPECT_EQ(DirectCalls.size(), std::size(BerlinInstants));
}

TEST_F(TimeService, ReportsTheServicesRefusal) {
    StartStandIn(TTimedateStandIn::EAnswer::RefuseAutomaticSync);
    DenyDirectSetting();
    const TSetClockResult result = MakeSystemClockSetter()->SetUtc(BerlinInstants[0].Utc());
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.ErrorCode, EPERM);
    EXPECT_EQ(result.ErrorText, testsupport::AutomaticSyncErrorText);
    ASSERT_EQ(StandIn.Calls().size(), 1u);
    EXPECT_EQ(StandIn.Calls()[0].UsecUtc, BerlinInstants[0].UnixMicroseconds());
}

struct AsyncCase {
    const char* Name;
    TTimedateStandIn::EAnswer Answer;
    bool Ok;
};

void PrintTo(const AsyncCase& c, std::ostream* os) { *os << c.Name; }

class TimeServiceAsync : public TimeService, public ::testing::WithParamInterface<AsyncCase> {};

// The asynchronous form asks the service without blocking: the call returns
// before the answer (an authorization prompt may stay open for minutes), and
// the answer comes through the event loop.
TEST_P(TimeServiceAsync, AnswersThroughTheEventLoop) {
    StartStandIn(GetParam().Answer);
    DenyDirectSetting();
    std::optional<TSetClockResult> result;
    MakeSystemClockSetter()->SetUtcAsync(BerlinInstants[0].Utc(), [&result](const TSetClockResult& r) { result = r; });
    EXPECT_FALSE(result.has_value());
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (result) loop.quit();
    });
    poll.start(5);
    loop.exec();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Ok, GetParam().Ok) << result->ErrorText;
    ASSERT_EQ(StandIn.Calls().size(), 1u);
    EXPECT_EQ(StandIn.Calls()[0].UsecUtc, BerlinInstants[0].UnixMicroseconds());
    EXPECT_TRUE(StandIn.Calls()[0].InteractiveAuthorizationAllowed);
    if (!GetParam().Ok) {
        EXPECT_EQ(result->ErrorCode, EPERM);
        EXPECT_EQ(result->ErrorText, testsupport::AutomaticSyncErrorText);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, TimeServiceAsync,
                         ::testing::Values(AsyncCase{"Accepted", TTimedateStandIn::EAnswer::Accept, true},
                                           AsyncCase{"Refused", TTimedateStandIn::EAnswer::RefuseAutomaticSync,
                                                     false}),
                         [](const ::testing::TestParamInfo<AsyncCase>& p) { return std::string(p.param.Name); });

TEST_F(TimeService, NoServiceOnTheBusIsAFailureNamingIt) {
    DenyDirectSetting();
    const TSetClockResult result = MakeSystemClockSetter()->SetUtc(BerlinInstants[0].Utc());
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.ErrorCode, EPERM);
    // dbus-daemon's own words for a name nobody owns.
    EXPECT_NE(result.ErrorText.find("org.freedesktop.timedate1"), std::string::npos)
        << result.ErrorText;
}

// The service is asked only when the right is missing; any other failure of
// the direct attempt, or its success, ends there.
TEST_F(TimeService, IsNotAskedWhenTheDirectAttemptDecides) {
    StartStandIn(TTimedateStandIn::EAnswer::Accept);
    for (int error : {0, EINVAL}) {
        ReplaceRealtimeClockCall([error](const timespec&) { return error; });
        const TSetClockResult result = MakeSystemClockSetter()->SetUtc(BerlinInstants[0].Utc());
        EXPECT_EQ(result.Ok, error == 0);
        EXPECT_EQ(result.ErrorCode, error);
    }
    EXPECT_TRUE(StandIn.Calls().empty());
}

// The real setter, clock_settime included, in a user namespace of its own,
// where the right to set CLOCK_REALTIME is missing: it must get EPERM and go
// to the stand-in on the private bus. The probe program refuses to run
// anywhere else.
struct TProbeCase {
    TTimedateStandIn::EAnswer Answer;
    bool Ok;
    long Code;
    const char* Text;
};

std::ostream& operator<<(std::ostream& out, const TProbeCase& c) {
    return out << (c.Answer == TTimedateStandIn::EAnswer::Accept ? "service accepts" : "service refuses");
}

class RealSetterInUserNamespace : public TimeService,
                                  public ::testing::WithParamInterface<TProbeCase> {};

bool UserNamespacesWork() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-r"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

TEST_P(RealSetterInUserNamespace, GetsNoRightAndAsksTheService) {
    if (!UserNamespacesWork()) GTEST_SKIP() << "unshare -r is not available here";
    StartStandIn(GetParam().Answer);
    const TBerlinInstant& c = BerlinInstants[1];

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), Bus->Address());
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    char value[64];
    std::snprintf(value, sizeof value, "%.17g", c.Utc());
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("-r"), QStringLiteral(KELVARON_UNSHARE_PROBE), QString::fromLatin1(value)});
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();

    const QString expected = QStringLiteral("ok=%1\ncode=%2\ntext=%3\n")
                                 .arg(GetParam().Ok ? 1 : 0)
                                 .arg(GetParam().Code)
                                 .arg(QString::fromLatin1(GetParam().Text));
    EXPECT_EQ(output.toStdString(), expected.toStdString());
    const std::vector<TSetTimeCall> calls = StandIn.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].UsecUtc, c.UnixMicroseconds());
    EXPECT_FALSE(calls[0].Relative);
    EXPECT_TRUE(calls[0].Interactive);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RealSetterInUserNamespace,
    ::testing::Values(TProbeCase{TTimedateStandIn::EAnswer::Accept, true, 0, ""},
                      TProbeCase{TTimedateStandIn::EAnswer::RefuseAutomaticSync, false, EPERM,
                                 testsupport::AutomaticSyncErrorText}),
    [](const auto& param) {
        return param.param.Answer == TTimedateStandIn::EAnswer::Accept ? "Accepted" : "Refused";
    });

}  // namespace
}  // namespace kelvaron

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::AddGlobalTestEnvironment(new kelvaron::TPrivateBusEnvironment);
    return kelvaron::testsupport::RunGuardedTests(argc, argv);
}
