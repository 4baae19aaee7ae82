/*
 * Tests how a QLocale becomes a TFormatSettings. The conversion takes the decimal and thousand
 * separators, the long month names, and the locale's short date and long time patterns. Those
 * patterns are rewritten from Qt's letters into this formatter's letters: mm for the month, nn for
 * minutes, AM/PM for the twelve-hour clock. Each test then runs FormatDateTime or Format with the
 * result and compares it to fixed text or to what QLocale prints itself. DateTimePatternFromQt is
 * tested on its own. InstallLocaleFormatSettings changes the default and panel settings for the
 * whole process, so its test restores both.
 */
#include "app/locale_settings.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>

#include "astro/display.h"
#include "base/datetime.h"
#include "base/format.h"

namespace kelvaron {
namespace {

TEST(FormatSettingsFromLocaleTest, AmericanEnglish) {
    // With en_US, 14:03:07 on 5 March 2024 prints as "3/5/24" and "2:03:07 PM". The AM/PM marker
    // turns the hour into its twelve-hour form.
    const TFormatSettings s = FormatSettingsFromLocale(QLocale("en_US"));
    EXPECT_EQ(s.DecimalSeparator, ".");
    EXPECT_EQ(s.ThousandSeparator, ",");
    EXPECT_EQ(s.LongMonthNames[0], "January");
    EXPECT_EQ(s.LongMonthNames[11], "December");
    EXPECT_EQ(s.ShortDateFormat, "m/d/yy");
    EXPECT_EQ(s.LongTimeFormat, "h:nn:ss AM/PM");
    // EncodeDate gives the whole day number, and EncodeTime adds the fraction of the day.
    const TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 3, 7, 0);
    EXPECT_EQ(FormatDateTime(s.ShortDateFormat, t, s), "3/5/24");
    EXPECT_EQ(FormatDateTime(s.LongTimeFormat, t, s), "2:03:07 PM");
    // %.5n groups thousands with the locale's separator and keeps five decimals.
    EXPECT_EQ(Format("%.5n", {2460335.12345}, s), "2,460,335.12345");
}

TEST(FormatSettingsFromLocaleTest, German) {
    const TFormatSettings s = FormatSettingsFromLocale(QLocale("de_DE"));
    EXPECT_EQ(s.DecimalSeparator, ",");
    EXPECT_EQ(s.ThousandSeparator, ".");
    // LongMonthNames counts from 0, so index 2 is March.
    EXPECT_EQ(s.LongMonthNames[2], "M\u00E4rz");
    EXPECT_EQ(s.LongMonthNames[9], "Oktober");
    EXPECT_EQ(s.ShortDateFormat, "dd.mm.yy");
    EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss");
    const TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(9, 3, 7, 0);
    EXPECT_EQ(FormatDateTime(s.ShortDateFormat + " " + s.LongTimeFormat, t, s), "05.03.24 09:03:07");
    EXPECT_EQ(FormatDateTime("d mmmm yyyy", t, s), "5 M\u00E4rz 2024");
    // %.0n rounds 384400.7 to 384401 and groups it with ".". %.1f uses the decimal "," but no
    // grouping, so 60.27 becomes "60,3".
    EXPECT_EQ(Format("%.0n km = %.1f", {384400.7, 60.27}, s), "384.401 km = 60,3");
}

TEST(FormatSettingsFromLocaleTest, CLocale) {
    const TFormatSettings s = FormatSettingsFromLocale(QLocale::c());
    EXPECT_EQ(s.DecimalSeparator, ".");
    EXPECT_EQ(s.ThousandSeparator, ",");
    EXPECT_EQ(s.LongMonthNames[4], "May");
    // Qt's "d MMM yyyy": the formatter knows only long month names.
    EXPECT_EQ(s.ShortDateFormat, "d mmmm yyyy");
    EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss");
}

// The converted formats print what Qt itself prints with the locale's own
// formats (the time zone aside, which the formatter leaves out).
class LocaleAgreesWithQtTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LocaleAgreesWithQtTest, ShortDateAndLongTime) {
    const QLocale locale(GetParam());
    // Each parameter is a locale name. The same settings are checked against Qt's own output for
    // three dates and times, including midnight hours and noon.
    const TFormatSettings s = FormatSettingsFromLocale(locale);
    for (const auto& [date, time] : {std::pair{QDate(2024, 3, 5), QTime(14, 3, 7)},
                                     std::pair{QDate(1999, 12, 31), QTime(0, 59, 1)},
                                     std::pair{QDate(2009, 11, 9), QTime(12, 0, 0)}}) {
        // QTime here holds whole seconds, so the milliseconds are always 0.
        const TDateTime t = EncodeDate(date.year(), date.month(), date.day()) +
                            EncodeTime(time.hour(), time.minute(), time.second(), 0);
        EXPECT_EQ(FormatDateTime(s.ShortDateFormat, t, s),
                  locale.toString(date, QLocale::ShortFormat).toStdString());
        // Qt's long time format ends in the zone, which these tests require to be " UTC". chop(4)
        // drops that space and the three letters, because the formatter writes no zone.
        QString qtTime = locale.toString(time, QLocale::LongFormat);
        ASSERT_TRUE(qtTime.endsWith(QStringLiteral(" UTC"))) << qtTime.toStdString();
        qtTime.chop(4);
        EXPECT_EQ(FormatDateTime(s.LongTimeFormat, t, s), qtTime.toStdString());
    }
    // QLocale::monthName counts months from 1 and LongMonthNames from 0, so month 8 is index 7.
    EXPECT_EQ(s.LongMonthNames[7], locale.monthName(8, QLocale::LongFormat).toStdString());
    // QLocale::toString with 'f' groups thousands by default, so %.2n must match both the grouping
    // and the decimal mark.
    EXPECT_EQ(Format("%.2n", {1234567.5}, s),
              locale.toString(1234567.5, 'f', 2).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleAgreesWithQtTest,
                         ::testing::Values("en_US", "de_DE", "en_GB", "fr_FR", "fi_FI", "ja_JP",
                                           "de_CH", "nl_NL"));

// Qt is a pattern in Qt's letters, and Pattern is the formatter pattern expected from it.
struct TPatternCase {
    const char* Qt;
    const char* Pattern;
};

class DateTimePatternFromQtTest : public ::testing::TestWithParam<TPatternCase> {};

TEST_P(DateTimePatternFromQtTest, Converts) {
    EXPECT_EQ(DateTimePatternFromQt(QString::fromUtf8(GetParam().Qt)), GetParam().Pattern);
}

// The weekday name "dddd" and the zone "t" have no formatter letter and are dropped; the blank
// before "t" goes with it. "ap" becomes "am/pm", and other characters pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Formats, DateTimePatternFromQtTest,
    ::testing::Values(TPatternCase{"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-mm-dd hh:nn:ss.zzz"},
                      TPatternCase{"dddd, d. MMMM yyyy", ", d. mmmm yyyy"},
                      TPatternCase{"h:mm ap", "h:nn am/pm"},
                      TPatternCase{"H\u6642mm\u5206 t", "h\u6642nn\u5206"}));

