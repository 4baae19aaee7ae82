/*
 * Tests the panel texts, the full-moon names, the degree sign and the instant formatting.
 * PanelText looks names up in the PanelTexts table and refuses any other name with
 * std::out_of_range. The instant formatters take month names from the process-wide default format
 * settings, so those tests run in a fixture that installs fresh settings and restores the previous
 * ones afterwards, while the panel keeps a copy of its own. Instants before 15 October 1582 show
 * the Julian date, and those the encoder cannot hold raise EConvertError.
 */
#include "astro/display.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "astro/calendar.h"
#include "base/datetime.h"
#include "base/errors.h"
#include "base/format.h"

namespace kelvaron {
namespace {

// Builds an instant from civil parts; milliseconds default to 0.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

TEST(PanelTextTest, EveryNameGivesItsText) {
    const struct {
        const char* Name;
        const char* Text;
    } expected[] = {
        {"skilometers", "km"},
        {"searthradii", "earth radii"},
        {"sastronomicalunits", "astronomical units"},
        {"sphasehint", "(0% = New, 100% = Full)"},
        {"sageofmoonvalue", "%0:d days, %1:d hours, %2:d minutes"},
        {"smoonnamewolf", "Wolf Moon"},
        {"smoonnamesnow", "Snow Moon"},
        {"smoonnameworm", "Worm Moon"},
        {"smoonnamepink", "Pink Moon"},
        {"smoonnameflower", "Flower Moon"},
        {"smoonnamestrawberry", "Strawberry Moon"},
        {"smoonnamebuck", "Buck Moon"},
        {"smoonnamesturgeon", "Sturgeon Moon"},
        {"smoonnameharvest", "Harvest Moon"},
        {"smoonnamehunter", "Hunter Moon"},
        {"smoonnamebeaver", "Beaver Moon"},
        {"smoonnamecold", "Cold Moon"},
        {"smoonnameblue", "Blue Moon"},
    };
    for (const auto& e : expected) EXPECT_EQ(PanelText(e.Name), e.Text) << e.Name;
    // The table must hold exactly these 18 entries, so an added name without a test fails here.
    EXPECT_EQ(std::size(PanelTexts), std::size(expected)) << "no entry beyond the list";
}

TEST(PanelTextTest, UnknownNameIsRefused) {
    EXPECT_THROW(PanelText("smoonnamegreen"), std::out_of_range);
    EXPECT_THROW(PanelText(""), std::out_of_range);
    // The lookup is case sensitive: a capital S is an unknown name.
    EXPECT_THROW(PanelText("Skilometers"), std::out_of_range);
}

TEST(PanelTextTest, AgeTextFillsDaysHoursMinutes) {
    // Format fills the indexed %0:d, %1:d and %2:d from the argument list in order.
    EXPECT_EQ(Format(PanelText("sageofmoonvalue"), {std::int64_t{12}, std::int64_t{5}, std::int64_t{33}},
                     TFormatSettings{}),
              "12 days, 5 hours, 33 minutes");
    EXPECT_EQ(std::to_string(45) + "% " + std::string(PanelText("sphasehint")),
              "45% (0% = New, 100% = Full)");
}

TEST(FullMoonNameTest, IndexesInCalendarOrderThenBlueMoon) {
    const struct {
        std::uint8_t Index;
        const char* Text;
    } cases[] = {
        {0, "Wolf Moon"},     {1, "Snow Moon"},    {2, "Worm Moon"},        {3, "Pink Moon"},
        {4, "Flower Moon"},   {5, "Strawberry Moon"}, {6, "Buck Moon"},     {7, "Sturgeon Moon"},
        {8, "Harvest Moon"},  {9, "Hunter Moon"},  {10, "Beaver Moon"},     {11, "Cold Moon"},
        {12, "Blue Moon"},
    };
    for (const auto& c : cases) {
        std::string text = "17:55 UTC 25 January 2024";
        // Indexes 0 to 11 give the month names January to December and 12 the blue moon; the whole
        // text is replaced, not appended to.
        FullMoonName(c.Index, text);
        EXPECT_EQ(text, c.Text) << int(c.Index);
    }
}

TEST(FullMoonNameTest, OtherIndexesLeaveTheTextAlone) {
    // Indexes past 12, up to 255, must leave the text exactly as it was.
    for (std::uint8_t index : {std::uint8_t{13}, std::uint8_t{14}, std::uint8_t{128}, std::uint8_t{255}}) {
        std::string text = "17:55 UTC 25 January 2024";
        FullMoonName(index, text);
        EXPECT_EQ(text, "17:55 UTC 25 January 2024") << int(index);
    }
}

TEST(DegreeSignTest, IsUtf8DegreeSign) {
    // The degree sign is two bytes in UTF-8, so any code measuring its width must count bytes, not
    // characters.
    ASSERT_EQ(DegreeSign.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(DegreeSign[0]), 0xC2);
    EXPECT_EQ(static_cast<unsigned char>(DegreeSign[1]), 0xB0);
    // %.4f cuts 0.51812 to 0.5181 before the sign is appended.
    EXPECT_EQ(Format("%.4f%s", {0.51812, std::string(DegreeSign)}, TFormatSettings{}), "0.5181\xC2\xB0");
}

// The instant formats use the process-wide default settings; the fixture
// puts English ones in place and restores whatever was there.
class InstantFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saves before replacing so TearDown can put the caller's settings back even when the test
        // changed them.
        saved_ = DefaultFormatSettings();
        SetDefaultFormatSettings(TFormatSettings{});
    }
    void TearDown() override { SetDefaultFormatSettings(saved_); }

private:
    TFormatSettings saved_;
};

