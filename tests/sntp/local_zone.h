// Time zones away from UTC for the time client's tests, and the local wall
// clock read without the code under test (clock_gettime and localtime_r
// only), so that what the client reports can be compared with the time a
// server is known to keep.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "base/datetime.h"
#include "platform/platform.h"

namespace kelvaron::test {

// A zone given by its POSIX rule rather than by name, so that the cases do
// not depend on the zone database being installed (an unknown name would
// silently mean UTC). Each rule is the current one of the named zone.
struct TZoneCase {
    const char* Name;         // the zone the rule stands for, usable in test names
    const char* Rule;         // the TZ value
    int StandardMinutesEast;  // of UTC
    int SummerMinutesEast;    // equal to StandardMinutesEast where there is no summer time
};

inline void PrintTo(const TZoneCase& zone, std::ostream* os) { *os << zone.Name; }

// East and west of Greenwich, half and three-quarter hours, both hemispheres:
// whatever the date, at least one zone here keeps summer time and at least
// one keeps standard time while it has summer time at other seasons.
inline constexpr TZoneCase NonUtcZones[] = {
    {"Europe_Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", 60, 120},
    {"America_New_York", "EST5EDT,M3.2.0,M11.1.0", -300, -240},
    {"Asia_Kolkata", "IST-5:30", 330, 330},
    {"America_St_Johns", "NST3:30NDT,M3.2.0,M11.1.0", -210, -150},
    {"Australia_Adelaide", "ACST-9:30ACDT,M10.1.0,M4.1.0/3", 570, 630},
    {"Australia_Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3", 600, 660},
    {"America_Santiago", "<-04>4<-03>,M9.1.6/24,M4.1.6/24", -240, -180},
    {"Pacific_Chatham", "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", 765, 825},
};

// The server leads the local clock by these amounts in the tests that need a
// known difference: both signs, neither a whole number of seconds.
inline constexpr std::int64_t ServerLeadsMs[] = {9876, -12345};

// "ahead_9876ms", "behind_12345ms": for test names.
inline std::string LeadName(std::int64_t leadMs) {
    return (leadMs < 0 ? "behind_" : "ahead_") + std::to_string(leadMs < 0 ? -leadMs : leadMs) + "ms";
}

inline std::string LeadCaseName(const ::testing::TestParamInfo<std::int64_t>& info) {
    return LeadName(info.param);
}

using TZoneAndLead = std::tuple<TZoneCase, std::int64_t>;

inline std::string ZoneAndLeadCaseName(const ::testing::TestParamInfo<TZoneAndLead>& info) {
    return std::string(std::get<0>(info.param).Name) + "_" + LeadName(std::get<1>(info.param));
}

inline std::int64_t UnixMsNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Seconds east of UTC in force at a Unix instant, and whether that is
// summer time.
struct TZoneOffset {
    long SecondsEast = 0;
    bool Summer = false;
};

inline TZoneOffset ZoneOffsetAt(std::int64_t unixMs) {
    const auto seconds = static_cast<std::time_t>(unixMs >= 0 ? unixMs / 1000 : -((999 - unixMs) / 1000));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return {local.tm_gmtoff, local.tm_isdst > 0};
}

// The local wall time of a Unix instant as a TDateTime (days since
// 1899-12-30, which is 25569 days before 1970-01-01).
inline TDateTime LocalDaysOfUnixMs(std::int64_t unixMs) {
    const std::int64_t localMs = unixMs + static_cast<std::int64_t>(ZoneOffsetAt(unixMs).SecondsEast) * 1000;
    return 25569.0 + static_cast<double>(localMs) / MSecsPerDay;
}

// Milliseconds between two TDateTime values.
inline double MsBetween(TDateTime from, TDateTime to) { return (to - from) * MSecsPerDay; }

// Sets TZ for the lifetime of the object, with tzset so that localtime_r
// (which need not look at TZ again by itself) follows, and puts the earlier
// value back afterwards.
class TScopedZone {
public:
    explicit TScopedZone(const char* rule) {
        if (const char* old = std::getenv("TZ")) FOld = old;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    ~TScopedZone() {
        if (FOld) {
            ::setenv("TZ", FOld->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    TScopedZone(const TScopedZone&) = delete;
    TScopedZone& operator=(const TScopedZone&) = delete;

private:
    std::optional<std::string> FOld;
};

// Whether the rule is in force: the offset now is one of the zone's two.
inline ::testing::AssertionResult ZoneInForce(const TZoneCase& zone) {
    const long minutes = ZoneOffsetAt(UnixMsNow()).SecondsEast / 60;
    if (minutes == zone.StandardMinutesEast || minutes == zone.SummerMinutesEast) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "TZ=" << zone.Rule << " gives " << minutes
                                         << " minutes east of UTC";
}

// A clock setter that records each value it is handed with the Unix time of
// the call, and agrees or refuses.
class TRecordingSetter final : public TClockSetter {
public:
    struct TCall {
        TDateTime Value;
        std::int64_t UnixMsAtCall;
    };

    explicit TRecordingSetter(bool ok = true) : FOk(ok) {}
    TSetClockResult SetUtc(TDateTime utc) override {
        Calls.push_back({utc, UnixMsNow()});
        if (FOk) return {true, 0, {}};
        return {false, 1, "Operation not permitted"};
    }
    std::vector<TCall> Calls;

private:
    bool FOk;
};

// The setter must be handed the server's time at the moment of the call, in
// UTC: the system clock then plus the server's lead, whatever the zone. The value is the arrival
// time of the reply plus the measured offset, so it may fall short of the
// moment of the call and its offset may be wrong by half the round trip; both
// are within the time the whole exchange took (`elapsedMs`). Whole
// milliseconds on either side allow 2 ms more.
inline ::testing::AssertionResult HandsOverTheServersTime(const TRecordingSetter::TCall& call,
                                                          std::int64_t serverLeadsMs, double elapsedMs) {
    const TDateTime expected =
        25569.0 + static_cast<double>(call.UnixMsAtCall + serverLeadsMs) / MSecsPerDay;
    const double errorMs = MsBetween(expected, call.Value);
    const double toleranceMs = 2.0 + elapsedMs;
    if (std::fabs(errorMs) <= toleranceMs) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the setter got the server's time " << errorMs
                                         << " ms off (tolerance " << toleranceMs << " ms)";
}

}  // namespace kelvaron::test
