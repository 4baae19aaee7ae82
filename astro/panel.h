// The astronomical panel's values for one moment: every label text, the
// blue-moon mark and hint of the full-moon caption, the rounded phase
// percentage, and the numbers behind the texts. The window copies the texts
// into its labels; the command line prints them or the numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "astro/sun_moon.h"
#include "base/datetime.h"
#include "base/format.h"

namespace kelvaron {

struct TPanelValues {
    // Texts of the value labels.
    std::string valJulian;
    std::string valUTC;
    std::string valLocal;
    std::string valAgeOfMoon;
    std::string valPhase;
    std::string valMoonDistance;
    std::string valMoonSubtend;
    std::string valSunDistance;
    std::string valSunSubtend;
    std::string valNewMoon;
    std::string valFirstQuart;
    std::string valFullMoon;
    std::string valLastQuart;
    std::string valNextNewMoon;
    std::string valLastLunation;
    std::string valNextLunation;

    bool BlueMoon = false;             // the "Full moon:" caption turns blue
    std::uint8_t FullMoonNameIndex = 0;  // 12 for a blue moon, else month - 1
    std::string FullMoonHint;          // hint of the "Full moon:" caption
    std::int32_t PhasePercent = 0;     // rounded illuminated percentage

    // The numbers behind the texts, all for UniversalTime.
    TDateTime LocalTime = 0.0;
    TDateTime UniversalTime = 0.0;
    double JulianDate = 0.0;
    TBodyPosition Sun;
    TBodyPosition Moon;
    double MoonAge = 0.0;         // days
    double PhaseAngle = 0.0;      // signed degrees
    double Illumination = 0.0;    // 0..1
    double BrightLimb = 0.0;      // degrees
    double MoonDistance = 0.0;    // km
    double MoonDiameter = 0.0;    // arcseconds
    double SunDistanceAu = 0.0;   // astronomical units
    double SunDiameter = 0.0;     // arcseconds
    TDateTime LastNewMoon = 0.0;
    TDateTime FirstQuarter = 0.0;
    TDateTime FullMoon = 0.0;
    TDateTime LastQuarter = 0.0;
    TDateTime NextNewMoon = 0.0;
    std::int64_t Lunation = 0;
    std::int64_t NextLunation = 0;
};

// One row of the panel in the window's order: caption label, its caption, and
// the value label with the member holding its text.
struct TPanelRow {
    std::string_view CaptionLabel;
    std::string_view Caption;
    std::string_view ValueLabel;
    std::string TPanelValues::*Text;
};

inline constexpr TPanelRow PanelRows[] = {
    {"lblJulian", "Julian date:", "valJulian", &TPanelValues::valJulian},
    {"lblUTC", "Universal time:", "valUTC", &TPanelValues::valUTC},
    {"lblLocal", "Local time:", "valLocal", &TPanelValues::valLocal},
    {"lblAgeOfMoon", "Age of the moon:", "valAgeOfMoon", &TPanelValues::valAgeOfMoon},
    {"lblPhase", "Moon phase:", "valPhase", &TPanelValues::valPhase},
    {"lblMoonDistance", "Moon's distance:", "valMoonDistance", &TPanelValues::valMoonDistance},
    {"lblMoonSubtend", "Moon subtends:", "valMoonSubtend", &TPanelValues::valMoonSubtend},
    {"lblSunDistance", "Sun's distance:", "valSunDistance", &TPanelValues::valSunDistance},
    {"lblSunSubtend", "Sun subtends:", "valSunSubtend", &TPanelValues::valSunSubtend},
    {"lblLastNew", "Last new moon:", "valNewMoon", &TPanelValues::valNewMoon},
    {"lblFirstQuart", "First quarter:", "valFirstQuart", &TPanelValues::valFirstQuart},
    {"lblfullMoon", "Full moon:", "valFullMoon", &TPanelValues::valFullMoon},
    {"lblLastQuart", "Last quarter:", "valLastQuart", &TPanelValues::valLastQuart},
    {"lblNextNewMoon", "Next new moon:", "valNextNewMoon", &TPanelValues::valNextNewMoon},
    {"lblLastLunation", "Last lunation:", "valLastLunation", &TPanelValues::valLastLunation},
    {"lblNextLunation", "Next lunation:", "valNextLunation", &TPanelValues::valNextLunation},
};

// Earth's equatorial radius used for the Moon's distance in earth radii.
inline constexpr double EarthRadiusKm = 6378.15;

// Illuminated fraction to a whole percentage, halves to even (0.125 -> 12,
// 0.375 -> 38).
std::int32_t PhasePercentFromFraction(double fraction);

// Index for FullMoonName: 12 ("Blue Moon") when the lunation holds a blue
// moon, else the month (1..12, calendar in force, UTC) of its full moon - 1.
std::uint8_t FullMoonHintIndex(bool blueMoon, TDateTime fullMoonUtc);

// The panel for local time `localTime` in a zone whose offset is
// offsetMinutes (UTC = local + offsetMinutes / 1440). Numbers are formatted
// with panelSettings; instants and the age with the process-wide default
// settings, as the display formats do. Asks nothing of the system; errors of
// the calculations pass on.
TPanelValues ComputePanelValues(TDateTime localTime, int offsetMinutes,
                                 const TFormatSettings& panelSettings);
// The same for a given universal time, with local = utc - offsetMinutes / 1440;
// the universal time is used exactly as given.
TPanelValues ComputePanelValuesForUtc(TDateTime utc, int offsetMinutes,
                                      const TFormatSettings& panelSettings);

}  // namespace kelvaron
