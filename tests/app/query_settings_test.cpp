// The built-in servers and their overrides through the environment.
#include <gtest/gtest.h>

#include <ostream>

#include <QString>
#include <QtGlobal>

#include "app/settings.h"
#include "refusing_clock.h"

namespace kelvaron {
namespace {

// Pairs an environment variable with the function that reads it and the value that function must
// give when the variable is unset or empty.
struct SettingCase {
    const char* variable;
    QString (*setting)();
    const char* builtIn;
};

// Names the case in test output and CTest test names.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.variable; }

class BuiltInServers : public ::testing::TestWithParam<SettingCase> {
protected:
    // Records whether the variable existed and its value. TearDown puts it back, or removes it if
    // it was absent, so later tests see the original environment.
    void SetUp() override {
        FHadValue = qEnvironmentVariableIsSet(GetParam().variable);
        FOldValue = qgetenv(GetParam().variable);
    }
    void TearDown() override {
        if (FHadValue) {
            qputenv(GetParam().variable, FOldValue);
        } else {
            qunsetenv(GetParam().variable);
        }
    }
    bool FHadValue = false;
    QByteArray FOldValue;
};

// Unset and empty both give the built-in value. Any other value, IPv4 or IPv6, is returned as
// written.
TEST_P(BuiltInServers, EnvironmentOverridesWhenNotEmpty) {
    const SettingCase& c = GetParam();
    qunsetenv(c.variable);
    EXPECT_EQ(c.setting(), QString::fromLatin1(c.builtIn));
    qputenv(c.variable, "");
    EXPECT_EQ(c.setting(), QString::fromLatin1(c.builtIn));
    qputenv(c.variable, "127.0.0.1");
    EXPECT_EQ(c.setting(), QStringLiteral("127.0.0.1"));
    qputenv(c.variable, "::1");
    EXPECT_EQ(c.setting(), QStringLiteral("::1"));
}

// One instance per variable; PrintTo names each after its variable.
INSTANTIATE_TEST_SUITE_P(Settings, BuiltInServers,
                         ::testing::Values(SettingCase{"KELVARON_DEFAULT_SERVER", &DefaultServerHost, "pool.ntp.org"},
                                           SettingCase{"KELVARON_FALLBACK_ADDRESS", &FallbackServerAddress,
                                                       "162.159.200.1"}));

}  // namespace
}  // namespace kelvaron
