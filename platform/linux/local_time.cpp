#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "base/rounding.h"
#include "platform/platform.h"

namespace kelvaron {

namespace {

int OffsetAt(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return 0;
    // tm_gmtoff is seconds east of UTC; the offset wanted is minutes to add
    // to local time to reach UTC, so the sign flips.
    return static_cast<int>(-local.tm_gmtoff / 60);
}

}  // namespace

TDateTime CurrentLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    const double secondsLocal = static_cast<double>(now.tv_sec + local.tm_gmtoff);
    const double msec = static_cast<double>(now.tv_nsec / 1000000);
    return UnixEpochDateTime + (secondsLocal * 1000.0 + msec) / MSecsPerDay;
}

std::int64_t CurrentUtcNanos() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t BootClockNanos() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int LocalTimeOffsetMinutes() { return OffsetAt(std::time(nullptr)); }

int LocalTimeOffsetMinutes(TDateTime utcInstant) {
    // To the millisecond first: a whole second such as 01:00:00 is seldom
    // exact in days and would otherwise fall a hair short, into the second
    // before a change of offset.
    const double msecs = RoundHalfEven((utcInstant - UnixEpochDateTime) * MSecsPerDay);
    if (!std::isfinite(msecs) || std::fabs(msecs) > 1e17) return 0;
    return OffsetAt(static_cast<std::time_t>(std::floor(msecs / 1000.0)));
}

}  // namespace kelvaron