TEST_F(InstantFormatTest, LongFormTimeFirstThenDate) {
    EXPECT_EQ(FormatInstantLong(At(2024, 1, 5, 9, 3, 7)), "09:03:07 5 January 2024");
    // Milliseconds are dropped in the long form: 09:03:07.900 stays 09:03:07.
    EXPECT_EQ(FormatInstantLong(At(2024, 1, 5, 9, 3, 7, 900)), "09:03:07 5 January 2024");
    EXPECT_EQ(FormatInstantLong(At(2024, 3, 5, 14, 3, 7)), "14:03:07 5 March 2024");
    // 23:59:59.999 stays in 2024; no carry reaches the next day or year.
    EXPECT_EQ(FormatInstantLong(At(2024, 12, 31, 23, 59, 59, 999)), "23:59:59 31 December 2024");
}

TEST_F(InstantFormatTest, PhaseInstantToTheMinuteWithUtc) {
    EXPECT_EQ(FormatPhaseInstant(At(2024, 1, 25, 17, 55, 9)), "17:55 UTC 25 January 2024");
    EXPECT_EQ(FormatPhaseInstant(At(2024, 3, 5, 14, 3, 7)), "14:03 UTC 5 March 2024");
    // Minutes are cut, not rounded: 11:58:59 stays 11:58.
    EXPECT_EQ(FormatPhaseInstant(At(2024, 1, 11, 11, 58, 59)), "11:58 UTC 11 January 2024");
}

