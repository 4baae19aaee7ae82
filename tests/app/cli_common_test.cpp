#include <gtest/gtest.h>

#include <optional>
#include <vector>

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

// RFC 3339's other spellings: a space or "t" for "T", "z" for "Z", a
// fraction of any length rounded to the millisecond with halves to even,
// "-00:00" for UTC of unknown local offset.
INSTANTIATE_TEST_SUITE_P(
    Rfc3339, AcceptedInstants,
    ::testing::Values(InstantCase{"2024-01-15 12:00:00Z", 45306.5},
                      InstantCase{"2024-01-15t12:00:00z", 45306.5},
                      InstantCase{"2024-01-15 13:00:00+01:00", 45306.5},
                      InstantCase{"2024-01-15T12:00:00-00:00", 45306.5},
                      InstantCase{"2024-01-15T12:00:00.123456789Z", 45306.5 + 123.0 / 86400000.0},
                      InstantCase{"2024-01-15T12:00:00.1234999Z", 45306.5 + 123.0 / 86400000.0},
                      InstantCase{"2024-01-15T12:00:00.1235Z", 45306.5 + 124.0 / 86400000.0},
                      InstantCase{"2024-01-15T12:00:00.0005Z", 45306.5},
                      InstantCase{"2024-01-15T12:00:00.0015Z", 45306.5 + 2.0 / 86400000.0},
                      InstantCase{"2024-01-15T12:00:00.00050001Z", 45306.5 + 1.0 / 86400000.0},
                      InstantCase{"2024-01-15T12:00:00.000000000000000000000000000001Z", 45306.5},
                      InstantCase{"2024-01-15T23:59:59.9995Z", 45307.0},
                      InstantCase{"2024-01-15 00:00:00.5+01:00", 45305.0 + (23.0 * 3600000.0 + 500.0) / 86400000.0}));

struct RefusedCase {
    const char* text;
    const char* reason;  // a part of the message
};

// Forms outside RFC 3339, or instants a TDateTime cannot hold.
TEST(ParseInstantArgument, RefusesWhatRfc3339DoesNotAllowWithTheReason) {
    const RefusedCase cases[] = {
        {"2024-01-15 12:00:00", "with a zone"},          // no zone
        {"2024-01-15t12:00:00.5", "with a zone"},        // no zone
        {"2024-01-15  12:00:00Z", "expected RFC 3339"},  // two spaces
        {"2024-01-15_12:00:00Z", "expected RFC 3339"},
        {"2024-01-1512:00:00Z", "expected RFC 3339"},
        {"2024-01-15T12:00:00.Z", "expected RFC 3339"},    // a point without digits
        {"2024-01-15T12:00:00,5Z", "expected RFC 3339"},   // ISO 8601's comma
        {"2024-01-15T12:00Z", "expected RFC 3339"},        // no seconds
        {"2024-01-15T12:00:00+0100", "expected RFC 3339"}, // offset without colon
        {"2024-01-15T12:00:00 Z", "expected RFC 3339"},
        {"2024-01-15T12:00:00UTC", "expected RFC 3339"},
        {"20240115T120000Z", "expected RFC 3339"},        // ISO 8601's basic format
        {"ï¼ï¼ï¼ï¼-01-15T12:00:00Z", "expected RFC 3339"},  // fullwidth digits
        {"2016-12-31T23:59:60Z", "leap second"},
        {"2024-01-15T12:00:61Z", "no such date or time"},
        {"2024-01-15T12:00:00+24:00", "bad zone offset"},
        {"9999-12-31T23:59:59.9995Z", "outside the years 1 to 9999"},  // rounds into 10000
        {"0001-01-01T00:30:00+01:00", "outside the years 1 to 9999"},
    };
    for (const RefusedCase& c : cases) {
        QString error;
        const QString text = QString::fromUtf8(c.text);
        EXPECT_FALSE(ParseInstantArgument(text, error).has_value()) << c.text;
        EXPECT_TRUE(error.startsWith(QStringLiteral("invalid instant \"") + text + QLatin1Char('"')))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.text << ": " << error.toStdString();
    }
}

// Every spelling of one instant gives the very same TDateTime, so that the
// panel or the phases of one moment do not depend on how it was written.
TEST(ParseInstantArgument, EqualInstantsGiveEqualResults) {
    const std::vector<std::vector<const char*>> groups = {
        {"2024-01-14T23:30:00Z", "2024-01-15T00:30:00+01:00", "2024-01-14 18:30:00-05:00",
         "2024-01-14t23:30:00.000z", "2024-01-15T05:00:00.0000+05:30", "2024-01-14T23:29:59.9996Z",
         "2024-01-14T23:30:00.0004-00:00"},
        {"2024-03-01T00:00:00Z", "2024-02-29T23:00:00-01:00", "2024-03-01 09:45:00+09:45",
         "2024-02-29T23:59:59.99951Z"},
        {"1800-01-01T06:00:00Z", "1799-12-31T23:00:00-07:00", "1800-01-01 07:00:00.0004+01:00"},
        {"0001-01-01T00:00:00Z", "0001-01-01T05:00:00+05:00", "0001-01-01 00:00:00.0005Z"},
        {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.9994Z", "9999-12-31 22:59:59.999-01:00"},
    };
    for (const auto& group : groups) {
        QString error;
        const std::optional<TDateTime> first = ParseInstantArgument(QString::fromUtf8(group[0]), error);
        ASSERT_TRUE(first.has_value()) << group[0] << ": " << error.toStdString();
        for (const char* text : group) {
            const std::optional<TDateTime> t = ParseInstantArgument(QString::fromUtf8(text), error);
            ASSERT_TRUE(t.has_value()) << text << ": " << error.toStdString();
            EXPECT_EQ(*t, *first) << text << " against " << group[0];
            EXPECT_EQ(FormatInstantIsoUtc(*t), FormatInstantIsoUtc(*first)) << text;
        }
    }
}

TEST(FormatInstantIsoUtc, WritesMillisecondsAndZ) {
    EXPECT_EQ(FormatInstantIsoUtc(45306.5).toStdString(), "2024-01-15T12:00:00.000Z");
    EXPECT_EQ(FormatInstantIsoUtc(45306.0 + 250.0 / 86400000.0).toStdString(),
              "2024-01-15T00:00:00.250Z");
}

}  // namespace
}  // namespace kelvaron
