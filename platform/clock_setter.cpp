#include <mutex>

#include "platform/platform.h"

namespace kelvaron {

namespace {

// Until the system-specific setter is in place, refuse: never touch the clock.
class TRefusingSetter final : public TClockSetter {
public:
    TSetClockResult SetLocal(TDateTime) override {
        return {false, 1, "Setting the clock is not supported on this system"};
    }
};

std::mutex& SetterMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<TClockSetter>& InstalledSetter() {
    static std::shared_ptr<TClockSetter> setter = std::make_shared<TRefusingSetter>();
    return setter;
}

}  // namespace

std::shared_ptr<TClockSetter> ReplaceClockSetter(std::shared_ptr<TClockSetter> setter) {
    std::lock_guard<std::mutex> lock(SetterMutex());
    if (!setter) setter = std::make_shared<TRefusingSetter>();
    std::swap(setter, InstalledSetter());
    return setter;
}

TSetClockResult SetLocalClock(TDateTime local) {
    std::shared_ptr<TClockSetter> setter;
    {
        std::lock_guard<std::mutex> lock(SetterMutex());
        setter = InstalledSetter();
    }
    return setter->SetLocal(local);
}

}  // namespace kelvaron
