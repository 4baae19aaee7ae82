// The deadline around a blocking name look-up: the answer when it comes in
// time, the look-up's own error, and an error of its own when it does not
// come in time, without waiting for it.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "refusing_clock.h"
#include "sntp/sntp_transport.h"

namespace kelvaron {
namespace {

using namespace std::chrono_literals;

TEST(ResolveWithin, GivesTheAnswerThatComesInTime) {
    const QList<QHostAddress> addresses = ResolveWithin(QStringLiteral("ntp.example.test"), 5000, [](const std::string& host) {
        EXPECT_EQ(host, "ntp.example.test");
        std::this_thread::sleep_for(20ms);
        return QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.10"))};
    });
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(addresses[0], QHostAddress(QStringLiteral("192.0.2.10")));
}

TEST(ResolveWithin, PassesTheLookUpsErrorOn) {
    try {
        ResolveWithin(QStringLiteral("ntp.example.test"), 5000, [](const std::string&) -> QList<QHostAddress> {
            throw ESntpError("Cannot resolve \"ntp.example.test\": Name or service not known");
        });
        ADD_FAILURE() << "no error";
    } catch (const ESntpError& error) {
        EXPECT_STREQ(error.what(), "Cannot resolve \"ntp.example.test\": Name or service not known");
    }
}

// The look-up answers only once the test lets it, after the call returned;
// had the call waited for it, the look-up would have finished first.
TEST(ResolveWithin, GivesUpAtTheDeadlineWithoutWaitingForTheLookUp) {
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto lookUp = [released, finished](const std::string&) {
        for (int i = 0; i < 500 && !*released; ++i) std::this_thread::sleep_for(10ms);
        *finished = true;
        return QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.10"))};
    };
    try {
        ResolveWithin(QStringLiteral("slow.example.test"), 100, lookUp);
        ADD_FAILURE() << "no error";
    } catch (const ESntpError& error) {
        EXPECT_STREQ(error.what(), "Cannot resolve \"slow.example.test\": no answer within 100 ms");
    }
    EXPECT_FALSE(*finished);
    *released = true;
    for (int i = 0; i < 500 && !*finished; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(*finished);
}

// The system's resolver for names this machine knows without asking anyone.
TEST(SystemResolve, FindsLoopbackNamesAndNumbers) {
    for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
        const QList<QHostAddress> addresses = SystemResolve(QString::fromLatin1(host), 5000);
        ASSERT_FALSE(addresses.isEmpty()) << host;
        EXPECT_TRUE(ChooseServerAddress(addresses).isLoopback()) << host;
    }
}

}  // namespace
}  // namespace kelvaron
