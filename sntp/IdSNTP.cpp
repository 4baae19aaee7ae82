#include "sntp/IdSNTP.h"

#include <QRandomGenerator>
#include <algorithm>
#include <optional>
#include <vector>

namespace kelvaron {

namespace {

// A fresh value from the system's cryptographic generator. An off-path
// sender cannot guess it, so a datagram echoing it in its originate field
// answers this request. Zero is excluded: a server that echoes nothing
// would match it.
std::uint64_t NewCookie() {
    std::uint64_t cookie = 0;
    while (cookie == 0) cookie = QRandomGenerator::system()->generate64();
    return cookie;
}

std::string Text(const QString& s) { return s.toStdString(); }

constexpr std::int64_t NanosPerMs = 1000000;
constexpr int MaxRequests = 3;
// Beyond ReceiveTimeout, the time the last request gets to be answered.
constexpr std::int64_t LastRequestGraceNanos = 1000 * NanosPerMs;

int MsUntil(std::int64_t deadline, std::int64_t now) {
    const std::int64_t nanos = std::max<std::int64_t>(deadline - now, 0);
    // Rounded up, so that a wait never ends before the deadline.
    return static_cast<int>(std::min<std::int64_t>((nanos + NanosPerMs - 1) / NanosPerMs, 1 << 30));
}

}  // namespace

TNtpTimestamp EncodeNtpTimestamp(TDateTime local) { return EncodeNtpTimestampUtc(LocalToUtc(local)); }

TDateTime DecodeNtpTimestamp(std::uint32_t seconds, std::uint32_t fraction) {
    return UtcToLocal(DecodeNtpTimestampUtc({seconds, fraction}));
}

TDateTime LocalToUtc(TDateTime t) {
    return t + static_cast<double>(LocalTimeOffsetMinutes()) / MinsPerDay;
}

TDateTime UtcToLocal(TDateTime t) {
    return t - static_cast<double>(LocalTimeOffsetMinutes()) / MinsPerDay;
}

double TSntpExchange::OffsetSeconds() const {
    return (NtpSecondsBetween(Receive, Originate) + NtpSecondsBetween(Transmit, Destination)) * 0.5;
}

double TSntpExchange::DelaySeconds() const {
    return NtpSecondsBetween(Destination, Originate) - NtpSecondsBetween(Transmit, Receive);
}

TIdSNTP::TIdSNTP(QObject* owner) : TIdSNTP(TSntpEnvironment::System(), owner) {}

TIdSNTP::TIdSNTP(TSntpEnvironment environment, QObject* owner)
    : QObject(owner), FEnvironment(std::move(environment)) {}

TIdSNTP::~TIdSNTP() = default;

bool TIdSNTP::Active() const { return FTransport && FTransport->OpenIpv6().has_value(); }

void TIdSNTP::setActive(bool value) {
    if (value == Active()) return;
    if (value) {
        if (!FTransport) FTransport = FEnvironment.NewTransport();
        FTransport->Open(false);
    } else {
        FTransport->Close();
    }
}

bool TIdSNTP::IsReplyRejected(const TNtpReply& reply) const {
    return ReplyRejection(reply, FStratumCheck) != TReplyRejection::None;
}

QHostAddress TIdSNTP::ServerAddress(std::int64_t resolveTimeoutNanos) {
    QHostAddress server;
    if (server.setAddress(FHost)) return server;
    const int timeoutMs = MsUntil(resolveTimeoutNanos, 0);
    server = ChooseServerAddress(FTransport->Resolve(FHost, timeoutMs));
    if (server.isNull()) {
        throw ESntpError("Cannot resolve \"" + Text(FHost) + "\": no IPv4 or IPv6 address");
    }
    return server;
}

TDateTime TIdSNTP::ServerDateTime() {
    if (!FTransport) FTransport = FEnvironment.NewTransport();
    const std::int64_t start = FEnvironment.BootNanos();
    const std::int64_t timeout = static_cast<std::int64_t>(FReceiveTimeout) * NanosPerMs;
    const std::int64_t deadline = start + timeout + LastRequestGraceNanos;

    // Resolution is bounded by the time-out; T1 is read only when a request
    // leaves, so a slow resolver does not count into the round trip.
    const QHostAddress server = ServerAddress(timeout);
    const bool ipv6 = server.protocol() == QAbstractSocket::IPv6Protocol;
    if (FTransport->OpenIpv6() != std::optional<bool>(ipv6)) FTransport->Open(ipv6);

    FLastExchange = {};
    FLastExchange.Address = server;
    FLastExchange.Port = FPort;
    FLastExchange.Outcome = TSntpOutcome::NoReply;

    struct TSent {
        std::uint64_t Cookie;
        TNtpTimestamp SendTime;
    };
    std::vector<TSent> sent;
    const std::int64_t resendAfter = timeout / 2;
    std::int64_t nextSend = FEnvironment.BootNanos();
    std::optional<ESntpError> sendError;
    bool sawShort = false;
    while (true) {
        std::int64_t now = FEnvironment.BootNanos();
        if (!sendError && static_cast<int>(sent.size()) < MaxRequests && now >= nextSend && now < deadline) {
            const std::uint64_t cookie = NewCookie();
            const TNtpPacket request = BuildNtpRequest(cookie);
            const TNtpTimestamp sendTime = NtpTimestampFromUnixNanos(FEnvironment.UtcNanos());
            try {
                FTransport->Send(request, server, FPort);
                sent.push_back({cookie, sendTime});
                FLastExchange.Requests = static_cast<int>(sent.size());
            } catch (const ESntpError& error) {
                // With nothing sent there is nothing to wait for; a resend
                // that fails leaves the earlier requests to be answered.
                if (sent.empty()) throw;
                sendError = error;
            }
            nextSend = now + resendAfter;
            now = FEnvironment.BootNanos();
        }
        if (now >= deadline) break;
        const bool moreToSend = !sendError && static_cast<int>(sent.size()) < MaxRequests;
        const std::int64_t waitUntil = moreToSend ? std::min(nextSend, deadline) : deadline;
        const std::optional<TDatagram> datagram = FTransport->Receive(MsUntil(waitUntil, now));
        if (!datagram) continue;

        const TNtpTimestamp arrival = NtpTimestampFromUnixNanos(FEnvironment.UtcNanos());
        const std::int64_t arrivalBoot = FEnvironment.BootNanos();
        const bool fromServer = datagram->Sender.isEqual(server) && datagram->SenderPort == FPort;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram->Bytes.constData());
        const auto size = static_cast<std::size_t>(datagram->Bytes.size());
        for (const TSent& request : sent) {
            const TDatagramOutcome outcome = ExamineDatagram(bytes, size, request.Cookie, fromServer);
            if (outcome.Verdict == TDatagramVerdict::Short) {
                // Too short to carry the cookie, so it cannot be told from a
                // forgery: noted, but the wait for a full reply goes on.
                sawShort = true;
                break;
            }
            if (outcome.Verdict != TDatagramVerdict::Reply) continue;
            TakeReply(outcome.Reply, request.SendTime, arrival, arrivalBoot);
            return FLastExchange.Outcome == TSntpOutcome::Usable ? FTransmitTime : 0.0;
        }
    }
    if (sendError) throw *sendError;
    if (sawShort) FLastExchange.Outcome = TSntpOutcome::ShortReply;
    return 0.0;
}

