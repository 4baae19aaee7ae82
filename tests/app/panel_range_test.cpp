// The panel's range is what its calculations cover: at both ends the panel
// is computed, and a minute beyond either end its phase search fails.
#include <gtest/gtest.h>

#include <QString>
#include <stdexcept>

#include "app/cli/cli_common.h"
#include "app/cli/panel_range.h"
#include "astro/panel.h"
#include "base/datetime.h"
#include "base/format.h"

namespace kelvaron {
namespace {

TDateTime Instant(const char* text) {
    QString error;
    const auto utc = ParseInstantArgument(QString::fromLatin1(text), error);
    EXPECT_TRUE(utc.has_value()) << error.toStdString();
    return utc.value_or(0.0);
}

constexpr double OneMinute = 1.0 / 1440.0;

TEST(PanelRange, BothEndsAreComputedAMinuteBeyondIsNot) {
    const TFormatSettings settings;
    const TDateTime earliest = Instant(PanelEarliestInstant);
    const TDateTime latest = Instant(PanelLatestInstant);
    EXPECT_NO_THROW(ComputePanelValuesForUtc(earliest, 0, settings));
    EXPECT_NO_THROW(ComputePanelValuesForUtc(latest, 0, settings));
    EXPECT_THROW(ComputePanelValuesForUtc(earliest - OneMinute, 0, settings), std::runtime_error);
    EXPECT_THROW(ComputePanelValuesForUtc(latest + OneMinute, 0, settings), std::runtime_error);
}

// The first instant is the first new moon of year 1, the panel's last new
// moon; the last is the last new moon of year 9999, the panel's next one.
TEST(PanelRange, EachEndIsANewMoon) {
    const TFormatSettings settings;
    const TPanelValues first = ComputePanelValuesForUtc(Instant(PanelEarliestInstant), 0, settings);
    EXPECT_NEAR(first.LastNewMoon, Instant(PanelEarliestInstant), OneMinute);
    const TPanelValues last = ComputePanelValuesForUtc(Instant(PanelLatestInstant), 0, settings);
    EXPECT_NEAR(last.NextNewMoon, Instant(PanelLatestInstant), OneMinute);
}

}  // namespace
}  // namespace kelvaron