TEST_F(InstantFormatTest, PhaseInstantToTheNearestMinute) {
    // As almanacs print phase times: 17:53:56 is 17:54, 30 s and more go up.
    EXPECT_EQ(FormatPhaseInstantToMinute(At(2024, 1, 25, 17, 53, 56)), "17:54 UTC 25 January 2024");
    EXPECT_EQ(FormatPhaseInstantToMinute(At(2024, 1, 25, 17, 55, 9)), "17:55 UTC 25 January 2024");
    EXPECT_EQ(FormatPhaseInstantToMinute(At(2024, 1, 11, 11, 58, 30)), "11:59 UTC 11 January 2024");
    // 11:58:29.999 is just under 30 s, so it stays 11:58.
    EXPECT_EQ(FormatPhaseInstantToMinute(At(2024, 1, 11, 11, 58, 29) + 0.999 / 86400.0),
              "11:58 UTC 11 January 2024");
    // Into the next day, month and year.
    EXPECT_EQ(FormatPhaseInstantToMinute(At(2023, 12, 31, 23, 59, 30)), "00:00 UTC 1 January 2024");
    // 2024 is a leap year, so 23:59:45 on the 28th rounds into 29 February.
    EXPECT_EQ(FormatPhaseInstantToMinute(At(2024, 2, 28, 23, 59, 45)), "00:00 UTC 29 February 2024");
    // Across the calendar change: the Julian 4 October 1582 is followed by the
    // Gregorian 15 October.
    const TDateTime change = static_cast<double>(DayNumberFromCivil(1582, 10, 15));
    // 23:59:40 on the Julian 4 October rounds up to 00:00 of the next day in force, 15 October.
    EXPECT_EQ(FormatPhaseInstantToMinute(change - 20.0 / 86400.0), "00:00 UTC 15 October 1582");
    // Cutting the seconds keeps the same instant at 23:59 on 4 October.
    EXPECT_EQ(FormatPhaseInstant(change - 20.0 / 86400.0), "23:59 UTC 4 October 1582");
    // Before 1899-12-30 the instant counts linearly.
    EXPECT_EQ(FormatPhaseInstantToMinute(-1.25 - 40.0 / 86400.0), "17:59 UTC 28 December 1899");
    // 0.4 of a day is 09:36; 31 s more rounds up to 09:37.
    EXPECT_EQ(FormatPhaseInstantToMinute(CalendarToDateTime(1066, 10, 14) + 0.4 + 31.0 / 86400.0),
              "09:37 UTC 14 October 1066");
    // JD 1721000 lies before year 1.
    EXPECT_THROW(FormatPhaseInstantToMinute(DateTimeFromJulian(1721000.0)), EConvertError);
}

TEST_F(InstantFormatTest, InstantsBeforeTheCalendarChangeShowTheJulianDate) {
    // 1582-10-14 12:00 of the proleptic Gregorian calendar is 4 October 1582.
    const TDateTime t = static_cast<double>(DayNumberFromCivil(1582, 10, 14)) + 0.5;
    // Noon of the proleptic Gregorian 14 October shows as the Julian 4 October.
    EXPECT_EQ(FormatInstantLong(t), "12:00:00 4 October 1582");
    EXPECT_EQ(FormatPhaseInstant(t), "12:00 UTC 4 October 1582");
    EXPECT_EQ(FormatInstantLong(CalendarToDateTime(1582, 10, 15) + 0.25), "06:00:00 15 October 1582");
    // Before 1899-12-30 the instant counts linearly: -1.25 is 28 December, 18:00.
    EXPECT_EQ(FormatInstantLong(-1.25), "18:00:00 28 December 1899");
    // 0.4 of a day is 9.6 hours, 09:36.
    EXPECT_EQ(FormatPhaseInstant(CalendarToDateTime(1066, 10, 14) + 0.4), "09:36 UTC 14 October 1066");
}

TEST_F(InstantFormatTest, MonthNamesFollowTheDefaultSettings) {
    TFormatSettings german;
    german.LongMonthNames[0] = "Januar";
    // Changes only the January name; the fixture's TearDown puts the previous settings back.
    SetDefaultFormatSettings(german);
    EXPECT_EQ(FormatPhaseInstant(At(2024, 1, 25, 17, 55, 9)), "17:55 UTC 25 Januar 2024");
    EXPECT_EQ(FormatInstantLong(At(2024, 1, 5, 9, 3, 7)), "09:03:07 5 Januar 2024");
}

