// TIdSNTP: one SNTP exchange (RFC 4330) with a server over UDP, the clock
// offset and round-trip delay worked out from it, and setting the local clock
// from the result. All times handed in and out are local-time TDateTime
// values; UTC appears only inside the NTP timestamps on the wire.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "base/datetime.h"
#include "platform/platform.h"
#include "sntp/ntp_packet.h"

class QUdpSocket;

namespace kelvaron {

// A host name that cannot be resolved, or a socket that cannot be opened,
// bound or written; the message carries the system's own text.
class ESntpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TSntpOutcome {
    NotRun,      // no exchange yet
    NoReply,     // nothing acceptable arrived within ReceiveTimeout
    ShortReply,  // only a datagram shorter than 48 bytes came from the server
    Rejected,    // a reply arrived but failed the validity test
    Usable,
};

// What the last exchange saw, beyond the six time fields.
struct TSntpExchange {
    TSntpOutcome Outcome = TSntpOutcome::NotRun;
    QHostAddress Address;  // the address the request went to
    quint16 Port = 0;
    TNtpReply Reply;       // for Rejected and Usable
    TReplyRejection Rejection = TReplyRejection::None;
};

class TIdSNTP : public QObject {
public:
    // The owner (typically the window) releases the client on its own
    // destruction if the user did not release it first.
    explicit TIdSNTP(QObject* owner = nullptr);
    ~TIdSNTP() override;
    TIdSNTP(const TIdSNTP&) = delete;
    TIdSNTP& operator=(const TIdSNTP&) = delete;

    QString Host() const { return FHost; }
    void setHost(const QString& value) { FHost = value; }
    quint16 Port() const { return FPort; }
    void setPort(quint16 value) { FPort = value; }
    // Longest wait for the reply, in milliseconds.
    int ReceiveTimeout() const { return FReceiveTimeout; }
    void setReceiveTimeout(int value) { FReceiveTimeout = value < 0 ? 0 : value; }
    // When true, replies with stratum 0 or above 15 are rejected.
    bool StratumCheck() const { return FStratumCheck; }
    void setStratumCheck(bool value) { FStratumCheck = value; }
    // True while the UDP socket is open. Setting it true opens an IPv4 socket
    // on a port the system chooses; setting it false closes the socket.
    bool Active() const;
    void setActive(bool value);

    // T4: local time at which the reply arrived.
    TDateTime DestinationTime() const { return FDestinationTime; }
    // ((T2 - T1) + (T3 - T4)) / 2, in days; positive when the local clock is
    // behind the server.
    TDateTime ClockOffset() const { return FClockOffset; }
    // T1: local time at which the request was sent, cut to whole milliseconds.
    TDateTime OriginateTime() const { return FOriginateTime; }
    // T2: the reply's receive timestamp as local time.
    TDateTime ReceiveTime() const { return FReceiveTime; }
    // (T4 - T1) - (T3 - T2), in days.
    TDateTime RoundTripTime() const { return FRoundTripTime; }
    // T3: the reply's transmit timestamp as local time.
    TDateTime TransmitTime() const { return FTransmitTime; }

    // One exchange with Host:Port. Returns the server's time (TransmitTime)
    // when the reply is usable, else 0.0. The six time fields take the
    // values of any reply that arrived, also a rejected one, and keep their
    // earlier values otherwise. Raises ESntpError when the host cannot be
    // resolved or the socket fails.
    TDateTime ServerDateTime();

    // ServerDateTime, then sets the local clock through the installed clock
    // setter to OriginateTime + ClockOffset + RoundTripTime. False, with the
    // clock untouched, when there was no usable reply; false as well when the
    // setter refuses (LastClockResult tells why).
    bool SynchronizeClock();
    const TSetClockResult& LastClockResult() const { return FLastClockResult; }

    // The validity test: leap indicator 3, a zero receive or transmit
    // timestamp, or (with StratumCheck) stratum 0 or above 15.
    bool IsReplyRejected(const TNtpReply& reply) const;

    const TSntpExchange& LastExchange() const { return FLastExchange; }

private:
    void OpenSocket(bool ipv6);

    QString FHost;
    quint16 FPort = 123;
    int FReceiveTimeout = 2000;
    bool FStratumCheck = true;
    std::unique_ptr<QUdpSocket> FSocket;
    bool FSocketIsIpv6 = false;

    TDateTime FDestinationTime = 0.0;
    TDateTime FClockOffset = 0.0;
    TDateTime FOriginateTime = 0.0;
    TDateTime FReceiveTime = 0.0;
    TDateTime FRoundTripTime = 0.0;
    TDateTime FTransmitTime = 0.0;

    TSntpExchange FLastExchange;
    TSetClockResult FLastClockResult;
};

// A local time as an NTP timestamp (seconds and fraction in host order).
TNtpTimestamp EncodeNtpTimestamp(TDateTime local);
// An NTP timestamp as local time, cut to whole milliseconds.
TDateTime DecodeNtpTimestamp(std::uint32_t seconds, std::uint32_t fraction);

// Shift by the local zone's offset in force now (LocalTimeOffsetMinutes),
// not the one in force at `t`.
TDateTime LocalToUtc(TDateTime t);
TDateTime UtcToLocal(TDateTime t);

// The address a host's resolution is reached at: its first IPv4 address,
// or its first IPv6 address when it has no IPv4 one; a null address when
// the list holds neither.
QHostAddress ChooseServerAddress(const QList<QHostAddress>& addresses);

}  // namespace kelvaron