void TIdSNTP::TakeReply(const TNtpReply& reply, TNtpTimestamp originate, TNtpTimestamp destination,
                        std::int64_t arrivalBoot) {
    FLastExchange.Reply = reply;
    FLastExchange.Originate = originate;
    FLastExchange.Receive = reply.Receive;
    FLastExchange.Transmit = reply.Transmit;
    FLastExchange.Destination = destination;
    FLastExchange.ArrivalBootNanos = arrivalBoot;
    FLastExchange.Rejection = ReplyRejection(reply, FStratumCheck);
    FLastExchange.Outcome = FLastExchange.Rejection == TReplyRejection::None ? TSntpOutcome::Usable
                                                                              : TSntpOutcome::Rejected;

    // The fields in UTC, cut to whole milliseconds; the local ones are the
    // same instants shifted by one reading of the zone offset, so that their
    // differences are those of the UTC values.
    FOriginateUtc = DecodeNtpTimestampUtc(originate);
    const TDateTime receiveUtc = DecodeNtpTimestampUtc(reply.Receive);
    FTransmitUtc = DecodeNtpTimestampUtc(reply.Transmit);
    const TDateTime destinationUtc = DecodeNtpTimestampUtc(destination);
    const TDateTime shift = static_cast<double>(LocalTimeOffsetMinutes()) / MinsPerDay;
    FOriginateTime = FOriginateUtc - shift;
    FReceiveTime = receiveUtc - shift;
    FTransmitTime = FTransmitUtc - shift;
    FDestinationTime = destinationUtc - shift;
    FRoundTripTime = (FDestinationTime - FOriginateTime) - (FTransmitTime - FReceiveTime);
    FClockOffset = ((FReceiveTime - FOriginateTime) + (FTransmitTime - FDestinationTime)) * 0.5;
}

bool TIdSNTP::SynchronizeClock() {
    FLastClockResult = {};
    if (ServerDateTime() == 0.0) {
        FLastClockResult.ErrorText = "No usable reply from the time server";
        return false;
    }
    FLastClockResult = SetSystemClockUtc(FOriginateUtc + FClockOffset + FRoundTripTime);
    return FLastClockResult.Ok;
}

}  // namespace kelvaron
