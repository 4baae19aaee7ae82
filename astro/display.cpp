#include "astro/display.h"

#include <stdexcept>

#include "astro/calendar.h"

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

std::string FormatInstantLong(TDateTime t) {
    return FormatDateTime("hh:nn:ss d mmmm yyyy", ToDisplayDateTime(t));
}

std::string FormatPhaseInstant(TDateTime t) {
    const TDateTime v = ToDisplayDateTime(t);
    return Format("%s UTC %s", {FormatDateTime("hh:nn", v), FormatDateTime("d mmmm yyyy", v)});
}

void FullMoonName(std::uint8_t index, std::string& text) {
    if (index < FullMoonNameCount) text = PanelTexts[FirstFullMoonName + index].Text;
}

const TFormatSettings& PanelFormatSettings() { return PanelSettingsStore(); }

void SetPanelFormatSettings(const TFormatSettings& settings) { PanelSettingsStore() = settings; }

}  // namespace kelvaron
