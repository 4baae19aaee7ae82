#include <gtest/gtest.h>

#include "app/cli_common.h"
#include "base/datetime.h"

namespace kelvaron {
namespace {

struct InstantCase {
    const char* text;
    double expected;  // UTC TDateTime
};

class AcceptedInstants : public ::testing::TestWithParam<InstantCase> {};

TEST_P(AcceptedInstants, GiveTheUtcInstant) {
    QString error;
    const auto parsed = ParseInstantArgument(QString::fromUtf8(GetParam().text), error);
    ASSERT_TRUE(parsed.has_value()) << error.toStdString();
    EXPECT_NEAR(*parsed, GetParam().expected, 1e-9) << GetParam().text;
    EXPECT_TRUE(error.isEmpty());
}

// 2024-01-15 is TDateTime 45306.
INSTANTIATE_TEST_SUITE_P(
    Zones, AcceptedInstants,
    ::testing::Values(InstantCase{"2024-01-15T12:00:00Z", 45306.5},
                      InstantCase{"2024-01-15T13:00:00+01:00", 45306.5},
                      InstantCase{"2024-01-15T07:00:00-05:00", 45306.5},
                      InstantCase{"2024-01-15T17:30:00+05:30", 45306.5},
                      InstantCase{"2024-01-15T00:30:00+01:00", 45305.0 + 23.5 / 24.0},
                      InstantCase{"2024-01-15T00:00:00.5Z", 45306.0 + 500.0 / 86400000.0},
                      InstantCase{"2024-01-15T00:00:00.250Z", 45306.0 + 250.0 / 86400000.0},
                      InstantCase{"1899-12-30T00:00:00Z", 0.0},
                      InstantCase{"1800-01-01T06:00:00Z", -36522.0 + 0.25}));

TEST(ParseInstantArgument, RefusesWithAReason) {
    const char* refused[] = {
        "2024-01-15T12:00:00",        // no zone: would depend on the machine's zone
        "2024-01-15",                 // no time
        "2024-02-30T00:00:00Z",       // no such day
        "2024-01-15T24:00:00Z",       // no such hour
        "2024-01-15T12:00:00+25:00",  // no such offset
        "0000-01-01T00:00:00Z",       // before year 1
        "tomorrow",
        "",
    };
    for (const char* text : refused) {
        QString error;
        EXPECT_FALSE(ParseInstantArgument(QString::fromUtf8(text), error).has_value()) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
        EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << text;
    }
}

// The instant's pattern once ended at $, which also matches before a final
// line feed, so "...Z\n" was taken.
TEST(ParseInstantArgument, RefusesAFinalLineBreak) {
    for (const char* text : {"2024-01-15T12:00:00Z\n", "2024-01-15T13:00:00+01:00\n"}) {
        QString error;
        EXPECT_FALSE(ParseInstantArgument(QString::fromUtf8(text), error).has_value()) << text;
        EXPECT_TRUE(error.startsWith(QStringLiteral("invalid instant"))) << text;
    }
}

TEST(FormatInstantIsoUtc, WritesMillisecondsAndZ) {
    EXPECT_EQ(FormatInstantIsoUtc(45306.5).toStdString(), "2024-01-15T12:00:00.000Z");
    EXPECT_EQ(FormatInstantIsoUtc(45306.0 + 250.0 / 86400000.0).toStdString(),
              "2024-01-15T00:00:00.250Z");
}

TEST(JsonString, QuotesAndEscapes) {
    const struct {
        std::string_view text;
        const char* json;
    } cases[] = {
        {"Wolf Moon", R"("Wolf Moon")"},
        {"", R"("")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\dir)", R"("C:\\dir")"},
        {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
        {std::string_view("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"0.5181\u00B0", "\"0.5181\u00B0\""},  // UTF-8 passes through
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

}  // namespace
}  // namespace kelvaron
