#include "sntp/server_clock.h"

#include <algorithm>
#include <utility>

namespace kelvaron {

struct TServerClock::TAttempt {
    std::unique_ptr<TSntpTransport> Transport;
    std::unique_ptr<TExchangeRun> Run;
};

TServerClock::TServerClock(TServerClockSettings settings, TSntpEnvironment environment)
    : FSettings(std::move(settings)), FEnvironment(std::move(environment)) {
    FScheduler = FEnvironment.Scheduler ? FEnvironment.Scheduler : MakeQtScheduler(FEnvironment.BootNow);
    FPaceSeconds = FSettings.PollSeconds;
}

TServerClock::~TServerClock() { FAttempt.reset(); }

void TServerClock::setHost(const QString& host) {
    if (host != FSettings.Host) FKnownAddresses.clear();
    FSettings.Host = host;
}

bool TServerClock::StartExchange(bool force) {
    if (FAttempt || FVerdict == TServerClockVerdict::Refused) return false;
    if (!force && !ExchangeDue()) return false;
    FForced = force;
    FDeadline.reset();
    if (FSettings.WholeExchangeMs) FDeadline = BootNow() + std::chrono::milliseconds(*FSettings.WholeExchangeMs);
    FPending = {};
    FPending.Host = FSettings.Host;
    if (FSettings.Nts) {
        FPending.KeServer = QStringLiteral("%1:%2").arg(FSettings.Host).arg(FSettings.NtsKePort);
        FPending.Result = TExchangeResult::Failed;
        FPending.HostError = FPending.Error =
            QStringLiteral("NTS key exchange with %1: not available yet").arg(FPending.KeServer);
        FScheduler->CallAt(FScheduler->Now(), [this] { Conclude(std::move(FPending)); });
        return true;
    }
    StartAttempt(FSettings.Host, false);
    return true;
}

void TServerClock::StartAttempt(const QString& host, bool fallback) {
    auto attempt = std::make_unique<TAttempt>();
    attempt->Transport = FEnvironment.NewTransport();
    TExchangeSettings settings;
    settings.Host = host;
    settings.Port = FSettings.Port;
    settings.ReceiveTimeoutMs = FSettings.ReceiveTimeoutMs;
    settings.StratumCheck = FSettings.StratumCheck;
    settings.Deadline = FDeadline;
    if (!fallback) settings.KnownAddresses = FKnownAddresses;
    TExchangeRun::TAddressesFound found;
    if (!fallback) {
        found = [this, host](const QList<QHostAddress>& addresses) {
            if (host == FSettings.Host) FKnownAddresses = addresses;
        };
    }
    attempt->Run = std::make_unique<TExchangeRun>(FEnvironment, *FScheduler, *attempt->Transport, MakePlainSntp(),
                                                  settings, [this](const TExchangeEnd& end) { AttemptEnded(end); },
                                                  std::move(found));
    FAttempt = std::move(attempt);
    FAttempt->Run->Start();
}

void TServerClock::AttemptEnded(const TExchangeEnd& end) {
    // The attempt's socket and run go now: this is a task of the scheduler,
    // not the socket's own signal.
    const std::unique_ptr<TAttempt> done = std::move(FAttempt);
    TExchangeReport& report = FPending;
    report.Exchange = end.Exchange;
    if (end.Failed()) {
        if (!report.Fallback) {
            report.HostError = end.Error;
            report.Error = end.Error;
            // Only an error leads to the fallback address, never a missing
            // reply or a refusal.
            if (!FSettings.FallbackAddress.isEmpty()) {
                report.Fallback = true;
                report.Host = FSettings.FallbackAddress;
                StartAttempt(FSettings.FallbackAddress, true);
                return;
            }
        } else {
            report.Error = end.Error;
        }
        report.Result = TExchangeResult::Failed;
    } else {
        report.Error.clear();
        switch (end.Exchange.Kiss) {
            case TKissCode::Deny:
            case TKissCode::Rstr:
                report.Result = TExchangeResult::Refused;
                break;
            case TKissCode::Rate:
                report.Result = TExchangeResult::SlowDown;
                break;
            case TKissCode::None:
                report.Result = end.Exchange.Outcome == TSntpOutcome::Usable ? TExchangeResult::Usable
                                                                             : TExchangeResult::NoUsableReply;
                break;
        }
        if (report.Result == TExchangeResult::Usable && !report.Fallback) FKnownAddresses = {end.Exchange.Address};
    }
    Conclude(std::move(report));
}

void TServerClock::Conclude(TExchangeReport report) {
    FEverEnded = true;
    FExchangeEnd = BootNow();
    switch (report.Result) {
        case TExchangeResult::Usable:
            FEverUsable = true;
            FLastUsable = true;
            FOffset = report.Exchange.Offset();
            FServerAtArrival = report.Exchange.ServerTimeAtArrival();
            FArrivalBoot = report.Exchange.ArrivalBoot;
            FExchangesWithoutReply = 0;
            FVerdict = TServerClockVerdict::ServerTime;
            break;
        case TExchangeResult::Refused:
            // RFC 4330 section 8: the client stops sending to that server.
            FLastUsable = false;
            FRefusalCode = QString::fromStdString(KissText(report.Exchange.Reply));
            FVerdict = TServerClockVerdict::Refused;
            break;
        case TExchangeResult::SlowDown:
            // The server is there and answers: no outage. Asked less often,
            // up to the longest poll interval NTP uses.
            FPaceSeconds = std::max(FSettings.PollSeconds, std::min(FPaceSeconds * 2, MaxPaceSeconds));
            FVerdict = FLastUsable ? TServerClockVerdict::ServerTime : TServerClockVerdict::NoServerTime;
            break;
        case TExchangeResult::NoUsableReply:
            FLastUsable = false;
            ++FExchangesWithoutReply;
            FVerdict = FForced || !FEverUsable || OutageOver() ? TServerClockVerdict::ServerNotFound
                                                                : TServerClockVerdict::NoServerTime;
            break;
        case TExchangeResult::Failed:
            FLastUsable = false;
            ++FExchangesWithoutReply;
            FVerdict = TServerClockVerdict::NoServerTime;
            break;
    }
    FReport = std::move(report);
    // Copies: either callback may end this clock's owner's interest in it.
    const TExchangeReport ended = FReport;
    const TServerClockVerdict verdict = FVerdict;
    if (FEnded) {
        const TEnded callback = FEnded;
        callback(ended, verdict);
    }
    if (FOnce) {
        const TEnded once = std::move(FOnce);
        FOnce = nullptr;
        once(ended, verdict);
    }
}

bool TServerClock::ExchangeDue() const {
    if (!FEverEnded) return true;
    const TNanos age = BootNow() - FExchangeEnd;
    return age >= std::chrono::seconds(FPaceSeconds) - std::chrono::milliseconds(PollSlackMs);
}

bool TServerClock::OutageOver() const {
    return FEverUsable && FExchangesWithoutReply >= OutageLimitExchanges &&
           BootNow() - FArrivalBoot >= std::chrono::seconds(OutageLimitSeconds);
}

std::optional<TUtcInstant> TServerClock::ServerTimeNow() const {
    if (!FLastUsable) return std::nullopt;
    return FServerAtArrival + (BootNow() - FArrivalBoot);
}

std::optional<TDateTime> TServerClock::ServerTimeUtc() const {
    const std::optional<TUtcInstant> now = ServerTimeNow();
    if (!now) return std::nullopt;
    return DateTimeOf(*now);
}

std::optional<TNanos> TServerClock::Offset() const {
    if (!FLastUsable) return std::nullopt;
    return FOffset;
}

}  // namespace kelvaron
