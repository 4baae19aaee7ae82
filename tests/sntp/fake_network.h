// A network, a resolver, two clocks and a scheduler played by the test, for
// exchanges without sockets or waiting: time is virtual and moves only when
// the test runs the scheduler's tasks (the exchange's timers, replies
// arriving, look-ups answering) or moves it itself. Servers answer as a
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
#include "sntp/scheduler.h"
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
    const char* Kiss = nullptr;     // a kiss-o'-death ("RATE", "DENY"): stratum 0 with this code
    std::uint8_t Version = 3;
};

// Turns a server's 48-byte reply into what reaches the client (an
// authenticated server adds its extension fields here, a forger alters
// them), given the request as it arrived.
using TReplyDress = std::function<QByteArray(const QByteArray& request, const QByteArray& reply)>;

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

class TFakeNetwork : public std::enable_shared_from_this<TFakeNetwork>, public TScheduler {
public:
    // The clocks: UTC (nanoseconds since 1970) and boot time move together
    // when the code waits; the test may move either alone (a suspend moves
    // both, a change of the wall clock only UTC).
    std::int64_t UtcNanos = 0;
    std::int64_t BootNanos = 1000 * NanosPerSecond;

    // Moves both clocks without running anything (a suspend); what fell
    // due meanwhile runs at the next Run.
    void Advance(std::int64_t nanos) {
        UtcNanos += nanos;
        BootNanos += nanos;
    }

    // Runs the tasks due within the next `nanos`, each at its time, and ends
    // with the clocks that much further.
    void RunFor(std::int64_t nanos);
    // Runs tasks in the order they fall due until `done` holds or none is
    // left; false when none was left first.
    bool RunUntil(const std::function<bool()>& done);
    int TasksWaiting() const { return FQueue.Empty() ? 0 : 1; }

    // The scheduler on the virtual boot clock.
    TBootInstant Now() const override { return BootFromNanos(BootNanos); }
    TTaskId CallAt(TBootInstant when, std::function<void()> task) override {
        return FQueue.CallAt(when, std::move(task));
    }
    void Cancel(TTaskId id) override { FQueue.Cancel(id); }

    void AddServer(const QHostAddress& address, quint16 port, TServerScript script);
    void SetServerScript(const QHostAddress& address, TServerScript script);
    // Every reply of the server at `address` made up by `dress`.
    void SetServerDress(const QHostAddress& address, TReplyDress dress) { FDresses[address.toString()] = std::move(dress); }
    void AddName(const QString& host, TNameEntry entry) { FNames[host] = std::move(entry); }

    // The network is gone: names cannot be resolved, and sending fails.
    bool Unreachable = false;
    // Addresses without a route: sending to them fails.
    std::vector<QHostAddress> NoRoute;

    std::vector<TSentRequest> Sent;
    int Resolutions = 0;

    // Clocks, look-up, transport and scheduler bound to this network.
    TSntpEnvironment Environment();

    // For the transport: `socket` names the socket a datagram leaves from and
    // is answered to (a socket opened anew has a new name, and replies to the
    // old one never reach it).
    void LookUp(const QString& host, TLookUpDone done);
    int NewSocket() { return ++FSockets; }
    void CloseSocket(int socket) { FReceivers.erase(socket); }
    void SetReceiver(int socket, std::function<void(const TDatagram&)> receiver);
    void Send(int socket, const QByteArray& datagram, const QHostAddress& to, quint16 port);
    // A datagram arriving now at every open socket (a second sender on the
    // path).
    void DeliverToAll(const TDatagram& datagram) {
        const auto receivers = FReceivers;
        for (const auto& [socket, receiver] : receivers) receiver(datagram);
    }

private:
    struct TServer {
        quint16 Port = 123;
        TServerScript Script;
        int Requests = 0;
    };
    int FSockets = 0;
    std::map<QString, TServer> FServers;  // by address text
    std::map<QString, TNameEntry> FNames;
    std::map<QString, TReplyDress> FDresses;  // by address text
    std::map<int, std::function<void(const TDatagram&)>> FReceivers;
    TTaskQueue FQueue{[this] { return BootFromNanos(BootNanos); }};
};

}  // namespace kelvaron::test
