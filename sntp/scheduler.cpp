/*
 * Schedules boot-clock tasks in two ways. TTaskQueue keeps tasks in a map keyed by (time, id),
 * with a second map from id to time so that Cancel can find the key, and its owner pulls due tasks
 * one at a time. TQtScheduler gives each task its own single-shot precise QTimer, kept in a map by
 * id. The timer's handler removes that entry before running the task, and Cancel stops and removes
 * it, so each task runs at most once.
 */
#include "sntp/scheduler.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace kelvaron {

TScheduler::TTaskId TTaskQueue::CallAt(TBootInstant when, std::function<void()> task) {
    // Pre-increment from 0, so the first id is 1 and no id is 0.
    const TTaskId id = ++FNextId;
    FTasks.emplace(std::make_pair(when, id), std::move(task));
    FWhen.emplace(id, when);
    return id;
}

void TTaskQueue::Cancel(TTaskId id) {
    const auto it = FWhen.find(id);
    if (it == FWhen.end()) return;
    FTasks.erase(std::make_pair(it->second, id));
    FWhen.erase(it);
}

TBootInstant TTaskQueue::NextDue() const { return FTasks.empty() ? Now() : FTasks.begin()->first.first; }

bool TTaskQueue::RunOneDue() {
    if (FTasks.empty() || FTasks.begin()->first.first > Now()) return false;
    auto first = FTasks.begin();
    // The task is moved out and erased before it runs, so a Cancel of its own id inside it finds
    // nothing.
    std::function<void()> task = std::move(first->second);
    FWhen.erase(first->first.second);
    FTasks.erase(first);
    task();
    return true;
}

namespace {

class TQtScheduler final : public TScheduler {
public:
    explicit TQtScheduler(std::function<TBootInstant()> now) : FNow(std::move(now)) {}
    ~TQtScheduler() override {
        // Timers still pending are deleted, so their tasks never run.
        for (auto& [id, timer] : FTimers) delete timer;
    }

    TBootInstant Now() const override { return FNow(); }

    TTaskId CallAt(TBootInstant when, std::function<void()> task) override {
        const TTaskId id = ++FNextId;
        // Rounded up to whole milliseconds so the timer never fires early: 1.2 ms left gives 2 ms,
        // and a time already past gives 0 ms.
        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(when - Now(), TNanos(0)) + TNanos(999999));
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, task = std::move(task)] {
            const auto it = FTimers.find(id);
            if (it == FTimers.end()) return;
            // deleteLater, since this runs inside the timer's own timeout signal.
            it->second->deleteLater();
            FTimers.erase(it);
            task();
        });
        FTimers.emplace(id, timer);
        // Capped at 2^30 ms, about 12.4 days.
        timer->start(std::chrono::milliseconds(std::min<std::int64_t>(delay.count(), 1 << 30)));
        return id;
    }

    void Cancel(TTaskId id) override {
        const auto it = FTimers.find(id);
        if (it == FTimers.end()) return;
        it->second->stop();
        it->second->deleteLater();
        FTimers.erase(it);
    }

private:
    std::function<TBootInstant()> FNow;
    std::uint64_t FNextId = 0;
    std::unordered_map<TTaskId, QTimer*> FTimers;
};

}  // namespace

std::shared_ptr<TScheduler> MakeQtScheduler(std::function<TBootInstant()> now) {
    return std::make_shared<TQtScheduler>(std::move(now));
}

}  // namespace kelvaron
