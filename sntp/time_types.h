// Two clocks the server clock works with, as distinct types: instants of the
// UTC wall clock (which the user or a time service may step) and readings of
// the boot clock (which never goes back and counts suspend). A duration
// between two readings of one clock is meaningful; a difference between a
// UTC instant and a boot reading is not, and does not compile.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/datetime.h"

namespace kelvaron {

// Tag clocks: only their time points are used, never now().
struct TUtcClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<TUtcClock, duration>;
    static constexpr bool is_steady = false;
};

struct TBootClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<TBootClock, duration>;
    static constexpr bool is_steady = true;
};

// Nanoseconds since 1970-01-01 00:00 UTC.
using TUtcInstant = TUtcClock::time_point;
// Nanoseconds on the boot clock, from an arbitrary start.
using TBootInstant = TBootClock::time_point;
using TNanos = std::chrono::nanoseconds;

inline TUtcInstant UtcFromUnixNanos(std::int64_t nanos) { return TUtcInstant(TNanos(nanos)); }
inline std::int64_t UnixNanosOf(TUtcInstant t) { return t.time_since_epoch().count(); }
inline TBootInstant BootFromNanos(std::int64_t nanos) { return TBootInstant(TNanos(nanos)); }
inline std::int64_t NanosOf(TBootInstant t) { return t.time_since_epoch().count(); }

// A UTC instant as a TDateTime, cut to whole milliseconds towards the past
// (also before 1970).
inline TDateTime DateTimeOf(TUtcInstant t) {
    const std::int64_t nanos = UnixNanosOf(t);
    std::int64_t ms = nanos / 1000000;
    if (ms * 1000000 > nanos) --ms;
    return UnixEpochDateTime + static_cast<double>(ms) / MSecsPerDay;
}

// A UTC TDateTime as an instant, to the nearest millisecond.
inline TUtcInstant UtcInstantOf(TDateTime utc) {
    const double ms = (utc - UnixEpochDateTime) * MSecsPerDay;
    return UtcFromUnixNanos(static_cast<std::int64_t>(ms < 0 ? ms - 0.5 : ms + 0.5) * 1000000);
}

inline double SecondsOf(TNanos d) { return static_cast<double>(d.count()) / 1e9; }

}  // namespace kelvaron
