// System services behind one small interface: the local wall clock, the
// time-zone offset, setting the clock and the system icon size. One
// implementation per operating system (linux/, windows/), chosen by CMake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/datetime.h"

namespace kelvaron {

// The local wall-clock date and time, with milliseconds.
TDateTime CurrentLocalTime();

// The UTC wall clock in nanoseconds since 1970-01-01 00:00 UTC, as finely as
// the system keeps it.
std::int64_t CurrentUtcNanos();

// Nanoseconds on a clock that never goes back and keeps counting while the
// computer sleeps (Linux CLOCK_BOOTTIME; on Windows the interrupt time, which
// includes sleep), from an arbitrary start. A time carried forward on it
// stays right across a suspend; a monotonic clock would stop meanwhile.
std::int64_t BootClockNanos();

// Minutes to add to local time to obtain UTC (UTC = local + result / 1440),
// for the current moment: -60 in Central European winter time, 300 in New York
// winter time. 0 when the zone information cannot be read.
int LocalTimeOffsetMinutes();
// The same for the offset in force at the given UTC instant.
int LocalTimeOffsetMinutes(TDateTime utcInstant);

// Outcome of setting the clock: on failure the system's error code and its
// text ("Operation not permitted", or the time service's refusal).
struct TSetClockResult {
    bool Ok = false;
    long ErrorCode = 0;
    std::string ErrorText;
};

// The one seam through which the system clock is set. The real setter is the
// only code that reaches clock_settime, the system time service or
// SetSystemTime; tests always install their own. It takes UTC: a local time
// in the hour that a return to standard time repeats names two instants, so
// no local time is ever turned back into the instant to set.
class TClockSetter {
public:
    virtual ~TClockSetter() = default;
    // Sets the computer's clock to the UTC instant `utc`.
    virtual TSetClockResult SetUtc(TDateTime utc) = 0;
    // The same without waiting where the setting may wait (for the user's
    // authorization): `done` is called once with the result, from the
    // event loop or at once. This default calls SetUtc.
    virtual void SetUtcAsync(TDateTime utc, std::function<void(const TSetClockResult&)> done) {
        done(SetUtc(utc));
    }
};

// Installs `setter` as the process-wide clock setter and returns the previous
// one; nullptr restores the real setter.
std::shared_ptr<TClockSetter> ReplaceClockSetter(std::shared_ptr<TClockSetter> setter);

// Sets the computer's clock to the UTC instant `utc` through the installed
// setter.
TSetClockResult SetSystemClockUtc(TDateTime utc);
// The same through the setter's asynchronous form.
void SetSystemClockUtcAsync(TDateTime utc, std::function<void(const TSetClockResult&)> done);

// A new instance of this system's real setter: the one ReplaceClockSetter
// installs for nullptr and the process starts with. Tests of the real setter
// replace the system call beneath it (platform/linux/system_clock.h).
std::shared_ptr<TClockSetter> MakeSystemClockSetter();

// The system's standard icon size in pixels (width and height).
struct TIconSize {
    int Width = 32;
    int Height = 32;
};
TIconSize SystemIconSize();

}  // namespace kelvaron
