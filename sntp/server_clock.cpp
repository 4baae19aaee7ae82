#include "sntp/server_clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace kelvaron {

namespace {

// What an exchange that ran without an error came to: a refusal or a request
// to slow down when the server kissed, else whether a reply was usable.
TExchangeResult ResultOfReplies(const TSntpExchange& exchange) {
    switch (exchange.Kiss) {
        case TKissCode::Deny:
        case TKissCode::Rstr:
            return TExchangeResult::Refused;
        case TKissCode::Rate:
            return TExchangeResult::SlowDown;
        case TKissCode::None:
            break;
    }
    return exchange.Outcome == TSntpOutcome::Usable ? TExchangeResult::Usable : TExchangeResult::NoUsableReply;
}

// Reported from the event loop, like any other failure of a key exchange.
std::shared_ptr<void> FailKeyExchangeLater(const QString& message, const TNtsKeyExchangeDone& done) {
    auto alive = std::make_shared<bool>(true);
    const std::weak_ptr<bool> weak = alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, done, message] {
            if (!weak.expired()) done({nullptr, message});
        },
        Qt::QueuedConnection);
    return alive;
}

}  // namespace

struct TServerClock::TAttempt {
    std::unique_ptr<TSntpTransport> Transport;
    std::unique_ptr<TExchangeRun> Run;
    // Network Time Security: the key exchange under way, and the protocol
    // of the authenticated requests.
    std::shared_ptr<void> KeyExchange;
    std::shared_ptr<TNtsProtocol> Nts;
};

TNtsKeyExchangeStart SystemNtsKeyExchange() {
    return [](const QString& host, quint16 port, int timeoutMs, TNtsKeyExchangeDone done) -> std::shared_ptr<void> {
        QString why;
        TNtsService* const service = NtsService(&why);
        if (!service) {
            return FailKeyExchangeLater(QStringLiteral("NTS key exchange with %1:%2: %3").arg(host).arg(port).arg(why),
                                        done);
        }
        return service->StartKeyExchange(host, port, timeoutMs, std::move(done));
    };
}

TServerClock::TServerClock(TServerClockSettings settings, TSntpEnvironment environment)
    : FSettings(std::move(settings)), FEnvironment(std::move(environment)) {
    FScheduler = FEnvironment.Scheduler ? FEnvironment.Scheduler : MakeQtScheduler(FEnvironment.BootNow);
    FPaceSeconds = FSettings.PollSeconds;
    FKeyExchangeStart = SystemNtsKeyExchange();
}

TServerClock::~TServerClock() { FAttempt.reset(); }

void TServerClock::setHost(const QString& host) {
    if (host != FSettings.Host) {
        FKnownAddresses.clear();
        FNtsSession.reset();
    }
    FSettings.Host = host;
}

void TServerClock::setNts(bool nts, quint16 kePort) {
    if (nts != FSettings.Nts || kePort != FSettings.NtsKePort) FNtsSession.reset();
    FSettings.Nts = nts;
    FSettings.NtsKePort = kePort;
}

