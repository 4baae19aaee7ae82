// The user's locale as format settings for the Qt-free layers.
#pragma once

#include <QLocale>
#include <QString>
#include <string>

#include "base/format.h"

namespace kelvaron {

// Decimal and thousands separators, long month names (the form used inside a
// date, "5. maaliskuuta"), the short date format and the long time format of
// the locale, the formats converted with DateTimePatternFromQt.
TFormatSettings FormatSettingsFromLocale(const QLocale& locale);

// A Qt date-time format ("dd.MM.yy", "h:mm:ss AP t") in the formatter's
// pattern letters ("dd.mm.yy", "h:nn:ss AM/PM"). Qt's minutes "mm" become
// "nn", "M".."MMMM" become "m", "mm" or "mmmm", "H" and "HH" become "h" and
// "hh", "AP"/"ap" become "AM/PM"/"am/pm"; weekday names and the time zone,
// which the formatter does not know, are left out. Literal text is quoted.
std::string DateTimePatternFromQt(const QString& qtFormat);

// Fills both the formatter's default settings and the panel's copy from the
// locale; called once at start by the window and by the command line.
void InstallLocaleFormatSettings(const QLocale& locale = QLocale());

}  // namespace kelvaron
