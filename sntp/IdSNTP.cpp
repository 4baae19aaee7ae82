#include "sntp/IdSNTP.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>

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

// The local clock read with the millisecond cut and the arithmetic of a
// decoded timestamp, so that T1 and T4 compare exactly with T2 and T3.
TDateTime LocalClockAsDecoded() {
    const TNtpTimestamp stamp = EncodeNtpTimestamp(CurrentLocalTime());
    return DecodeNtpTimestamp(stamp.Seconds, stamp.Fraction);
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

QHostAddress ChooseServerAddress(const QList<QHostAddress>& addresses) {
    const auto isIpv4 = [](const QHostAddress& a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol;
    };
    const auto isIpv6 = [](const QHostAddress& a) {
        return a.protocol() == QAbstractSocket::IPv6Protocol;
    };
    if (auto it = std::find_if(addresses.begin(), addresses.end(), isIpv4); it != addresses.end()) {
        return *it;
    }
    if (auto it = std::find_if(addresses.begin(), addresses.end(), isIpv6); it != addresses.end()) {
        return *it;
    }
    return {};
}

TIdSNTP::TIdSNTP(QObject* owner) : QObject(owner) {}

TIdSNTP::~TIdSNTP() = default;

bool TIdSNTP::Active() const { return FSocket != nullptr; }

void TIdSNTP::setActive(bool value) {
    if (value == Active()) return;
    if (value) {
        OpenSocket(false);
    } else {
        FSocket.reset();
    }
}

void TIdSNTP::OpenSocket(bool ipv6) {
    auto socket = std::make_unique<QUdpSocket>();
    // Straight to the server: a proxy's delay would count into the round
    // trip the offset is worked out from. Without this, Qt also asks the
    // system's proxy configuration (libproxy, in a thread of its own) at
    // every bind, a millisecond at a program's first exchange.
    socket->setProxy(QNetworkProxy::NoProxy);
    const QHostAddress any(ipv6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4);
    if (!socket->bind(any, 0)) {
        throw ESntpError("Cannot open a UDP socket: " + Text(socket->errorString()));
    }
    FSocket = std::move(socket);
    FSocketIsIpv6 = ipv6;
}

bool TIdSNTP::IsReplyRejected(const TNtpReply& reply) const {
    return ReplyRejection(reply, FStratumCheck) != TReplyRejection::None;
}

TDateTime TIdSNTP::ServerDateTime() {
    TDateTime result = 0.0;
    const std::uint64_t cookie = NewCookie();
    const TNtpPacket request = BuildNtpRequest(cookie);
    // T1 is kept here rather than sent: the wire carries the cookie. It is
    // read before the name is resolved, so resolution counts into the delay.
    const TDateTime sendTime = LocalClockAsDecoded();

    QHostAddress server;
    if (!server.setAddress(FHost)) {
        const QHostInfo info = QHostInfo::fromName(FHost);
        if (info.error() != QHostInfo::NoError) {
            throw ESntpError("Cannot resolve \"" + Text(FHost) + "\": " + Text(info.errorString()));
        }
        server = ChooseServerAddress(info.addresses());
    }
    if (server.isNull()) {
        throw ESntpError("Cannot resolve \"" + Text(FHost) + "\": no IPv4 or IPv6 address");
    }
    const bool ipv6 = server.protocol() == QAbstractSocket::IPv6Protocol;
    if (!FSocket || FSocketIsIpv6 != ipv6) OpenSocket(ipv6);

    FLastExchange = {};
    FLastExchange.Address = server;
    FLastExchange.Port = FPort;
    FLastExchange.Outcome = TSntpOutcome::NoReply;

    // Qt words most failed sends alike ("Unable to send a message"); the
    // system's own reason (an unreachable network, say) is left in errno.
    errno = 0;
    const qint64 sent = FSocket->writeDatagram(reinterpret_cast<const char*>(request.data()),
                                               static_cast<qint64>(request.size()), server, FPort);
    const int sendError = errno;
    if (sent != static_cast<qint64>(request.size())) {
        throw ESntpError("Cannot send to " + Text(server.toString()) + ": " +
                         (sendError != 0 ? std::string(std::strerror(sendError)) : Text(FSocket->errorString())));
    }

    QDeadlineTimer deadline(FReceiveTimeout);
    bool sawShort = false;
    while (true) {
        // The deadline bounds the wait also while foreign datagrams keep coming.
        while (FSocket->hasPendingDatagrams() && !deadline.hasExpired()) {
            const QNetworkDatagram datagram = FSocket->receiveDatagram();
            const TDateTime arrival = LocalClockAsDecoded();
            const QByteArray bytes = datagram.data();
            const bool fromServer = datagram.senderAddress().isEqual(server) &&
                                    datagram.senderPort() == static_cast<int>(FPort);
            const TDatagramOutcome outcome =
                ExamineDatagram(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size()), cookie, fromServer);
            if (outcome.Verdict == TDatagramVerdict::Short) {
                // Too short to carry the cookie, so it cannot be told from a
                // forgery: noted, but the wait for a full reply goes on.
                sawShort = true;
                continue;
            }
            if (outcome.Verdict != TDatagramVerdict::Reply) continue;

            const TNtpReply& reply = outcome.Reply;
            FDestinationTime = arrival;
            FOriginateTime = sendTime;
            FReceiveTime = DecodeNtpTimestamp(reply.Receive.Seconds, reply.Receive.Fraction);
            FTransmitTime = DecodeNtpTimestamp(reply.Transmit.Seconds, reply.Transmit.Fraction);
            FRoundTripTime = (FDestinationTime - FOriginateTime) - (FTransmitTime - FReceiveTime);
            FClockOffset = ((FReceiveTime - FOriginateTime) + (FTransmitTime - FDestinationTime)) * 0.5;
            FLastExchange.Reply = reply;
            FLastExchange.Rejection = ReplyRejection(reply, FStratumCheck);
            if (FLastExchange.Rejection == TReplyRejection::None) {
                FLastExchange.Outcome = TSntpOutcome::Usable;
                result = FTransmitTime;
            } else {
                FLastExchange.Outcome = TSntpOutcome::Rejected;
            }
            return result;
        }
        if (deadline.hasExpired()) break;
        if (!FSocket->waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))) &&
            !deadline.hasExpired()) {
            // An error while waiting (a port-unreachable answer, for one) is
            // no reply: keep waiting, without spinning should it repeat.
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(deadline.remainingTime(), 10)));
        }
    }
    if (sawShort) FLastExchange.Outcome = TSntpOutcome::ShortReply;
    return result;
}

bool TIdSNTP::SynchronizeClock() {
    FLastClockResult = {};
    if (ServerDateTime() == 0.0) {
        FLastClockResult.ErrorText = "No usable reply from the time server";
        return false;
    }
    FLastClockResult = SetLocalClock(FOriginateTime + FClockOffset + FRoundTripTime);
    return FLastClockResult.Ok;
}

}  // namespace kelvaron
