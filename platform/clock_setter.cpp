// The process-wide clock-setter seam. The process starts with this system's
// real setter; tests install their own before anything can reach it.
#include <mutex>
#include <utility>

#include "platform/platform.h"

namespace kelvaron {

namespace {

std::mutex& SetterMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<TClockSetter>& InstalledSetter() {
    static std::shared_ptr<TClockSetter> setter = MakeSystemClockSetter();
    return setter;
}

}  // namespace

std::shared_ptr<TClockSetter> ReplaceClockSetter(std::shared_ptr<TClockSetter> setter) {
    if (!setter) setter = MakeSystemClockSetter();
    std::lock_guard<std::mutex> lock(SetterMutex());
    std::swap(setter, InstalledSetter());
    return setter;
}

TSetClockResult SetSystemClockUtc(TDateTime utc) {
    std::shared_ptr<TClockSetter> setter;
    {
        std::lock_guard<std::mutex> lock(SetterMutex());
        setter = InstalledSetter();
    }
    return setter->SetUtc(utc);
}

void SetSystemClockUtcAsync(TDateTime utc, std::function<void(const TSetClockResult&)> done) {
    std::shared_ptr<TClockSetter> setter;
    {
        std::lock_guard<std::mutex> lock(SetterMutex());
        setter = InstalledSetter();
    }
    setter->SetUtcAsync(utc, std::move(done));
}

}  // namespace kelvaron
