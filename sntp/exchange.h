// One SNTP exchange without waiting: the look-up, the requests (a lost one is
// sent again), the reply matched to a request, and the deadline, all driven
// by the scheduler and the transport's receiver. Its end is reported through
// a callback, from the event loop.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sntp/ntp_packet.h"
#include "sntp/scheduler.h"
#include "sntp/sntp_transport.h"
#include "sntp/time_types.h"

namespace kelvaron {

enum class TSntpOutcome {
    NotRun,      // no exchange yet
    NoReply,     // nothing acceptable arrived within ReceiveTimeout
    ShortReply,  // only a datagram shorter than 48 bytes came from the server
    Rejected,    // a reply arrived but failed the validity test
    Usable,
};

// What an exchange saw.
struct TSntpExchange {
    TSntpOutcome Outcome = TSntpOutcome::NotRun;
    QHostAddress Address;  // the address the (last) requests went to
    quint16 Port = 0;
    int Requests = 0;      // requests sent: a lost one is sent again
    TNtpReply Reply;       // for Rejected and Usable
    TReplyRejection Rejection = TReplyRejection::None;
    TKissCode Kiss = TKissCode::None;

    // For Rejected and Usable, at full precision: T1, the send time of the
    // request the reply answers; T2 and T3 from the reply; T4, its arrival
    // (the kernel's stamp where there is one). ArrivalBoot is T4 on the boot
    // clock.
    TNtpTimestamp Originate;
    TNtpTimestamp Receive;
    TNtpTimestamp Transmit;
    TNtpTimestamp Destination;
    TUtcInstant DestinationUtc{};
    TBootInstant ArrivalBoot{};

    // ((T2 - T1) + (T3 - T4)) / 2 and (T4 - T1) - (T3 - T2) in seconds, from
    // the full 64-bit timestamps.
    double OffsetSeconds() const;
    double DelaySeconds() const;
    // The offset in nanoseconds.
    TNanos Offset() const;
    // The server's time at T4: T4 + offset (NTP's estimate, which takes half
    // the round trip into account).
    TUtcInstant ServerTimeAtArrival() const { return DestinationUtc + Offset(); }
};

// Building the request and checking the reply: plain SNTP here; an
// authenticated protocol (extension fields after the 48 bytes) plugs in at
// the same place.
class TExchangeProtocol {
public:
    struct TRequest {
        QByteArray Bytes;
        // What the reply must echo in its originate field.
        std::uint64_t Cookie = 0;
    };
    virtual ~TExchangeProtocol() = default;
    virtual TRequest NewRequest() = 0;
    // Judges a datagram against one request. `fromServer`: it came from the
    // address and port the request went to.
    virtual TDatagramOutcome Examine(const QByteArray& datagram, const TRequest& request, bool fromServer) = 0;
};

// Plain SNTP (RFC 4330): a 48-byte request whose transmit field carries a
// fresh random cookie.
std::shared_ptr<TExchangeProtocol> MakePlainSntp();

struct TExchangeSettings {
    QString Host;
    quint16 Port = 123;
    // The look-up waits at most this long; requests leave at 0, half of it
    // and all of it while no reply came, and the last gets a second more.
    int ReceiveTimeoutMs = 2000;
    bool StratumCheck = true;
    // When set, the whole exchange, look-up included, ends by then.
    std::optional<TBootInstant> Deadline;
    // Addresses known for Host (the last that answered): used at once
    // while a look-up refreshes them.
    QList<QHostAddress> KnownAddresses;
};

// How an exchange ended: an error (a name that cannot be resolved, a socket
// that fails), else what it saw.
struct TExchangeEnd {
    TSntpExchange Exchange;
    QString Error;
    bool Failed() const { return !Error.isEmpty(); }
};

class TExchangeRun {
public:
    using TDone = std::function<void(const TExchangeEnd&)>;
    using TAddressesFound = std::function<void(const QList<QHostAddress>&)>;

    // `transport` and `scheduler` must outlive the run. `done` is called
    // once, from a task of the scheduler (never from inside Start or the
    // transport's receiver), unless the run is destroyed first.
    TExchangeRun(const TSntpEnvironment& environment, TScheduler& scheduler, TSntpTransport& transport,
                 std::shared_ptr<TExchangeProtocol> protocol, TExchangeSettings settings, TDone done,
                 TAddressesFound addressesFound = {});
    ~TExchangeRun();
    TExchangeRun(const TExchangeRun&) = delete;
    TExchangeRun& operator=(const TExchangeRun&) = delete;

    void Start();
    bool Finished() const { return FFinished; }

private:
    struct TSent {
        TExchangeProtocol::TRequest Request;
        TNtpTimestamp SendTime;
        QHostAddress To;
    };
    void LookUpAnswered(const TLookUpResult& result);
    void BeginSending(const QList<QHostAddress>& addresses);
    void SendRequest();
    void Received(const TDatagram& datagram);
    void DeadlinePassed();
    void Finish(QString error);
    TBootInstant ResolveDeadline() const;

    const TSntpEnvironment& FEnvironment;
    TScheduler& FScheduler;
    TSntpTransport& FTransport;
    std::shared_ptr<TExchangeProtocol> FProtocol;
    TExchangeSettings FSettings;
    TDone FDone;
    TAddressesFound FAddressesFound;

    TBootInstant FStart{};
    TBootInstant FDeadline{};
    QList<QHostAddress> FAddresses;
    int FAddressIndex = 0;
    std::vector<TSent> FSent;
    std::optional<QString> FSendError;
    bool FSawShort = false;
    bool FResolving = false;
    bool FFinished = false;
    TSntpExchange FExchange;
    std::vector<TScheduler::TTaskId> FTasks;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace kelvaron
