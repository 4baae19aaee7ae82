#include "sntp/exchange.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvaron {

namespace {

constexpr int MaxRequests = 3;
// Beyond ReceiveTimeout, the time the last request gets to be answered.
constexpr TNanos LastRequestGrace = std::chrono::milliseconds(1000);
// The longest a datagram can plausibly have waited between its kernel stamp
// and its reading; a larger gap means the wall clock was stepped meanwhile.
constexpr TNanos MaxReadLatency = std::chrono::milliseconds(1000);

// A fresh value from the system's cryptographic generator. An off-path
// sender cannot guess it, so a datagram echoing it in its originate field
// answers this request. Zero is excluded: a server that echoes nothing
// would match it.
std::uint64_t NewCookie() {
    std::uint64_t cookie = 0;
    while (cookie == 0) cookie = QRandomGenerator::system()->generate64();
    return cookie;
}

class TPlainSntp final : public TExchangeProtocol {
public:
    TRequest NewRequest() override {
        const std::uint64_t cookie = NewCookie();
        const TNtpPacket packet = BuildNtpRequest(cookie);
        return {QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size())),
                cookie};
    }
    TDatagramOutcome Examine(const QByteArray& datagram, const TRequest& request, bool fromServer) override {
        return ExamineDatagram(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                               static_cast<std::size_t>(datagram.size()), request.Cookie, fromServer);
    }
};

QString Cannot(const QString& what, const QString& host, const QString& reason) {
    return QStringLiteral("Cannot %1 \"%2\": %3").arg(what, host, reason);
}

}  // namespace

double TSntpExchange::OffsetSeconds() const {
    return (NtpSecondsBetween(Receive, Originate) + NtpSecondsBetween(Transmit, Destination)) * 0.5;
}

double TSntpExchange::DelaySeconds() const {
    return NtpSecondsBetween(Destination, Originate) - NtpSecondsBetween(Transmit, Receive);
}

TNanos TSntpExchange::Offset() const {
    return TNanos(std::llround(OffsetSeconds() * 1e9));
}

std::shared_ptr<TExchangeProtocol> MakePlainSntp() { return std::make_shared<TPlainSntp>(); }

TExchangeRun::TExchangeRun(const TSntpEnvironment& environment, TScheduler& scheduler, TSntpTransport& transport,
                           std::shared_ptr<TExchangeProtocol> protocol, TExchangeSettings settings, TDone done,
                           TAddressesFound addressesFound)
    : FEnvironment(environment),
      FScheduler(scheduler),
      FTransport(transport),
      FProtocol(std::move(protocol)),
      FSettings(std::move(settings)),
      FDone(std::move(done)),
      FAddressesFound(std::move(addressesFound)) {}

TExchangeRun::~TExchangeRun() {
    *FAlive = false;
    for (const TScheduler::TTaskId id : FTasks) FScheduler.Cancel(id);
    FTransport.SetReceiver(nullptr);
}

TBootInstant TExchangeRun::ResolveDeadline() const {
    TBootInstant at = FStart + std::chrono::milliseconds(FSettings.ReceiveTimeoutMs);
    if (FSettings.Deadline) at = std::min(at, *FSettings.Deadline);
    return at;
}

void TExchangeRun::Start() {
    FStart = FScheduler.Now();
    FDeadline = FStart + std::chrono::milliseconds(FSettings.ReceiveTimeoutMs) + LastRequestGrace;
    if (FSettings.Deadline) FDeadline = std::min(FDeadline, *FSettings.Deadline);
    FExchange.Port = FSettings.Port;
    FExchange.Outcome = TSntpOutcome::NoReply;

    QHostAddress numeric;
    if (numeric.setAddress(FSettings.Host)) {
        BeginSending({numeric});
        return;
    }
    if (!FSettings.KnownAddresses.isEmpty()) {
        // The last good addresses now; a look-up refreshes them for the next
        // exchange (the resolver keeps at most one in flight per name).
        BeginSending(FSettings.KnownAddresses);
        if (FEnvironment.LookUp && FAddressesFound) {
            const std::weak_ptr<bool> alive = FAlive;
            const TAddressesFound found = FAddressesFound;
            FEnvironment.LookUp(FSettings.Host, [alive, found](const TLookUpResult& result) {
                const QList<QHostAddress> addresses = ServerAddresses(result.Addresses);
                if (!alive.expired() && result.Error.isEmpty() && !addresses.isEmpty()) found(addresses);
            });
        }
        return;
    }
    FResolving = true;
    const std::weak_ptr<bool> alive = FAlive;
    FEnvironment.LookUp(FSettings.Host, [this, alive](const TLookUpResult& result) {
        if (alive.expired()) return;
        LookUpAnswered(result);
    });
    // A resolver may have answered from inside LookUp.
    if (!FResolving) return;
    const int timeoutMs = FSettings.ReceiveTimeoutMs;
    FTasks.push_back(FScheduler.CallAt(ResolveDeadline(), [this, timeoutMs] {
        if (!FResolving || FFinished) return;
        FResolving = false;
        Finish(Cannot(QStringLiteral("resolve"), FSettings.Host,
                      QStringLiteral("no answer within %1 ms").arg(timeoutMs)));
    }));
}

