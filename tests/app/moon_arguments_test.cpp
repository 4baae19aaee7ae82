#include <gtest/gtest.h>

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
