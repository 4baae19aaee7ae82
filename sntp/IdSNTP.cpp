/*
 * Runs one blocking SNTP exchange and sets the clock from it. ServerDateTime gives a private task
 * queue and a copy of the environment, with a look-up that resolves synchronously, to one
 * TExchangeRun. It then alternates between running due timers and waiting on the transport for
 * datagrams, until the exchange ends or the queue is empty. TakeReply turns the exchange's four
 * UTC timestamps into the six fields. SynchronizeClock proceeds only after a usable reply and
 * hands the UTC result to the installed setter.
 */
#include "sntp/IdSNTP.h"

#include <chrono>
#include <algorithm>
#include <optional>
#include <vector>

namespace kelvaron {

TNtpTimestamp EncodeNtpTimestamp(TDateTime local) { return EncodeNtpTimestampUtc(LocalToUtc(local)); }

TDateTime DecodeNtpTimestamp(std::uint32_t seconds, std::uint32_t fraction) {
    return UtcToLocal(DecodeNtpTimestampUtc({seconds, fraction}));
}

TDateTime LocalToUtc(TDateTime t) {
    // The offset is minutes to add to local time to reach UTC: with -60, local 13:00 becomes 12:00
    // UTC.
    return t + static_cast<double>(LocalTimeOffsetMinutes()) / MinsPerDay;
}

TDateTime UtcToLocal(TDateTime t) {
    return t - static_cast<double>(LocalTimeOffsetMinutes()) / MinsPerDay;
}

TIdSNTP::TIdSNTP(QObject* owner) : TIdSNTP(TSntpEnvironment::System(), owner) {}

TIdSNTP::TIdSNTP(TSntpEnvironment environment, QObject* owner)
    : QObject(owner), FEnvironment(std::move(environment)) {}

TIdSNTP::~TIdSNTP() = default;

bool TIdSNTP::Active() const { return FTransport && FTransport->OpenIpv6().has_value(); }

void TIdSNTP::setActive(bool value) {
    if (value == Active()) return;
    if (value) {
        // The transport is made on first use and kept after deactivation, so a later activation
        // reopens the same object.
        if (!FTransport) FTransport = FEnvironment.NewTransport();
        FTransport->Open(false);
    } else {
        FTransport->Close();
    }
}

bool TIdSNTP::IsReplyRejected(const TNtpReply& reply) const {
    return ReplyRejection(reply, FStratumCheck) != TReplyRejection::None;
}

TDateTime TIdSNTP::ServerDateTime() {
    if (!FTransport) FTransport = FEnvironment.NewTransport();
    // The exchange's timers on a queue of this call's own, run here between
    // waits for datagrams: no event loop is needed or entered.
    TTaskQueue queue(FEnvironment.BootNow);
    // A copy, so the look-up replaced below serves only this call and FEnvironment keeps its own.
    TSntpEnvironment environment = FEnvironment;
    const int timeoutMs = FReceiveTimeout;
    // The system's resolver, waited on here within the time-out.
    environment.LookUp = [timeoutMs](const QString& host, const TLookUpDone& done) {
        try {
            done(TLookUpResult{SystemResolve(host, timeoutMs), {}});
        } catch (const ESntpError& error) {
            done(TLookUpResult{{}, QString::fromUtf8(error.what())});
        }
    };
    TExchangeSettings settings;
    settings.Host = FHost;
    settings.Port = FPort;
    settings.ReceiveTimeoutMs = FReceiveTimeout;
    settings.StratumCheck = FStratumCheck;
    std::optional<TExchangeEnd> end;
    {
        // The run lives only in this block; its callback writes `end` by reference, which is read
        // after the run is gone.
        TExchangeRun run(environment, queue, *FTransport, MakePlainSntp(), settings,
                         [&end](const TExchangeEnd& e) { end = e; });
        run.Start();
        while (!end && !queue.Empty()) {
            if (queue.RunOneDue()) continue;
            // Adding 999999 ns rounds the truncating cast up: a timer due in 2.3 ms gives a 3 ms
            // wait, not 2, which would wake early and spin. A past deadline is clamped to 0 below.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                queue.NextDue() - queue.Now() + TNanos(999999));
            FTransport->WaitForDatagrams(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        }
    }
    if (!end) throw ESntpError("The exchange with \"" + FHost.toStdString() + "\" did not end");
    const bool replied =
        end->Exchange.Outcome == TSntpOutcome::Usable || end->Exchange.Outcome == TSntpOutcome::Rejected;
    // A failed exchange throws before any field or LastExchange changes.
    if (end->Failed()) throw ESntpError(end->Error.toStdString());
    if (replied) {
        TakeReply(end->Exchange);
    } else {
        // No reply: the time fields keep the values of the last one.
        FLastExchange = end->Exchange;
    }
    // A rejected reply still updates the fields but yields 0.0.
    return FLastExchange.Outcome == TSntpOutcome::Usable ? FTransmitTime : 0.0;
}

void TIdSNTP::TakeReply(const TSntpExchange& exchange) {
    FLastExchange = exchange;
    // The fields in UTC, cut to whole milliseconds; the local ones are the
    // same instants shifted by one reading of the zone offset, so that their
    // differences are those of the UTC values.
    FOriginateUtc = DecodeNtpTimestampUtc(exchange.Originate);
    const TDateTime receiveUtc = DecodeNtpTimestampUtc(exchange.Receive);
    FTransmitUtc = DecodeNtpTimestampUtc(exchange.Transmit);
    const TDateTime destinationUtc = DecodeNtpTimestampUtc(exchange.Destination);
    // The offset is read once, so every local field is shifted alike.
    const TDateTime shift = static_cast<double>(LocalTimeOffsetMinutes()) / MinsPerDay;
    FOriginateTime = FOriginateUtc - shift;
    FReceiveTime = receiveUtc - shift;
    FTransmitTime = FTransmitUtc - shift;
    FDestinationTime = destinationUtc - shift;
    // With T1=0, T2=5, T3=6 and T4=3 ms, the round trip is (3-0)-(6-5)=2 and the offset is
    // ((5-0)+(6-3))/2=4.
    FRoundTripTime = (FDestinationTime - FOriginateTime) - (FTransmitTime - FReceiveTime);
    FClockOffset = ((FReceiveTime - FOriginateTime) + (FTransmitTime - FDestinationTime)) * 0.5;
}

bool TIdSNTP::SynchronizeClock() {
    FLastClockResult = {};
    if (ServerDateTime() == 0.0) {
        FLastClockResult.ErrorText = "No usable reply from the time server";
        return false;
    }
    // Built from the UTC originate field, so no second reading of the zone offset enters the
    // instant set.
    FLastClockResult = SetSystemClockUtc(FOriginateUtc + FClockOffset + FRoundTripTime);
    return FLastClockResult.Ok;
}

}  // namespace kelvaron
