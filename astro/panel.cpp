/*
 * Computes every value the astronomical panel shows for one moment, each number with its text
 * formatted by the panel's settings. Both public entry points derive the other time from local
 * time or UTC and an offset in minutes, then hand both to Compute, which runs the steps in the
 * window's refresh order. The quarter and full moon phases are found forward from the last new
 * moon before the UTC instant, while the next new moon is searched from the instant itself. Sun
 * and Moon positions are computed once, and distance, age, illumination and apparent size all
 * derive from them.
 */
#include "astro/panel.h"

#include <cmath>
#include <string>
#include <vector>

#include "astro/calendar.h"
#include "astro/display.h"
#include "astro/phases.h"
#include "base/rounding.h"

namespace kelvaron {

namespace {

std::string Text(std::string_view name) { return std::string(PanelText(name)); }

// The steps of the window's refresh, in its order, from both the local and the
// universal time of the moment.
TPanelValues Compute(TDateTime local, TDateTime t, const TFormatSettings& ps) {
    TPanelValues v;
    v.LocalTime = local;
    v.UniversalTime = t;
    v.valLocal = FormatInstantLong(local);
    v.valUTC = FormatInstantLong(t);

    v.JulianDate = JulianFromDateTime(t);
    v.valJulian = Format("%.5n", {v.JulianDate}, ps);

    v.LastNewMoon = PrecedingPhase(t, mpNew);
    // Searched one day after the new moon: the lunation that this new moon
    // begins, safe from the sub-second wobble of a recomputed instant.
    v.Lunation = LunationNumber(v.LastNewMoon + 1.0);
    v.valNewMoon = FormatPhaseInstant(v.LastNewMoon);
    v.FirstQuarter = FollowingPhase(v.LastNewMoon, mpFirstQuarter);
    v.valFirstQuart = FormatPhaseInstant(v.FirstQuarter);
    v.FullMoon = FollowingPhase(v.LastNewMoon, mpFull);
    v.valFullMoon = FormatPhaseInstant(v.FullMoon);

    // Whether this lunation holds a blue moon is decided from the lunation number alone, not from
    // the full moon's date.
    v.BlueMoon = LunationHasBlueMoon(static_cast<std::int32_t>(v.Lunation));
    v.FullMoonNameIndex = FullMoonHintIndex(v.BlueMoon, v.FullMoon);
    v.FullMoonHint = v.valFullMoon;
    // The hint starts as the full moon's formatted time and keeps that text only if the index
    // falls outside 0 to 12.
    FullMoonName(v.FullMoonNameIndex, v.FullMoonHint);

    v.LastQuarter = FollowingPhase(v.LastNewMoon, mpLastQuarter);
    v.valLastQuart = FormatPhaseInstant(v.LastQuarter);
    v.NextNewMoon = FollowingPhase(t, mpNew);
    v.valNextNewMoon = FormatPhaseInstant(v.NextNewMoon);

    v.NextLunation = v.Lunation + 1;
    v.valLastLunation = std::to_string(v.Lunation);
    v.valNextLunation = std::to_string(v.NextLunation);

    // Both bodies once; every quantity below is the one the single-instant
    // functions of sun_moon.h give for t.
    SunAndMoonPositions(t, v.Sun, v.Moon);

    v.MoonDistance = v.Moon.Distance;
    v.valMoonDistance = Format("%.0n %s = %.1f %s",
                               {v.MoonDistance, Text("skilometers"),
                                v.MoonDistance / EarthRadiusKm, Text("searthradii")},
                               ps);

    v.SunDistanceAu = v.Sun.Distance / AstronomicalUnitKm;
    v.valSunDistance = Format("%.0n %s = %.3f %s",
                              {v.SunDistanceAu * AstronomicalUnitKm, Text("skilometers"),
                               v.SunDistanceAu, Text("sastronomicalunits")},
                              ps);

    v.MoonAge = MoonAgeFromPositions(v.Sun, v.Moon);
    const double wholeDays = std::trunc(v.MoonAge);
    int hours = 0, minutes = 0, seconds = 0, msecs = 0;
    // Only the day's fraction goes to DecodeTime, and seconds are not shown: an age of 12.75 days
    // reads as 12 days, 18 hours, 0 minutes.
    DecodeTime(v.MoonAge - wholeDays, hours, minutes, seconds, msecs);
    v.valAgeOfMoon = Format(PanelText("sageofmoonvalue"),
                            {static_cast<std::int64_t>(wholeDays),
                             static_cast<std::int64_t>(hours), static_cast<std::int64_t>(minutes)});

    v.PhaseAngle = MoonPhaseAngleFromPositions(v.Sun, v.Moon);
    v.Illumination = IlluminatedFractionFromPhaseAngle(v.PhaseAngle);
    v.PhasePercent = PhasePercentFromFraction(v.Illumination);
    v.valPhase = std::to_string(v.PhasePercent) + "% " + Text("sphasehint");

    v.MoonDiameter = MoonDiameterFromDistanceKm(v.Moon.Distance);
    // The diameters are in arcseconds, so dividing by 3600 gives degrees: 1800 shows as 0.5000°.
    v.valMoonSubtend =
        Format("%.4f%s", {v.MoonDiameter / 3600.0, std::string(DegreeSign)}, ps);
    v.SunDiameter = SunDiameterFromDistanceKm(v.Sun.Distance);
    v.valSunSubtend = Format("%.4f%s", {v.SunDiameter / 3600.0, std::string(DegreeSign)}, ps);

    // Not shown by the window; kept for the command line's numbers.
    v.BrightLimb = BrightLimbAngleFromPositions(v.Sun, v.Moon);
    return v;
}

}  // namespace

std::int32_t PhasePercentFromFraction(double fraction) {
    // Half-even rounding: a fraction of 0.125 gives 12.5, which becomes 12.
    return static_cast<std::int32_t>(RoundHalfEven(fraction * 100.0));
}

std::uint8_t FullMoonHintIndex(bool blueMoon, TDateTime fullMoonUtc) {
    if (blueMoon) return 12;
    int year = 0, month = 0, day = 0;
    DateTimeToCalendar(fullMoonUtc, year, month, day);
    // Months 1 to 12 become name indexes 0 to 11, taken from the full moon's UTC date in the
    // calendar in force.
    return static_cast<std::uint8_t>(month - 1);
}

TPanelValues ComputePanelValues(TDateTime localTime, int offsetMinutes,
                                const TFormatSettings& panelSettings) {
    // The offset is what is added to local time to reach UTC: with local time 12:00 and an offset
    // of −120, UTC is 10:00.
    return Compute(localTime, localTime + offsetMinutes / 1440.0, panelSettings);
}

TPanelValues ComputePanelValuesForUtc(TDateTime utc, int offsetMinutes,
                                      const TFormatSettings& panelSettings) {
    return Compute(utc - offsetMinutes / 1440.0, utc, panelSettings);
}

}  // namespace kelvaron
