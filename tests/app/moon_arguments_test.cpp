#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/cli/moon_arguments.h"

namespace kelvaron {
namespace {

struct TRotationCase {
    const char* text;
    TRotate rotation;
    std::int32_t angle;
};

TEST(ParseRotationArgument, FixedTurnsAndFreeAngles) {
    const TRotationCase cases[] = {
        {"none", rot_none, 0},       {"90", rot_90, 0},
        {"+180", rot_180, 0},        {"270", rot_270, 0},
        {"0", rot_angle, 0},         {"360", rot_angle, 360},
        {"-90", rot_angle, -90},     {"0090", rot_90, 0},
        {"999999999", rot_angle, 999999999}, {"-999999999", rot_angle, -999999999},
    };
    for (const TRotationCase& c : cases) {
        QString error;
        const auto rotation = ParseRotationArgument(QString::fromUtf8(c.text), error);
        ASSERT_TRUE(rotation.has_value()) << c.text << ": " << error.toStdString();
        EXPECT_EQ(rotation->Rotation, c.rotation) << c.text;
        if (c.rotation == rot_angle) {
            EXPECT_EQ(rotation->Angle, c.angle) << c.text;
        }
    }
}

// "90\n" and "none\n" are regressions: the pattern once ended at $, which
// also matches before a final line feed.
TEST(ParseRotationArgument, RefusesAnythingElseWithAReason) {
    for (const char* text : {"90\n", "none\n", "None", " 90", "90 ", "12.5", "1e2", "1000000000", "+",
                             "", "ninety", "\xd9\xa9\xd9\xa0"}) {
        QString error;
        EXPECT_FALSE(ParseRotationArgument(QString::fromUtf8(text), error).has_value()) << text;
        EXPECT_TRUE(error.startsWith(QStringLiteral("invalid --rotation \"") + QString::fromUtf8(text) +
                                     QLatin1Char('"')))
            << error.toStdString();
    }
}

struct TLocationCase {
    const char* text;
    double latitude;
    double longitudeEast;
};

TEST(ParseLocationArgument, TakesDegreesWithinTheirRanges) {
    const TLocationCase cases[] = {
        {"52.5,13.4", 52.5, 13.4}, {" -33.9 , 151.2 ", -33.9, 151.2}, {"90,-180", 90.0, -180.0},
        {"-90,180", -90.0, 180.0}, {".5,5.", 0.5, 5.0},                {"+0,-0", 0.0, 0.0},
        {"52.5\n,13.4\n", 52.5, 13.4},  // blanks around a number, line breaks too, are trimmed
    };
    for (const TLocationCase& c : cases) {
        QString error;
        const auto location = ParseLocationArgument(QString::fromUtf8(c.text), error);
        ASSERT_TRUE(location.has_value()) << c.text << ": " << error.toStdString();
        EXPECT_EQ(location->Latitude, c.latitude) << c.text;
        EXPECT_EQ(location->LongitudeEast, c.longitudeEast) << c.text;
    }
}

TEST(ParseLocationArgument, RefusesAnythingElseWithAReason) {
    for (const char* text : {"52.5", "52.5,13.4,0", "90.000001,0", "0,-180.5", "inf,0", "nan,0", "1e1,0",
                             "0x10,0", ",", "52,5,", "", "52.5;13.4", "5 2,0"}) {
        QString error;
        EXPECT_FALSE(ParseLocationArgument(QString::fromUtf8(text), error).has_value()) << text;
        EXPECT_TRUE(error.startsWith(QStringLiteral("invalid --location \"") + QString::fromUtf8(text) +
                                     QLatin1Char('"')))
            << error.toStdString();
    }
}

// The rule for every number in an option: the nearest double; one too small
// to tell from 0 is 0, one too large to hold is out of any range.
TEST(ParseLocationArgument, ReadsEveryNumberToTheNearestDouble) {
    const auto zeros = [](int n) { return std::string(static_cast<std::size_t>(n), '0'); };
    struct TCase {
        std::string text;
        std::optional<double> longitudeEast;  // nothing: refused as out of range
    };
    const TCase cases[] = {
        // The fuzzer's find: 427 characters, far below the smallest double.
        {"1,." + zeros(400) + "5605239018111777", 0.0},
        {"1,-." + zeros(400) + "1", -0.0},
        {"1," + zeros(500) + "." + zeros(500) + "1", 0.0},
        // Below the normal doubles, still above 0: kept as the nearest one.
        {"1,." + zeros(319) + "5", 5e-320},
        {"1,0." + zeros(15) + "1", 1e-16},
        // Too large for a double, and so outside any range.
        {"1,1" + zeros(400), std::nullopt},
        {"1,-" + zeros(3) + "1" + zeros(400) + ".5", std::nullopt},
        // Leading zeros are no part of the magnitude.
        {"1," + zeros(400) + "179.5", 179.5},
    };
    for (const TCase& c : cases) {
        QString error;
        const auto location = ParseLocationArgument(QString::fromStdString(c.text), error);
        ASSERT_EQ(location.has_value(), c.longitudeEast.has_value()) << c.text << ": " << error.toStdString();
        if (location) {
            EXPECT_EQ(location->Latitude, 1.0) << c.text;
            EXPECT_EQ(location->LongitudeEast, *c.longitudeEast) << c.text;
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("within -90..90"))) << error.toStdString();
        }
    }
    // A sign or a point alone is no number.
    for (const char* text : {"1,.", "1,-", "1,+.", ".,1", "-.,1"}) {
        QString error;
        EXPECT_FALSE(ParseLocationArgument(QString::fromUtf8(text), error).has_value()) << text;
        EXPECT_TRUE(error.contains(QStringLiteral("expected LAT,LON"))) << error.toStdString();
    }
}

TEST(ParseColorArgument, TakesOpaqueColoursInBbggrr) {
    const std::pair<const char*, TGraphicsColor> cases[] = {
        {"white", clWhite}, {"#FF0000", clRed}, {"#0f0", clLime}, {"navy", 0x800000}, {"#336699", 0x996633},
    };
    for (const auto& [text, expected] : cases) {
        QString error;
        const auto colour = ParseColorArgument(QStringLiteral("--background"), QString::fromUtf8(text), error);
        ASSERT_TRUE(colour.has_value()) << text << ": " << error.toStdString();
        EXPECT_EQ(*colour, expected) << text;
    }
    for (const char* text : {"moonbeam", "#12345", "transparent", "#80FFFFFF", ""}) {
        QString error;
        EXPECT_FALSE(ParseColorArgument(QStringLiteral("--moon-color"), QString::fromUtf8(text), error))
            << text;
        EXPECT_TRUE(error.startsWith(QStringLiteral("invalid --moon-color \""))) << error.toStdString();
    }
}

}  // namespace
}  // namespace kelvaron