TEST_F(InstantFormatTest, InstantsThatCannotBeShownRaiseConvertError) {
    // A negative Julian date cannot be shown.
    EXPECT_THROW(FormatInstantLong(DateTimeFromJulian(-1.0)), EConvertError);
    EXPECT_THROW(FormatPhaseInstant(DateTimeFromJulian(1721000.0)), EConvertError);
}

// Dates of the Julian calendar that the proleptic Gregorian one lacks, and
// the calendar change, shown as they are. The Julian dates are worked with
// Meeus 7.1: 300-03-01 (Julian) is JD trunc(365.25 x 5016) + trunc(30.6001 x
// 4) + 1 - 1524.5 = 1830692.5, so 29 February 300 begins at 1830691.5; the
// Gregorian 1582-10-15 begins at JD 2299160.5 and the Julian 1582-10-04 a day
// before it.
struct JulianDayCase {
    const char* Name;
    // A Julian date; the test subtracts 2415018.5 to reach TDateTime.
    double Jd;
    const char* Phase;
    const char* Long;
};

// Prints only the name, so a failing case is easy to find in the output.
void PrintTo(const JulianDayCase& c, std::ostream* os) { *os << c.Name; }

// Takes the fixture as base so each case runs with the fresh default settings.
class JulianCalendarDays : public InstantFormatTest, public ::testing::WithParamInterface<JulianDayCase> {};

TEST_P(JulianCalendarDays, AreShownInTheCalendarInForce) {
    const TDateTime t = GetParam().Jd - 2415018.5;
    EXPECT_EQ(FormatPhaseInstant(t), GetParam().Phase);
    EXPECT_EQ(FormatInstantLong(t), GetParam().Long);
}

// The generator uses each Name as the test suffix, so names must be unique valid identifiers;
// (16·60 + 52)/1440 is 16:52 as a fraction of a day.
INSTANTIATE_TEST_SUITE_P(
    Table, JulianCalendarDays,
    ::testing::Values(
        JulianDayCase{"TwentyNinthOfFebruary300", 1830691.5 + (16 * 60 + 52) / 1440.0, "16:52 UTC 29 February 0300",
                      "16:52:00 29 February 0300"},
        JulianDayCase{"FirstOfMarch300", 1830692.5 + 0.25, "06:00 UTC 1 March 0300", "06:00:00 1 March 0300"},
        // 23:59:59.9996 rounds to the next millisecond, which is the next day
        // of the calendar in force: after 4 October 1582 comes 15 October.
        JulianDayCase{"LastInstantOfTheJulianCalendar", 2299160.5 - 0.0004 / 86400, "00:00 UTC 15 October 1582",
                      "00:00:00 15 October 1582"},
        JulianDayCase{"FourthOfOctober1582", 2299159.5 + 0.5, "12:00 UTC 4 October 1582",
                      "12:00:00 4 October 1582"}),
    [](const ::testing::TestParamInfo<JulianDayCase>& p) { return std::string(p.param.Name); });

TEST(PanelFormatSettingsTest, KeepsItsOwnCopy) {
    // The panel settings are shared process state, so they are saved here and restored at the end.
    const TFormatSettings saved = PanelFormatSettings();
    EXPECT_EQ(TFormatSettings{}.DecimalSeparator, ".");
    TFormatSettings german;
    german.DecimalSeparator = ",";
    german.ThousandSeparator = ".";
    SetPanelFormatSettings(german);
    // Changing the local after the set must not reach the panel.
    german.DecimalSeparator = "?";  // the panel holds a copy
    EXPECT_EQ(PanelFormatSettings().DecimalSeparator, ",");
    // %.5n groups thousands with the panel's '.' and uses ',' before the five decimals.
    EXPECT_EQ(Format("%.5n", {2460335.12345}, PanelFormatSettings()), "2.460.335,12345");
    // Setting the panel copy must leave the process-wide default untouched.
    EXPECT_NE(DefaultFormatSettings().DecimalSeparator, ",") << "the default settings are apart";
    SetPanelFormatSettings(saved);
}

}  // namespace
}  // namespace kelvaron
