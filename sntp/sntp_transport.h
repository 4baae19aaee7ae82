// What an SNTP exchange takes from outside: name resolution, a UDP socket and
// two clocks. The system's are the real ones; tests give their own, so that
// lost datagrams, late resolvers, suspends and zone changes can be played
// without sockets or waiting.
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
};

class TSntpTransport {
public:
    virtual ~TSntpTransport() = default;

    // The addresses `host` names, looked up within `timeoutMs`. Raises
    // ESntpError when the name cannot be resolved, or not in that time.
    virtual QList<QHostAddress> Resolve(const QString& host, int timeoutMs) = 0;

    // Opens a UDP socket for IPv4 or IPv6 on a port the system chooses,
    // closing any open one first. Raises ESntpError.
    virtual void Open(bool ipv6) = 0;
    virtual void Close() = 0;
    // The protocol of the open socket, or none.
    virtual std::optional<bool> OpenIpv6() const = 0;

    // Sends one datagram from the open socket. Raises ESntpError with the
    // system's reason.
    virtual void Send(const TNtpPacket& packet, const QHostAddress& to, quint16 port) = 0;

    // The next datagram that arrives at the open socket within `timeoutMs`,
    // or none once that time has passed.
    virtual std::optional<TDatagram> Receive(int timeoutMs) = 0;
};

// The clocks and the transport of the exchanges, in one place.
struct TSntpEnvironment {
    // The UTC wall clock, nanoseconds since 1970: T1 and T4 are read on it.
    std::function<std::int64_t()> UtcNanos;
    // Nanoseconds on a clock that keeps counting while the computer sleeps:
    // the exchange's deadlines, the pace of the exchanges and the server's
    // time carried forward run on it.
    std::function<std::int64_t()> BootNanos;
    std::function<std::unique_ptr<TSntpTransport>()> NewTransport;

    // The system's clocks and a UDP socket with the system's resolver.
    static TSntpEnvironment System();
};

// The addresses of a name, or the resolver's reason why none. Raises
// ESntpError.
using TResolver = std::function<QList<QHostAddress>(const QString& host, int timeoutMs)>;

// A UDP socket of Qt Network behind `resolver`.
std::unique_ptr<TSntpTransport> MakeUdpTransport(TResolver resolver);

// The system's resolver (getaddrinfo), waited on for at most `timeoutMs`:
// a resolver that does not answer in time is an error of the exchange, not a
// frozen window. The look-up goes on in a thread of its own until the system
// gives up on it; its answer is then dropped.
QList<QHostAddress> SystemResolve(const QString& host, int timeoutMs);

// SystemResolve's deadline around any blocking look-up, so that it can be
// tested with one that answers late or never. `lookUp` runs in a thread of
// its own and must not touch anything that the program's end destroys.
using TBlockingLookUp = std::function<QList<QHostAddress>(const std::string& host)>;
QList<QHostAddress> ResolveWithin(const QString& host, int timeoutMs, TBlockingLookUp lookUp);

// The address a host's resolution is reached at: its first IPv4 address,
// or its first IPv6 address when it has no IPv4 one; a null address when
// the list holds neither.
QHostAddress ChooseServerAddress(const QList<QHostAddress>& addresses);

}  // namespace kelvaron
