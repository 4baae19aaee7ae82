// Linux side of setting the clock: the system call beneath the real
// TClockSetter, replaceable so that tests can make it fail (EPERM) without
// ever touching CLOCK_REALTIME, and the conversions the setter relies on.
//
// The real setter (MakeSystemClockSetter) takes a UTC instant, so no zone
// rule enters. It answers:
// - success when clock_settime or the time service set the clock;
// - EINVAL, "Invalid argument" for a value outside the years 1 to 9999;
// - the errno of clock_settime and its strerror text for any failure but
//   EPERM;
// - on EPERM, what the time service says: success, or EPERM with the
//   service's (or the bus's) error message as the text.
#pragma once

#include <ctime>
#include <functional>
#include <optional>

#include "base/datetime.h"

namespace kelvaron {

// Sets CLOCK_REALTIME to `utc`; returns 0 on success or an errno value.
using TRealtimeClockCall = std::function<int(const timespec& utc)>;

// Installs `call` beneath the real setter and returns the previous one; an
// empty function restores clock_settime.
TRealtimeClockCall ReplaceRealtimeClockCall(TRealtimeClockCall call);

// A UTC instant as seconds and nanoseconds since 1970, to the millisecond.
// Empty for a value outside the years 1 to 9999.
std::optional<timespec> UtcToRealtime(TDateTime utc);

// org.freedesktop.timedate1, the system time service asked when the process
// may not set the clock itself.
inline constexpr const char* TimedateService = "org.freedesktop.timedate1";
inline constexpr const char* TimedatePath = "/org/freedesktop/timedate1";
inline constexpr const char* TimedateInterface = "org.freedesktop.timedate1";

}  // namespace kelvaron
