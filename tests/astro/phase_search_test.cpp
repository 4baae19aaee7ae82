// The phase searches skip a first probe that cannot end them; they must
// still return what the plain search returns: probes 28 days apart from 28
// days beyond t, each one phase instant near its probe date.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "astro/calendar.h"
#include "astro/phases.h"
#include "theories/moon_aux.h"

namespace kelvaron {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TDateTime PlainPreceding(TDateTime t, TMoonPhase p) {
    TDateTime s = t + 28.0;
    TDateTime r = s;
    while (r > t) {
        r = PhaseInstantNear(s, p);
        if (r == 0.0) throw E_OutOfAlgorithmRange("No TDateTime possible");
        s = s - 28.0;
    }
    return r;
}

TDateTime PlainFollowing(TDateTime t, TMoonPhase p) {
    TDateTime s = t - 28.0;
    TDateTime r = s;
    while (r < t) {
        r = PhaseInstantNear(s, p);
        if (r == 0.0) throw E_OutOfAlgorithmRange("No TDateTime possible");
        s = s + 28.0;
    }
    return r;
}

// Instants of years 1 to 9999; instants some 30000 years away, where the
// mean phase drifts from the lunation count by days and a probe 28 days
// before t can find an instant after it; a stretch of days around 1899-12-30
// (where a probe could meet the instant 0 the searches refuse); and the
// instants of principal phases themselves with a hair either side.
std::vector<TDateTime> Instants() {
    std::vector<TDateTime> t;
    std::mt19937_64 random(49);
    std::uniform_real_distribution<double> date(CalendarToDateTime(1, 1, 1),
                                                CalendarToDateTime(9999, 12, 31));
    for (int i = 0; i < 6000; ++i) t.push_back(date(random));
    std::uniform_real_distribution<double> farAway(1.0e7, 1.2e7);
    for (int i = 0; i < 1000; ++i) t.push_back(i % 2 == 0 ? farAway(random) : -farAway(random));
    for (TDateTime x = -60.0; x < 60.0; x += 0.37) t.push_back(x);
    for (TMoonPhase p : {mpNew, mpFirstQuarter, mpFull, mpLastQuarter}) {
        TDateTime x = CalendarToDateTime(2024, 1, 1);
        for (int i = 0; i < 30; ++i) {
            x = PlainFollowing(x + 1.0, p);
            for (double d : {-1e-9, 0.0, 1e-9}) t.push_back(x + d);
        }
    }
    return t;
}

TEST(PhaseSearches, PrincipalPhasesAsThePlainSearchFinds) {
    for (TDateTime t : Instants()) {
        for (TMoonPhase p : {mpNew, mpFirstQuarter, mpFull, mpLastQuarter}) {
            ASSERT_TRUE(SameBits(FollowingPhase(t, p), PlainFollowing(t, p)))
                << "following " << int(p) << " from " << t;
            ASSERT_TRUE(SameBits(PrecedingPhase(t, p), PlainPreceding(t, p)))
                << "preceding " << int(p) << " from " << t;
        }
    }
}

TEST(PhaseSearches, IntermediatePhasesAsThePlainSearchFinds) {
    const std::vector<TDateTime> all = Instants();
    for (std::size_t i = 0; i < all.size(); i += 97) {
        const TDateTime t = all[i];
        for (TMoonPhase p : {mpWaxingCrescent, mpWaningGibbous}) {
            ASSERT_TRUE(SameBits(FollowingPhase(t, p), PlainFollowing(t, p))) << int(p) << " " << t;
            ASSERT_TRUE(SameBits(PrecedingPhase(t, p), PlainPreceding(t, p))) << int(p) << " " << t;
        }
    }
}

}  // namespace
}  // namespace kelvaron
