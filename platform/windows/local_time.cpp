// Local wall clock and time-zone offset from the Windows time-zone
// information.
#include "platform/windows/windows_api.h"

#include <cstdint>

#include "platform/platform.h"
#include "platform/windows/system_time.h"

namespace kelvaron {

namespace {

// Windows counts FILETIME in 100 ns units.
constexpr std::int64_t TicksPerMinute = 600000000;

bool ToFileTicks(const SYSTEMTIME& fields, std::int64_t& ticks) {
    FILETIME file{};
    if (!SystemTimeToFileTime(&fields, &file)) return false;
    ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) |
                                      file.dwLowDateTime);
    return true;
}

}  // namespace

TDateTime CurrentLocalTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return EncodeDate(now.wYear, now.wMonth, now.wDay) +
           EncodeTime(now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
}

std::int64_t CurrentUtcNanos() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                                 now.dwLowDateTime);
    // FILETIME counts 100 ns from 1601-01-01 00:00 UTC.
    constexpr std::int64_t TicksFrom1601To1970 = 116444736000000000;
    return (ticks - TicksFrom1601To1970) * 100;
}

std::int64_t BootClockNanos() {
    // The interrupt time: 100 ns units since the system started, sleep and
    // hibernation included (the "unbiased" one leaves them out), read
    // precisely, not at the last timer tick. Every Windows from 10 on has it
    // in KernelBase.dll; it is looked up at run time because Wine (8.0) has
    // not: there the performance counter stands in, in steps as fine.
    using TQueryInterruptTime = VOID(WINAPI*)(PULONGLONG);
    static const auto queryPrecise = [] {
        const HMODULE kernelBase = GetModuleHandleW(L"kernelbase.dll");
        return kernelBase == nullptr ? nullptr
                                     : reinterpret_cast<TQueryInterruptTime>(reinterpret_cast<void (*)()>(
                                           GetProcAddress(kernelBase, "QueryInterruptTimePrecise")));
    }();
    if (queryPrecise != nullptr) {
        ULONGLONG interruptTime = 0;
        queryPrecise(&interruptTime);
        return static_cast<std::int64_t>(interruptTime) * 100;
    }
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    const auto counts = static_cast<std::int64_t>(count.QuadPart);
    return counts / frequency * 1'000'000'000 + counts % frequency * 1'000'000'000 / frequency;
}

int LocalTimeOffsetMinutes() {
    TIME_ZONE_INFORMATION zone{};
    switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_STANDARD:
        return static_cast<int>(zone.Bias + zone.StandardBias);
    case TIME_ZONE_ID_DAYLIGHT:
        return static_cast<int>(zone.Bias + zone.DaylightBias);
    case TIME_ZONE_ID_UNKNOWN:
        return static_cast<int>(zone.Bias);
    default:  // TIME_ZONE_ID_INVALID
        return 0;
    }
}

int LocalTimeOffsetMinutes(TDateTime utcInstant) {
    SYSTEMTIME utc{};
    if (!ToSystemTime(utcInstant, utc)) return 0;
    // The zone's rules of that year (dynamic daylight-saving time), not of
    // the current one.
    TIME_ZONE_INFORMATION zone{};
    if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone)) return 0;
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return 0;
    std::int64_t utcTicks = 0, localTicks = 0;
    if (!ToFileTicks(utc, utcTicks) || !ToFileTicks(local, localTicks)) return 0;
    return static_cast<int>((utcTicks - localTicks) / TicksPerMinute);
}

}  // namespace kelvaron