bool TServerClock::StartExchange(bool force) {
    if (FAttempt || FVerdict == TServerClockVerdict::Refused) return false;
    if (!force && !ExchangeDue()) return false;
    FForced = force;
    FDeadline.reset();
    if (FSettings.WholeExchangeMs) {
        FDeadline = BootNow() + std::chrono::milliseconds(*FSettings.WholeExchangeMs);
    } else if (FSettings.Nts) {
        // The key exchange and the requests after it share the wait a plain
        // exchange gives its replies, so that an NTS server is not waited
        // for twice as long.
        FDeadline = BootNow() + std::chrono::milliseconds(FSettings.ReceiveTimeoutMs) + NtsGraceAfterTimeout;
    }
    FPending = {};
    FPending.Host = FSettings.Host;
    if (FSettings.Nts) {
        // An IPv6 address in brackets, as the key exchange's messages write it.
        const QString host = FSettings.Host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(FSettings.Host)
                                                                         : FSettings.Host;
        FPending.KeServer = QStringLiteral("%1:%2").arg(host).arg(FSettings.NtsKePort);
        if (!FNtsSession || FNtsSession->NeedsKeyExchange()) {
            StartKeyExchange();
        } else {
            StartNtsAttempt();
        }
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

void TServerClock::StartKeyExchange() {
    // The key exchange gets what is left of the whole exchange's time; the
    // NTP requests after it share the same deadline.
    int timeoutMs = FSettings.ReceiveTimeoutMs;
    if (FDeadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*FDeadline - BootNow()).count();
        timeoutMs = static_cast<int>(std::max<std::int64_t>(left, 1));
    }
    FNtsSession.reset();
    ++FKeyExchanges;
    FPending.KeyExchanged = true;
    auto attempt = std::make_unique<TAttempt>();
    TAttempt* const raw = attempt.get();
    FAttempt = std::move(attempt);
    const TNtsKeyExchangeStart start = FKeyExchangeStart;
    raw->KeyExchange = start(FSettings.Host, FSettings.NtsKePort, timeoutMs,
                             [this, raw](const TNtsKeyExchangeResult& result) {
                                 if (FAttempt.get() != raw) return;
                                 KeyExchangeEnded(result);
                             });
}

void TServerClock::KeyExchangeEnded(const TNtsKeyExchangeResult& result) {
    // The key exchange goes when this call is over: it may be its own signal.
    const std::shared_ptr<void> keyExchange = FAttempt->KeyExchange;
    FAttempt.reset();
    if (!result.Session) {
        FPending.Result = TExchangeResult::Failed;
        FPending.HostError = result.Error;
        FPending.Error = result.Error;
        Conclude(std::move(FPending));
        return;
    }
    FNtsSession = result.Session;
    if (FDeadline && BootNow() >= *FDeadline) {
        FPending.Result = TExchangeResult::NoUsableReply;
        FPending.Exchange.Outcome = TSntpOutcome::NoReply;
        FPending.NtsProblem = QStringLiteral("no time was left for the NTP requests after the key exchange");
        Conclude(std::move(FPending));
        return;
    }
    StartNtsAttempt();
}

void TServerClock::StartNtsAttempt() {
    QString why;
    TNtsService* const service = NtsService(&why);
    if (!service) {
        // A session from a key exchange that did not come from the NTS code
        // (a test's own), with the code not at hand.
        FPending.Result = TExchangeResult::Failed;
        FPending.Error = why;
        Conclude(std::move(FPending));
        return;
    }
    auto attempt = std::make_unique<TAttempt>();
    attempt->Transport = FEnvironment.NewTransport();
    attempt->Nts = service->NewExchangeProtocol(FNtsSession);
    TExchangeSettings settings;
    settings.Host = QString::fromStdString(FNtsSession->NtpServer());
    settings.Port = FSettings.NtsNtpPortSet ? FSettings.Port : FNtsSession->NtpPort();
    settings.ReceiveTimeoutMs = FSettings.ReceiveTimeoutMs;
    settings.StratumCheck = FSettings.StratumCheck;
    settings.Deadline = FDeadline;
    FPending.NtpServer = settings.Host;
    FPending.NtpPort = settings.Port;
    if (settings.Host != FNtsKnownHost) {
        FNtsKnownHost = settings.Host;
        FNtsKnownAddresses.clear();
    }
    settings.KnownAddresses = FNtsKnownAddresses;
    const QString host = settings.Host;
    attempt->Run = std::make_unique<TExchangeRun>(
        FEnvironment, *FScheduler, *attempt->Transport, attempt->Nts, settings,
        [this](const TExchangeEnd& end) { NtsAttemptEnded(end); },
        [this, host](const QList<QHostAddress>& addresses) {
            if (host == FNtsKnownHost) FNtsKnownAddresses = addresses;
        });
    FAttempt = std::move(attempt);
    FAttempt->Run->Start();
}

void TServerClock::NtsAttemptEnded(const TExchangeEnd& end) {
    const std::unique_ptr<TAttempt> done = std::move(FAttempt);
    TExchangeReport& report = FPending;
    report.Exchange = end.Exchange;
    if (end.Failed()) {
        // No fallback address and no plain SNTP for an NTS server.
        report.HostError = end.Error;
        report.Error = end.Error;
        report.Result = TExchangeResult::Failed;
    } else if (done->Nts->SawNak()) {
        // The server has forgotten its keys: the session has no cookie left,
        // so the next exchange starts with a key exchange.
        report.Result = TExchangeResult::NoUsableReply;
        report.NtsProblem = done->Nts->LastProblem();
        // Unauthenticated: nothing of it is reported as if it were a reply.
        TSntpExchange cleared;
        cleared.Outcome = TSntpOutcome::NoReply;
        cleared.Address = end.Exchange.Address;
        cleared.Port = end.Exchange.Port;
        cleared.Requests = end.Exchange.Requests;
        report.Exchange = cleared;
    } else {
        // Only authentic replies reach the exchange as replies, kisses
        // included.
        report.Result = ResultOfReplies(end.Exchange);
        report.Authenticated = report.Result == TExchangeResult::Usable;
        if (report.Authenticated) FNtsKnownAddresses = {end.Exchange.Address};
        if (report.Result == TExchangeResult::NoUsableReply) report.NtsProblem = done->Nts->LastProblem();
    }
    Conclude(std::move(report));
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
        report.Result = ResultOfReplies(end.Exchange);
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
            FLastAuthenticated = report.Authenticated;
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
