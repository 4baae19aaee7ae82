// What an SNTP exchange takes from outside: name resolution, a UDP socket and
// two clocks. The system's are the real ones; tests give their own, so that
// lost datagrams, late resolvers, suspends and zone changes can be played
// without sockets or waiting.
//
// Nothing here waits: a look-up answers through a callback (later, from the
// event loop), and datagrams are handed to a receiver as they arrive.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "sntp/ntp_packet.h"
#include "sntp/scheduler.h"
#include "sntp/time_types.h"

namespace kelvaron {

// A host name that cannot be resolved, or a socket that cannot be opened,
// bound or written; the message carries the system's own text.
class ESntpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TDatagram {
    QByteArray Bytes;
    QHostAddress Sender;
    quint16 SenderPort = 0;
    // When the system can tell: the UTC wall clock at which the datagram
    // reached the computer, before the program was woken up to read it.
    std::optional<TUtcInstant> ArrivalUtc;
};

// The answer of a look-up: the addresses in the resolver's order (RFC 6724
// destination address selection), or the reason there are none.
struct TLookUpResult {
    QList<QHostAddress> Addresses;
    QString Error;  // empty when the look-up answered
};
using TLookUpDone = std::function<void(const TLookUpResult&)>;

// Starts looking up `host`; `done` is called once with the answer, or never
// when the resolver does not answer. The caller bounds its own wait.
using TLookUp = std::function<void(const QString& host, TLookUpDone done)>;

class TSntpTransport {
public:
    virtual ~TSntpTransport() = default;

    // Opens a UDP socket for IPv4 or IPv6 on a port the system chooses,
    // closing any open one first. Raises ESntpError.
    virtual void Open(bool ipv6) = 0;
    virtual void Close() = 0;
    // The protocol of the open socket, or none.
    virtual std::optional<bool> OpenIpv6() const = 0;

    // Sends one datagram from the open socket. Raises ESntpError with the
    // system's reason.
    virtual void Send(const QByteArray& datagram, const QHostAddress& to, quint16 port) = 0;

    // Every datagram that arrives at the open socket goes to `receiver`, from
    // the event loop.
    virtual void SetReceiver(std::function<void(const TDatagram&)> receiver) = 0;

    // For a caller without an event loop: waits up to `timeoutMs` for
    // datagrams and hands those that came to the receiver. The system's
    // socket only; others return at once.
    virtual void WaitForDatagrams(int timeoutMs) { (void)timeoutMs; }
};

// The clocks, the look-up, the transport and the scheduler of the exchanges,
// in one place.
struct TSntpEnvironment {
    // The UTC wall clock: T1 and T4 are read on it.
    std::function<TUtcInstant()> UtcNow;
    // A clock that keeps counting while the computer sleeps: the exchange's
    // deadlines, the pace of the exchanges and the server's time carried
    // forward run on it.
    std::function<TBootInstant()> BootNow;
    TLookUp LookUp;
    std::function<std::unique_ptr<TSntpTransport>()> NewTransport;
    // Timers on BootNow's clock; none: Qt timers (MakeQtScheduler), made by
    // whoever needs them.
    std::shared_ptr<TScheduler> Scheduler;

    // The system's clocks, resolver (AsyncSystemLookUp) and UDP socket.
    static TSntpEnvironment System();
};

// A UDP socket of Qt Network, read through its readyRead signal. With
// `arrivalStamps` (and where the system offers them) each datagram carries
// the kernel's stamp of its arrival; an environment whose UTC clock is not
// the system's must go without.
std::unique_ptr<TSntpTransport> MakeUdpTransport(bool arrivalStamps = true);

// The system's resolver (getaddrinfo) in a thread of its own, its answer
// delivered to the calling thread's event loop. At most one look-up per name
// is in flight: a look-up of a name whose earlier one has not answered yet
// waits for that one's answer, so a resolver that never answers costs one
// thread per name, not one per exchange.
void AsyncSystemLookUp(const QString& host, TLookUpDone done);
// Look-ups of the system's resolver in flight now.
int SystemLookUpsInFlight();

// A blocking look-up (getaddrinfo) with a deadline, for callers without an
// event loop: the answer within `timeoutMs`, or ESntpError. A look-up that
// does not answer in time goes on in a thread of its own until the system
// gives up on it; its answer is then dropped.
QList<QHostAddress> SystemResolve(const QString& host, int timeoutMs);

// SystemResolve's deadline around any blocking look-up, so that it can be
// tested with one that answers late or never. `lookUp` runs in a thread of
// its own and must not touch anything that the program's end destroys.
using TBlockingLookUp = std::function<QList<QHostAddress>(const std::string& host)>;
QList<QHostAddress> ResolveWithin(const QString& host, int timeoutMs, TBlockingLookUp lookUp);

// The usable addresses of a look-up in its order: IPv4 and IPv6 ones, others
// (and null ones) left out.
QList<QHostAddress> ServerAddresses(const QList<QHostAddress>& addresses);
// The first of them, or a null address.
QHostAddress ChooseServerAddress(const QList<QHostAddress>& addresses);

}  // namespace kelvaron
