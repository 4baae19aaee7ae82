// The blue-moon test of a lunation looks only at the full moons that can lie
// inside the lunation; it must answer as the walk of BlueMoonOnOrAfter from
// the lunation's new moon does, however far that walk goes.
#include <gtest/gtest.h>

#include <cstdint>

#include "astro/calendar.h"
#include "astro/phases.h"
#include "astro/sun_moon.h"

namespace kelvaron {
namespace {

TEST(LunationHasBlueMoon, AnswersAsTheWalkToTheNextBlueMoonFrom1900To2100) {
    const std::int64_t first = LunationNumber(CalendarToDateTime(1900, 1, 1));
    const std::int64_t last = LunationNumber(CalendarToDateTime(2100, 12, 31));
    int blue = 0;
    for (std::int64_t n = first; n <= last; ++n) {
        const auto lunation = static_cast<std::int32_t>(n);
        const TDateTime start = LunationPhaseInstant(lunation, mpNew);
        const bool walked = BlueMoonOnOrAfter(start, 0.0) - start < SynodicMonth;
        ASSERT_EQ(LunationHasBlueMoon(lunation), walked) << "lunation " << n;
        blue += walked ? 1 : 0;
    }
    // About one lunation in 33 holds a blue moon.
    EXPECT_GT(blue, 60);
    EXPECT_LT(blue, 90);
}

// The test stops after the lunation's full moon because the next one lies
// more than 28 days later; the phase algorithm keeps them further apart than
// that at every date it serves.
TEST(FullMoons, MoreThan28DaysApartFromYear1To9999) {
    const TDateTime end = CalendarToDateTime(9999, 12, 1);
    TDateTime full = FollowingPhase(CalendarToDateTime(1, 1, 1), mpFull);
    double closest = 1e9;
    while (full < end) {
        const TDateTime next = FollowingPhase(full + 1.0, mpFull);
        closest = next - full < closest ? next - full : closest;
        ASSERT_GT(next - full, 28.0) << "full moons at " << full << " and " << next;
        full = next;
    }
    // The shortest lunations last about 29.27 days.
    EXPECT_GT(closest, 29.2);
}

}  // namespace
}  // namespace kelvaron
