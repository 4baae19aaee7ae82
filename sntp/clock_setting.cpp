/*
 * Runs one "set the clock" workflow. Start hooks the named server clock's exchange end. NamedEnded
 * then starts a second exchange with the built-in host, or with the same NTS server again.
 * BuiltInEnded calls Plan, which measures the step and may ask the user first. SetBuiltIn and then
 * SetNamed set the system clock through the asynchronous setter. Outcomes are reported once
 * through Finish, guarded by FRunning. Callbacks hold a weak pointer to FAlive and do nothing once
 * this object is gone.
 */
#include "sntp/clock_setting.h"

#include <utility>

namespace kelvaron {

QString ExchangeProblem(const TExchangeReport& report) {
    // NoUsableReply breaks out of the switch so that a recorded NTS problem is preferred to the
    // generic text.
    switch (report.Result) {
        case TExchangeResult::Usable:
            return {};
        case TExchangeResult::Failed:
            return report.Error;
        case TExchangeResult::Refused:
            return QStringLiteral("it refused access (%1)")
                .arg(QString::fromStdString(KissText(report.Exchange.Reply)));
        case TExchangeResult::SlowDown:
            return QStringLiteral("it asked to be asked less often (RATE)");
        case TExchangeResult::NoUsableReply:
            break;
    }
    if (!report.NtsProblem.isEmpty()) return QStringLiteral("no authentic reply (%1)").arg(report.NtsProblem);
    return QStringLiteral("no usable reply");
}

TClockSetting::TClockSetting(TServerClock& named, TServerClockSettings builtIn, TSntpEnvironment environment,
                             TCallbacks callbacks)
    : FNamed(named),
      FBuiltInSettings(std::move(builtIn)),
      FEnvironment(std::move(environment)),
      FCallbacks(std::move(callbacks)) {
    // Without a fallback address, the second exchange asks only the built-in host.
    FBuiltInSettings.FallbackAddress.clear();
}

TClockSetting::~TClockSetting() {
    *FAlive = false;
    // Detaches from the named clock, which outlives this object, so it stops holding this object's
    // callback.
    FNamed.WhenExchangeEnds(nullptr);
}

bool TClockSetting::Start() {
    // A second Start while running is refused and changes nothing.
    if (FRunning) return false;
    FRunning = true;
    FOutcome = {};
    FNts = FNamed.Settings().Nts;
    FOutcome.NamedHost = FNamed.Settings().Host;
    // Under NTS the second exchange goes to the named host again, so that host is also reported as
    // the built-in one.
    FOutcome.BuiltInHost = FNts ? FNamed.Settings().Host : FBuiltInSettings.Host;
    FNamedUsable = false;
    FBuiltInUsable = false;
    const std::weak_ptr<bool> alive = FAlive;
    // The named server's exchange: a new one, or the one a tick started.
    FNamed.WhenExchangeEnds([this, alive](const TExchangeReport& report, TServerClockVerdict verdict) {
        if (!alive.expired()) NamedEnded(report, verdict);
    });
    // A false StartExchange with nothing pending means no exchange will ever report, so the
    // callback just set would never fire.
    if (!FNamed.StartExchange(true) && !FNamed.Pending()) {
        // The server refused access earlier: no exchange, no time from it.
        FNamed.WhenExchangeEnds(nullptr);
        FOutcome.NamedProblem = QStringLiteral("it refused access (%1)").arg(FNamed.RefusalCode());
        if (FNts) {
            // The same server would be asked again: nothing to set.
            FOutcome.BuiltInProblem = FOutcome.NamedProblem;
            const std::weak_ptr<bool> weak = FAlive;
            // Deferred to a scheduler task, so Finished is not called before Start has returned
            // true.
            FNamed.Scheduler().CallAt(FNamed.Scheduler().Now(), [this, weak] {
                if (!weak.expired()) Finish(TClockSettingEnd::NothingSet);
            });
            return true;
        }
        // Go on with the built-in host as after a failed named exchange.
        StartBuiltIn();
    }
    return true;
}

void TClockSetting::StartBuiltIn() {
    TServerClockSettings settings = FBuiltInSettings;
    if (FNts) {
        settings = FNamed.Settings();
        settings.FallbackAddress.clear();
    }
    FBuiltIn = std::make_unique<TServerClock>(settings, FEnvironment);
    FBuiltIn->setNtsKeyExchange(FNamed.NtsKeyExchange());
    const std::weak_ptr<bool> alive = FAlive;
    FBuiltIn->setOnExchangeEnded([this, alive](const TExchangeReport& r, TServerClockVerdict) {
        if (!alive.expired()) BuiltInEnded(r);
    });
    FBuiltIn->StartExchange(true);
}

bool TClockSetting::UsableTime(const TServerClock& clock, const TExchangeReport& report) const {
    // A time is usable only when the result is Usable and the clock can still give a server time;
    // under NTS it must also be authenticated.
    if (report.Result != TExchangeResult::Usable || !clock.ServerTimeNow()) return false;
    return !FNts || clock.Authenticated();
}

void TClockSetting::NamedEnded(const TExchangeReport& report, TServerClockVerdict verdict) {
    // This ends the workflow without asking the built-in host.
    if (verdict == TServerClockVerdict::ServerNotFound) {
        // No usable reply from the named server: "Error server not found",
        // as at any forced exchange.
        Finish(TClockSettingEnd::ServerNotFound);
        return;
    }
    FNamedUsable = UsableTime(FNamed, report);
    if (!FNamedUsable) {
        // A Usable result that still failed UsableTime is worded as unauthenticated.
        FOutcome.NamedProblem = report.Result == TExchangeResult::Usable ? QStringLiteral("the time is not authenticated")
                                                                          : ExchangeProblem(report);
    }
    // Always the built-in host as well, whatever "server.txt" names; its
    // failure does not stop the named server's setting.
    StartBuiltIn();
}

void TClockSetting::BuiltInEnded(const TExchangeReport& report) {
    // A report that comes when no built-in clock exists is ignored.
    if (!FBuiltIn) return;
    if (!UsableTime(*FBuiltIn, report)) {
        FOutcome.BuiltInProblem = report.Result == TExchangeResult::Usable ? QStringLiteral("the time is not authenticated")
                                                                            : ExchangeProblem(report);
        // Nothing of it may be set.
        FBuiltInUsable = false;
    } else {
        FBuiltInUsable = true;
    }
    Plan();
}

void TClockSetting::Plan() {
    // The built-in time counts only if its clock can still give a time now.
    const bool builtInUsable = FBuiltIn && FBuiltInUsable && FBuiltIn->ServerTimeNow().has_value();
    if (!FNamedUsable && !builtInUsable) {
        Finish(TClockSettingEnd::NothingSet);
        return;
    }
    FStartUtc = FEnvironment.UtcNow();
    // The named server's time is preferred as the target; the step is measured from the local UTC
    // clock read just before.
    const TUtcInstant target = FNamedUsable ? *FNamed.ServerTimeNow() : *FBuiltIn->ServerTimeNow();
    const QString host = FNamedUsable ? FNamed.Settings().Host : FOutcome.BuiltInHost;
    const TNanos step = target - FStartUtc;
    FOutcome.Step = step;
    // With LargeStep at 1000 s, a step of -1500 s is large and asked about; a step of 900 s is set
    // at once.
    const bool large = step > LargeStep || step < -LargeStep;
    // Without a Confirm callback, even a large step is taken without asking.
    if (!large || !FCallbacks.Confirm) {
        SetBuiltIn();
        return;
    }
    const std::weak_ptr<bool> alive = FAlive;
    FCallbacks.Confirm(TStepQuestion{host, FStartUtc, target}, [this, alive](bool yes) {
        // An answer that arrives after Finish or destruction is dropped.
        if (alive.expired() || !FRunning) return;
        if (!yes) {
            Finish(TClockSettingEnd::Declined);
            return;
        }
        SetBuiltIn();
    });
}

void TClockSetting::SetBuiltIn() {
    // Without a usable built-in time, only the named server's setting is tried.
    if (!FBuiltIn || !FBuiltInUsable || !FBuiltIn->ServerTimeNow()) {
        SetNamed();
        return;
    }
    const std::weak_ptr<bool> alive = FAlive;
    // The built-in time is set first, so the named server's time, set last, is the one that stays.
    SetSystemClockUtcAsync(DateTimeOf(*FBuiltIn->ServerTimeNow()), [this, alive](const TSetClockResult& result) {
        if (alive.expired() || !FRunning) return;
        if (!result.Ok) {
            // A refused or cancelled authorization ends it here: no second
            // prompt for the named server's setting.
            FOutcome.Failure = result;
            Finish(TClockSettingEnd::SetterFailed);
            return;
        }
        FOutcome.BuiltInSet = true;
        FOutcome.Host = FOutcome.BuiltInHost;
        SetNamed();
    });
}

void TClockSetting::SetNamed() {
    if (!FNamedUsable) {
        Finish(FOutcome.BuiltInSet ? TClockSettingEnd::SetBuiltInOnly : TClockSettingEnd::NothingSet);
        return;
    }
    // The named server's time now: its exchange's offset carried forward on
    // the boot clock, so that the built-in host's setting just made does not
    // enter.
    const std::weak_ptr<bool> alive = FAlive;
    const std::optional<TUtcInstant> target = FNamed.ServerTimeNow();
    // Authentication is checked again because the named clock may have changed since its exchange
    // ended.
    if (!target || (FNts && !FNamed.Authenticated())) {
        Finish(FOutcome.BuiltInSet ? TClockSettingEnd::SetBuiltInOnly : TClockSettingEnd::NothingSet);
        return;
    }
    SetSystemClockUtcAsync(DateTimeOf(*target), [this, alive](const TSetClockResult& result) {
        if (alive.expired() || !FRunning) return;
        if (!result.Ok) {
            FOutcome.Failure = result;
            Finish(TClockSettingEnd::SetterFailed);
            return;
        }
        FOutcome.Host = FNamed.Settings().Host;
        Finish(TClockSettingEnd::Set);
    });
}

void TClockSetting::Finish(TClockSettingEnd end) {
    // Makes Finish one-shot: later ends from stray callbacks are ignored.
    if (!FRunning) return;
    FRunning = false;
    FOutcome.End = end;
    // The copy keeps what the callback receives unchanged if it calls Start, which resets
    // FOutcome.
    const TClockSettingOutcome outcome = FOutcome;
    if (FCallbacks.Finished) FCallbacks.Finished(outcome);
}

}  // namespace kelvaron