void TExchangeRun::LookUpAnswered(const TLookUpResult& result) {
    if (!FResolving || FFinished) return;
    FResolving = false;
    if (!result.Error.isEmpty()) {
        Finish(result.Error);
        return;
    }
    const QList<QHostAddress> addresses = ServerAddresses(result.Addresses);
    if (addresses.isEmpty()) {
        Finish(Cannot(QStringLiteral("resolve"), FSettings.Host, QStringLiteral("no IPv4 or IPv6 address")));
        return;
    }
    if (FAddressesFound) FAddressesFound(addresses);
    BeginSending(addresses);
}

void TExchangeRun::BeginSending(const QList<QHostAddress>& addresses) {
    FAddresses = addresses;
    FAddressIndex = 0;
    FExchange.Address = FAddresses.first();
    FTransport.SetReceiver([this](const TDatagram& datagram) { Received(datagram); });
    FTasks.push_back(FScheduler.CallAt(FDeadline, [this] { DeadlinePassed(); }));
    SendRequest();
}

void TExchangeRun::SendRequest() {
    if (FFinished) return;
    if (FScheduler.Now() >= FDeadline) return;
    while (true) {
        const QHostAddress& to = FAddresses[FAddressIndex];
        FExchange.Address = to;
        try {
            const bool ipv6 = to.protocol() == QAbstractSocket::IPv6Protocol;
            if (FTransport.OpenIpv6() != std::optional<bool>(ipv6)) FTransport.Open(ipv6);
            TExchangeProtocol::TRequest request = FProtocol->NewRequest();
            const TNtpTimestamp sendTime = NtpTimestampFromUnixNanos(UnixNanosOf(FEnvironment.UtcNow()));
            FTransport.Send(request.Bytes, to, FSettings.Port);
            FSent.push_back({std::move(request), sendTime, to});
            FExchange.Requests = static_cast<int>(FSent.size());
            break;
        } catch (const ESntpError& error) {
            const QString message = QString::fromUtf8(error.what());
            if (FSent.empty()) {
                // Nothing was sent yet: the next address of the look-up,
                // within the same deadline.
                if (FAddressIndex + 1 < FAddresses.size()) {
                    ++FAddressIndex;
                    continue;
                }
                Finish(message);
                return;
            }
            // A resend that fails leaves the earlier requests to be answered.
            FSendError = message;
            return;
        }
    }
    if (static_cast<int>(FSent.size()) < MaxRequests) {
        const TNanos resendAfter = std::chrono::milliseconds(FSettings.ReceiveTimeoutMs) / 2;
        FTasks.push_back(FScheduler.CallAfter(resendAfter, [this] { SendRequest(); }));
    }
}

void TExchangeRun::Received(const TDatagram& datagram) {
    if (FFinished) return;
    const TUtcInstant now = FEnvironment.UtcNow();
    const TBootInstant bootNow = FEnvironment.BootNow();
    // The kernel's stamp of the arrival where there is one: T4 without the
    // time the program took to wake up and read the datagram, and the boot
    // clock taken back by the same latency.
    TUtcInstant arrival = datagram.ArrivalUtc.value_or(now);
    TNanos latency = now - arrival;
    if (latency < TNanos(0) || latency > MaxReadLatency) {
        arrival = now;
        latency = TNanos(0);
    }
    for (const TSent& sent : FSent) {
        const bool fromServer = datagram.Sender.isEqual(sent.To) && datagram.SenderPort == FSettings.Port;
        const TDatagramOutcome outcome = FProtocol->Examine(datagram.Bytes, sent.Request, fromServer);
        if (outcome.Verdict == TDatagramVerdict::Short) {
            // Too short to carry the cookie, so it cannot be told from a
            // forgery: noted, but the wait for a full reply goes on.
            FSawShort = true;
            return;
        }
        if (outcome.Verdict != TDatagramVerdict::Reply) continue;
        const TNtpReply& reply = outcome.Reply;
        FExchange.Address = sent.To;
        FExchange.Reply = reply;
        FExchange.Originate = sent.SendTime;
        FExchange.Receive = reply.Receive;
        FExchange.Transmit = reply.Transmit;
        FExchange.DestinationUtc = arrival;
        FExchange.Destination = NtpTimestampFromUnixNanos(UnixNanosOf(arrival));
        FExchange.ArrivalBoot = bootNow - latency;
        FExchange.Rejection = ReplyRejection(reply, FSettings.StratumCheck);
        FExchange.Kiss = KissCodeOf(reply);
        FExchange.Outcome =
            FExchange.Rejection == TReplyRejection::None ? TSntpOutcome::Usable : TSntpOutcome::Rejected;
        Finish({});
        return;
    }
}

void TExchangeRun::DeadlinePassed() {
    if (FFinished) return;
    if (FSawShort) FExchange.Outcome = TSntpOutcome::ShortReply;
    Finish(FSendError.value_or(QString()));
}

void TExchangeRun::Finish(QString error) {
    if (FFinished) return;
    FFinished = true;
    FResolving = false;
    for (const TScheduler::TTaskId id : FTasks) FScheduler.Cancel(id);
    FTasks.clear();
    FTransport.SetReceiver(nullptr);
    TExchangeEnd end{FExchange, std::move(error)};
    // From a task of its own: the caller may drop the run and its socket,
    // which must not happen inside the socket's own signal.
    const std::weak_ptr<bool> alive = FAlive;
    FTasks.push_back(FScheduler.CallAt(FScheduler.Now(), [this, alive, end = std::move(end)] {
        if (alive.expired()) return;
        FTasks.clear();
        const TDone done = FDone;
        done(end);
    }));
}

}  // namespace kelvaron
