// A network, a resolver and two clocks played by the test, for exchanges
// without sockets or waiting: time moves only when the code under test waits
// (for a name, for a datagram) or when the test moves it. Servers answer as a
// script says, request by request: lost on the way there, lost on the way
// back, late, with another cookie, or not at all.
#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sntp/ntp_packet.h"
#include "sntp/sntp_transport.h"

namespace kelvaron::test {

inline constexpr std::int64_t NanosPerMs = 1000000;
inline constexpr std::int64_t NanosPerSecond = 1000000000;

// What a server does with one request.
struct TScriptedAnswer {
    bool Lost = false;              // no reply reaches the client
    std::int64_t DelayMs = 10;      // from the request's sending to the reply's arrival
    std::int64_t ServerAheadMs = 0; // the server's clock ahead of the client's wall clock
    std::uint8_t Stratum = 2;
    bool ForeignCookie = false;     // the reply echoes a cookie of no request of the client's
};

// The n-th request (from 0, counted per server) and its answer.
using TServerScript = std::function<TScriptedAnswer(int request)>;

inline TServerScript AlwaysAnswers(std::int64_t serverAheadMs = 0) {
    return [serverAheadMs](int) { return TScriptedAnswer{false, 10, serverAheadMs}; };
}
inline TServerScript NeverAnswers() {
    return [](int) { return TScriptedAnswer{true}; };
}

// A request as the network saw it leave.
struct TSentRequest {
    QHostAddress To;
    std::int64_t UtcNanos = 0;   // the client's wall clock when it left
    std::int64_t BootNanos = 0;
    std::uint64_t Cookie = 0;
};

// A name's entry in the resolver: its addresses, or an error, after a delay;
// a negative delay never answers.
struct TNameEntry {
    QList<QHostAddress> Addresses;
    std::int64_t DelayMs = 0;
    bool Error = false;
};

class TFakeNetwork : public std::enable_shared_from_this<TFakeNetwork> {
public:
    // The clocks: UTC (nanoseconds since 1970) and boot time move together
    // when the code waits; the test may move either alone (a suspend moves
    // both, a change of the wall clock only UTC).
    std::int64_t UtcNanos = 0;
    std::int64_t BootNanos = 1000 * NanosPerSecond;

    void Advance(std::int64_t nanos) {
        UtcNanos += nanos;
        BootNanos += nanos;
    }

    void AddServer(const QHostAddress& address, quint16 port, TServerScript script);
    void SetServerScript(const QHostAddress& address, TServerScript script);
    void AddName(const QString& host, TNameEntry entry) { FNames[host] = std::move(entry); }

    // The network is gone: names cannot be resolved, and sending fails.
    bool Unreachable = false;

    std::vector<TSentRequest> Sent;
    int Resolutions = 0;

    // Clocks and transport bound to this network.
    TSntpEnvironment Environment();

    // For the transport: `socket` names the socket a datagram leaves from and
    // is answered to (a socket opened anew has a new name, and replies to the
    // old one never reach it).
    QList<QHostAddress> Resolve(const QString& host, int timeoutMs);
    int NewSocket() { return ++FSockets; }
    void Send(int socket, const TNtpPacket& packet, const QHostAddress& to, quint16 port);
    std::optional<TDatagram> Receive(int socket, int timeoutMs);

private:
    struct TServer {
        quint16 Port = 123;
        TServerScript Script;
        int Requests = 0;
    };
    struct TPending {
        int Socket = 0;
        std::int64_t ArrivalBoot = 0;
        TDatagram Datagram;
    };
    int FSockets = 0;
    std::map<QString, TServer> FServers;  // by address text
    std::map<QString, TNameEntry> FNames;
    std::vector<TPending> FPending;
};

}  // namespace kelvaron::test
