// All timing of the exchanges goes through one seam: "call this at that
// reading of the boot clock", cancellable. The program's scheduler runs on Qt
// timers in the thread's event loop; tests run the same code on a task queue
// in virtual time, so that time-outs, resends and the pace play out at once
// and in a fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "sntp/time_types.h"

namespace kelvaron {

class TScheduler {
public:
    using TTaskId = std::uint64_t;
    virtual ~TScheduler() = default;
    // The boot clock now.
    virtual TBootInstant Now() const = 0;
    // Calls `task` once at `when` (at once, from the event loop, when `when`
    // has passed): never from inside CallAt itself. The id is never 0.
    virtual TTaskId CallAt(TBootInstant when, std::function<void()> task) = 0;
    // A task that has not run yet never will; other ids are ignored.
    virtual void Cancel(TTaskId id) = 0;

    TTaskId CallAfter(TNanos delay, std::function<void()> task) { return CallAt(Now() + delay, std::move(task)); }
};

// Tasks ordered by their time (ties in the order they were scheduled), run by
// whoever owns the queue: the blocking exchange of TIdSNTP on the real boot
// clock, the tests' virtual network on its own.
class TTaskQueue : public TScheduler {
public:
    explicit TTaskQueue(std::function<TBootInstant()> now) : FNow(std::move(now)) {}
    TBootInstant Now() const override { return FNow(); }
    TTaskId CallAt(TBootInstant when, std::function<void()> task) override;
    void Cancel(TTaskId id) override;

    bool Empty() const { return FTasks.empty(); }
    // The time of the earliest task; Now() when there is none.
    TBootInstant NextDue() const;
    // Runs the earliest task if it is due now; true when one ran.
    bool RunOneDue();

private:
    std::function<TBootInstant()> FNow;
    std::uint64_t FNextId = 0;
    // Keyed by (time, id), so that ties run in the order scheduled.
    std::map<std::pair<TBootInstant, TTaskId>, std::function<void()>> FTasks;
    std::map<TTaskId, TBootInstant> FWhen;
};

// Qt timers (precise) in the calling thread's event loop, on `now`'s clock:
// a task is due when that clock reaches its time, measured from when it was
// scheduled.
std::shared_ptr<TScheduler> MakeQtScheduler(std::function<TBootInstant()> now);

}  // namespace kelvaron