// Literal text, quoted in Qt's way, comes out as itself even where its
// letters are the formatter's pattern letters.
TEST(DateTimePatternFromQtTest, LiteralTextStaysLiteral) {
    // Qt puts literal text in single quotes and writes a literal quote as two quotes. Qt's short
    // month "MMM" prints the long name here, since the formatter knows only long month names.
    const struct {
        const char* Qt;
        const char* Expected;
    } cases[] = {
        {"'Day' d 'of' MMM", "Day 5 of March"},
        {"HH 'o''clock'", "14 o'clock"},
        {"'\"'HH'\"'", "\"14\""},
        {"''yy", "'24"},
        {"d/M/yyyy 'um' H:mm 'Uhr'", "5/3/2024 um 14:03 Uhr"},
    };
    // The instant is 14:03:07 on 5 March 2024. The cases run with default-constructed settings,
    // which give the English month name the expected texts use.
    const TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 3, 7, 0);
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(DateTimePatternFromQt(QString::fromUtf8(c.Qt)), t, TFormatSettings{}),
                  c.Expected)
            << c.Qt;
}

TEST(InstallLocaleFormatSettingsTest, FillsDefaultAndPanelSettings) {
    // Other tests read these two process-wide settings, so both are saved first and put back at
    // the end. A failed EXPECT does not return early, so the restore still runs.
    const TFormatSettings savedDefault = DefaultFormatSettings();
    const TFormatSettings savedPanel = PanelFormatSettings();
    InstallLocaleFormatSettings(QLocale("de_DE"));
    EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, ",");
    EXPECT_EQ(PanelFormatSettings().ThousandSeparator, ".");
    // FormatInstantLong picks up the installed settings: noon on 5 March (date + 0.5) prints with
    // the German month name.
    EXPECT_EQ(FormatInstantLong(EncodeDate(2024, 3, 5) + 0.5), "12:00:00 5 M\u00E4rz 2024");
    SetDefaultFormatSettings(savedDefault);
    SetPanelFormatSettings(savedPanel);
}

}  // namespace
}  // namespace kelvaron
