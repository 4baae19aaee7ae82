// The words and formats of the astronomical panel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "base/format.h"

namespace kelvaron {

struct TPanelText {
    std::string_view Name;
    std::string_view Text;
};

// The panel's display texts keyed by name (skilometers, searthradii,
// sastronomicalunits, sphasehint, sageofmoonvalue, smoonnamewolf ...
// smoonnamecold, smoonnameblue). The full-moon names follow in calendar order
// from January, then the blue moon.
inline constexpr TPanelText PanelTexts[] = {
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

// The text with that name; an unknown name raises std::out_of_range.
std::string_view PanelText(std::string_view name);

// "hh:nn:ss d mmmm yyyy" of ToDisplayDateTime(t), with the default settings.
std::string FormatInstantLong(TDateTime t);
// "hh:nn UTC d mmmm yyyy" of ToDisplayDateTime(t), with the default settings.
std::string FormatPhaseInstant(TDateTime t);
// The same with the time rounded to the nearest minute, as almanacs print
// phase times (30 s and more go up), rather than cut: 17:53:56 shows as
// 17:54, and 23:59:30 on 31 January as 00:00 on 1 February.
std::string FormatPhaseInstantToMinute(TDateTime t);

// Index 0 to 11: the traditional full-moon name of January to December;
// 12: "Blue Moon". Any other index leaves the text as it was.
void FullMoonName(std::uint8_t index, std::string& text);

inline constexpr std::string_view DegreeSign = "\u00B0";

// The settings for the panel's numbers: a copy of the locale's settings,
// taken once at start. English until then.
const TFormatSettings& PanelFormatSettings();
void SetPanelFormatSettings(const TFormatSettings& settings);

}  // namespace kelvaron
