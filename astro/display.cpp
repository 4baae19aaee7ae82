#include "astro/display.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "astro/calendar.h"
#include "base/errors.h"
#include "base/rounding.h"

namespace kelvaron {

namespace {

// Index 0 of the full-moon names within PanelTexts.
constexpr std::size_t FirstFullMoonName = 5;
constexpr std::size_t FullMoonNameCount = 13;
static_assert(FirstFullMoonName + FullMoonNameCount == std::size(PanelTexts));
static_assert(PanelTexts[FirstFullMoonName].Name == "smoonnamewolf");
static_assert(PanelTexts[FirstFullMoonName + 12].Name == "smoonnameblue");

TFormatSettings& PanelSettingsStore() {
    static TFormatSettings settings;
    return settings;
}

}  // namespace

std::string_view PanelText(std::string_view name) {
    for (const TPanelText& entry : PanelTexts)
        if (entry.Name == name) return entry.Text;
    throw std::out_of_range("Unknown panel text \"" + std::string(name) + "\"");
}

namespace {

// The instant's date in the calendar in force and its time of day, rounded to
// the millisecond first (09:03:07.9 is 09:03:07), then to a whole number of
// `unit` milliseconds (1: as it is; 60000: to the nearest minute, 30 s and
// more going up), carried into the next day when that reaches the day's end.
// Formatted from the fields, not from a proleptic Gregorian TDateTime, which
// has no day for a Julian 29 February of a year such as 300
// (ToDisplayDateTime's value would raise).
TDateTimeFields DisplayFields(TDateTime t, std::int64_t unit = 1) {
    if (!std::isfinite(t)) throw EConvertError("Date-time value out of range");
    double day = std::floor(t);
    std::int64_t ms = RoundHalfEvenInt64((t - day) * MSecsPerDay);
    ms = (ms + unit / 2) / unit * unit;
    if (ms >= MSecsPerDayInt) {
        ms -= MSecsPerDayInt;
        day += 1.0;
    }
    TDateTimeFields fields;
    DateTimeToCalendar(day, fields.Year, fields.Month, fields.Day);
    fields.MSecOfDay = ms;
    return fields;
}

// "%s UTC %s" with "hh:nn" and "d mmmm yyyy" of the fields, written in one
// pass with the word quoted in the pattern: the same text for a third of
// the work (the panel shows five of these on every refresh).
std::string PhaseText(const TDateTimeFields& v) {
    return FormatDateTimeFields("hh:nn 'UTC' d mmmm yyyy", v);
}

}  // namespace

std::string FormatInstantLong(TDateTime t) {
    return FormatDateTimeFields("hh:nn:ss d mmmm yyyy", DisplayFields(t));
}

std::string FormatPhaseInstant(TDateTime t) { return PhaseText(DisplayFields(t)); }

std::string FormatPhaseInstantToMinute(TDateTime t) {
    constexpr std::int64_t MSecsPerMinute = 60000;
    return PhaseText(DisplayFields(t, MSecsPerMinute));
}

void FullMoonName(std::uint8_t index, std::string& text) {
    if (index < FullMoonNameCount) text = PanelTexts[FirstFullMoonName + index].Text;
}

const TFormatSettings& PanelFormatSettings() { return PanelSettingsStore(); }

void SetPanelFormatSettings(const TFormatSettings& settings) { PanelSettingsStore() = settings; }

}  // namespace kelvaron
