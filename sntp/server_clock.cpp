#include "sntp/server_clock.h"

#include <exception>
#include <utility>

namespace kelvaron {

namespace {

constexpr std::int64_t NanosPerMs = 1000000;
constexpr std::int64_t NanosPerSecond = 1000000000;

QString Message(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

TServerClock::TServerClock(TServerClockSettings settings, TSntpEnvironment environment)
    : FSettings(std::move(settings)), FEnvironment(std::move(environment)) {}

std::unique_ptr<TIdSNTP> TServerClock::NewClient() const {
    auto client = std::make_unique<TIdSNTP>(FEnvironment);
    client->setPort(FSettings.Port);
    client->setReceiveTimeout(FSettings.ReceiveTimeoutMs);
    client->setStratumCheck(FSettings.StratumCheck);
    return client;
}

const TExchangeReport& TServerClock::ExchangeNow() {
    FEverExchanged = true;
    TExchangeReport report;
    report.Host = FSettings.Host;
    const std::unique_ptr<TIdSNTP> client = NewClient();
    const auto resultOf = [&client] {
        return client->LastExchange().Outcome == TSntpOutcome::Usable ? TExchangeResult::Usable
                                                                       : TExchangeResult::NoUsableReply;
    };
    try {
        client->setHost(FSettings.Host);
        client->setActive(true);
        client->ServerDateTime();
        report.Result = resultOf();
    } catch (const std::exception& error) {
        report.HostError = Message(error);
        report.Error = report.HostError;
        report.Result = TExchangeResult::Failed;
    }
    // Only an error leads to the fallback address, never a missing reply.
    // Errors while switching to it are not the exchange's: they are raised.
    if (report.Result == TExchangeResult::Failed && !FSettings.FallbackAddress.isEmpty()) {
        client->setActive(false);
        client->setHost(FSettings.FallbackAddress);
        client->setActive(true);
        report.Host = FSettings.FallbackAddress;
        report.Fallback = true;
        try {
            client->ServerDateTime();
            report.Result = resultOf();
            report.Error.clear();
        } catch (const std::exception& error) {
            report.Error = Message(error);
        }
    }
    report.Exchange = client->LastExchange();
    client->setActive(false);
    FExchangeEndBoot = FEnvironment.BootNanos();

    if (report.Result == TExchangeResult::Usable) {
        FEverUsable = true;
        FLastUsable = true;
        FReplyServerUtc = client->TransmitTimeUtc();
        FReplyBoot = report.Exchange.ArrivalBootNanos;
        FExchangesWithoutReply = 0;
    } else {
        FLastUsable = false;
        ++FExchangesWithoutReply;
    }
    FReport = std::move(report);
    return FReport;
}

bool TServerClock::ExchangeDue() const {
    if (!FEverExchanged) return true;
    const std::int64_t age = FEnvironment.BootNanos() - FExchangeEndBoot;
    return age >= FSettings.PollSeconds * NanosPerSecond - PollSlackMs * NanosPerMs;
}

bool TServerClock::OutageOver() const {
    return FEverUsable && FExchangesWithoutReply >= OutageLimitExchanges &&
           FEnvironment.BootNanos() - FReplyBoot >= OutageLimitSeconds * NanosPerSecond;
}

TServerClockVerdict TServerClock::Query(bool force) {
    FExchanged = false;
    if (force || ExchangeDue()) {
        ExchangeNow();
        FExchanged = true;
        switch (FReport.Result) {
            case TExchangeResult::Usable:
                return TServerClockVerdict::ServerTime;
            case TExchangeResult::NoUsableReply:
                if (force || !FEverUsable || OutageOver()) return TServerClockVerdict::ServerNotFound;
                return TServerClockVerdict::NoServerTime;
            case TExchangeResult::Failed:
                return TServerClockVerdict::NoServerTime;
        }
    }
    return FLastUsable ? TServerClockVerdict::ServerTime : TServerClockVerdict::NoServerTime;
}

std::optional<TDateTime> TServerClock::ServerTimeUtc() const {
    if (!FLastUsable) return std::nullopt;
    const std::int64_t elapsed = FEnvironment.BootNanos() - FReplyBoot;
    return FReplyServerUtc + static_cast<double>(elapsed) / static_cast<double>(NanosPerMs) / MSecsPerDay;
}

TDateTime TServerClock::UtcNow() const {
    const std::int64_t nanos = FEnvironment.UtcNanos();
    std::int64_t ms = nanos / NanosPerMs;
    if (ms * NanosPerMs > nanos) --ms;  // cut towards the past, also before 1970
    return UnixEpochDateTime + static_cast<double>(ms) / MSecsPerDay;
}

std::optional<TSetClockResult> TServerClock::SetClockToServerTime() const {
    const std::optional<TDateTime> server = ServerTimeUtc();
    if (!server) return std::nullopt;
    return SetSystemClockUtc(*server);
}

bool TServerClock::SynchronizeClockWith(const QString& host) const {
    const std::unique_ptr<TIdSNTP> client = NewClient();
    client->setHost(host);
    client->setActive(true);
    const bool set = client->SynchronizeClock();
    client->setActive(false);
    return set;
}

}  // namespace kelvaron
