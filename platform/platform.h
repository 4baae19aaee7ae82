// System services behind one small interface: the local wall clock, the
// time-zone offset, setting the clock and the system icon size. One
// implementation per operating system (linux/, windows/), chosen by CMake.
#pragma once

#include <memory>
#include <string>

#include "base/datetime.h"

namespace kelvaron {

// The local wall-clock date and time, with milliseconds.
TDateTime CurrentLocalTime();

// Minutes to add to local time to obtain UTC (UTC = local + result / 1440),
// for the current moment: -60 in Central European winter time, 300 in New York
// winter time. 0 when the zone information cannot be read.
int LocalTimeOffsetMinutes();
// The same for the offset in force at the given UTC instant.
int LocalTimeOffsetMinutes(TDateTime utcInstant);

// The system's standard icon size in pixels (width and height).
struct TIconSize {
    int Width = 32;
    int Height = 32;
};
TIconSize SystemIconSize();

}  // namespace kelvaron
