// TIdSNTP: one SNTP exchange (RFC 4330) with a server over UDP, the clock
// offset and round-trip delay worked out from it, and setting the computer's
// clock from the result. Its calls wait for the exchange's end on the calling
// thread: for the command line and tests. The window never uses them; the
// server clock runs the same exchange (sntp/exchange.h) without waiting. The six time fields are local-time TDateTime values
// cut to whole milliseconds; the exchange itself keeps the four timestamps in
// UTC at full precision (LastExchange), and the clock is set in UTC.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "base/datetime.h"
#include "platform/platform.h"
#include "sntp/exchange.h"
#include "sntp/ntp_packet.h"
#include "sntp/sntp_transport.h"

namespace kelvaron {

class TIdSNTP : public QObject {
public:
    // The owner (typically the window) releases the client on its own
    // destruction if the user did not release it first. The system's clocks
    // and UDP socket, or those of `environment` (whose look-up must answer
    // from inside the call, and whose scheduler is not used).
    explicit TIdSNTP(QObject* owner = nullptr);
    explicit TIdSNTP(TSntpEnvironment environment, QObject* owner = nullptr);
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
    // on a port the system chooses (an IPv6 one follows for a server that has
    // only an IPv6 address); setting it false closes the socket.
    bool Active() const;
    void setActive(bool value);

    // T4: local time at which the reply arrived.
    TDateTime DestinationTime() const { return FDestinationTime; }
    // ((T2 - T1) + (T3 - T4)) / 2, in days; positive when the local clock is
    // behind the server.
    TDateTime ClockOffset() const { return FClockOffset; }
    // T1: local time at which the answered request was sent, cut to whole
    // milliseconds.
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
    // resolved within ReceiveTimeout or the socket fails.
    //
    // A lost request or reply does not fail the exchange: while no reply has
    // come, a new request with a fresh cookie follows after half of
    // ReceiveTimeout, up to three in all, and a reply to any of them counts,
    // with the send time of the request it answers as T1. The whole exchange
    // takes at most ReceiveTimeout + 1 s.
    TDateTime ServerDateTime();

    // ServerDateTime, then sets the computer's clock through the installed
    // clock setter to OriginateTime + ClockOffset + RoundTripTime, in UTC.
    // False, with the clock untouched, when there was no usable reply; false
    // as well when the setter refuses (LastClockResult tells why).
    bool SynchronizeClock();
    const TSetClockResult& LastClockResult() const { return FLastClockResult; }

    // The validity test: leap indicator 3, a zero receive or transmit
    // timestamp, or (with StratumCheck) stratum 0 or above 15.
    bool IsReplyRejected(const TNtpReply& reply) const;

    const TSntpExchange& LastExchange() const { return FLastExchange; }

    // The reply's times in UTC, cut to whole milliseconds as the six fields
    // are: the originate time the clock is set from.
    TDateTime OriginateTimeUtc() const { return FOriginateUtc; }
    TDateTime TransmitTimeUtc() const { return FTransmitUtc; }

private:
    void TakeReply(const TSntpExchange& exchange);

    TSntpEnvironment FEnvironment;
    QString FHost;
    quint16 FPort = 123;
    int FReceiveTimeout = 2000;
    bool FStratumCheck = true;
    std::unique_ptr<TSntpTransport> FTransport;
    TDateTime FOriginateUtc = 0.0;
    TDateTime FTransmitUtc = 0.0;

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

}  // namespace kelvaron
