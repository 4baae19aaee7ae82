/*
 * Makes up the fake network's traffic. A transport adapter maps a client's socket to a numbered
 * socket on the shared TFakeNetwork. Look-ups are answered from the name table through the task
 * queue after their delay. When a request is sent, the server's script decides the reply, which is
 * built at once and handed to the socket's current receiver after the reply delay. RunFor and
 * RunUntil take tasks from the queue in due order, moving both clocks to each task's time before
 * running it.
 */
#include "fake_network.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kelvaron::test {

namespace {

// FOpen holds the open socket's family (true for IPv6), or nothing when closed. Each Open takes a
// fresh socket number, so replies still on their way to the old socket are dropped.
class TFakeTransport final : public TSntpTransport {
public:
    explicit TFakeTransport(std::shared_ptr<TFakeNetwork> network) : FNetwork(std::move(network)) {}
    ~TFakeTransport() override { Close(); }

    void Open(bool ipv6) override {
        Close();
        FOpen = ipv6;
        FSocket = FNetwork->NewSocket();
        // A receiver set before Open is carried over to the new socket.
        if (FReceiver) FNetwork->SetReceiver(FSocket, FReceiver);
    }
    void Close() override {
        // Closing removes the socket's receiver, so replies already scheduled for it find no one
        // when they arrive.
        if (FOpen) FNetwork->CloseSocket(FSocket);
        FOpen.reset();
    }
    std::optional<bool> OpenIpv6() const override { return FOpen; }
    void Send(const QByteArray& datagram, const QHostAddress& to, quint16 port) override {
        if (!FOpen) throw ESntpError("Cannot send to " + to.toString().toStdString() + ": no socket is open");
        FNetwork->Send(FSocket, datagram, to, port);
    }
    void SetReceiver(std::function<void(const TDatagram&)> receiver) override {
        FReceiver = std::move(receiver);
        if (FOpen) FNetwork->SetReceiver(FSocket, FReceiver);
    }

private:
    std::shared_ptr<TFakeNetwork> FNetwork;
    std::optional<bool> FOpen;
    int FSocket = 0;
    std::function<void(const TDatagram&)> FReceiver;
};

// Reads the 8 bytes at offset 40, the NTP transmit timestamp, as a big-endian number. The datagram
// needs at least 48 bytes.
std::uint64_t CookieOf(const QByteArray& datagram) {
    std::uint64_t cookie = 0;
    for (int i = 0; i < 8; ++i) cookie = (cookie << 8) | static_cast<std::uint8_t>(datagram[40 + i]);
    return cookie;
}

// Writes value big-endian. For example, 0x0102030405060708 becomes the bytes 01 02 03 04 05 06 07
// 08 at offset.
void Put(QByteArray& bytes, int offset, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<char>(value >> (56 - 8 * i));
}

// Seconds go in the high 32 bits and the fraction in the low 32 bits, as in an NTP timestamp.
std::uint64_t Packed(TNtpTimestamp stamp) { return (std::uint64_t{stamp.Seconds} << 32) | stamp.Fraction; }

}  // namespace

void TFakeNetwork::AddServer(const QHostAddress& address, quint16 port, TServerScript script) {
    // Adding a server again at the same address replaces it and restarts its request count at 0.
    FServers[address.toString()] = TServer{port, std::move(script), 0};
}

void TFakeNetwork::SetServerScript(const QHostAddress& address, TServerScript script) {
    // at throws std::out_of_range when no server was added at that address.
    FServers.at(address.toString()).Script = std::move(script);
}

// Tasks that fall due within the window run in order, including tasks scheduled by them, and
// overdue tasks run without moving the clocks back. For example, from BootNanos 1000 s with nanos
// 120 s, a task due at 1010 s runs after a 10 s advance, and the clocks then end at 1120 s.
void TFakeNetwork::RunFor(std::int64_t nanos) {
    const std::int64_t until = BootNanos + nanos;
    while (!FQueue.Empty() && NanosOf(FQueue.NextDue()) <= until) {
        const std::int64_t due = NanosOf(FQueue.NextDue());
        if (due > BootNanos) Advance(due - BootNanos);
        FQueue.RunOneDue();
    }
    if (until > BootNanos) Advance(until - BootNanos);
}

// Checks done before each task, so a condition already true runs nothing. An empty queue while
// done is still false returns false.
bool TFakeNetwork::RunUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (FQueue.Empty()) return false;
        const std::int64_t due = NanosOf(FQueue.NextDue());
        if (due > BootNanos) Advance(due - BootNanos);
        FQueue.RunOneDue();
    }
    return true;
}

TSntpEnvironment TFakeNetwork::Environment() {
    TSntpEnvironment environment;
    std::weak_ptr<TFakeNetwork> self = weak_from_this();
    environment.UtcNow = [self] { return UtcFromUnixNanos(self.lock()->UtcNanos); };
    environment.BootNow = [self] { return BootFromNanos(self.lock()->BootNanos); };
    environment.LookUp = [self](const QString& host, TLookUpDone done) { self.lock()->LookUp(host, std::move(done)); };
    environment.NewTransport = [self] { return std::make_unique<TFakeTransport>(self.lock()); };
    // The aliasing constructor shares ownership of the network while pointing at its TScheduler
    // base.
    environment.Scheduler = std::shared_ptr<TScheduler>(shared_from_this(), this);
    return environment;
}

void TFakeNetwork::LookUp(const QString& host, TLookUpDone done) {
    ++Resolutions;
    const std::string name = host.toStdString();
    // Even a zero delay answers through the queue, so done is never called from inside LookUp.
    const auto answer = [this, done](std::int64_t delayMs, TLookUpResult result) {
        CallAt(BootFromNanos(BootNanos + delayMs * NanosPerMs), [done, result] { done(result); });
    };
    if (Unreachable) {
        answer(0, {{}, QString::fromStdString("Cannot resolve \"" + name + "\": Temporary failure in name resolution")});
        return;
    }
    const auto entry = FNames.find(host);
    if (entry == FNames.end()) {
        answer(0, {{}, QString::fromStdString("Cannot resolve \"" + name + "\": Name or service not known")});
        return;
    }
    const TNameEntry& e = entry->second;
    // A negative delay drops done, so that look-up never answers.
    if (e.DelayMs < 0) return;  // never answers
    if (e.Error) {
        answer(e.DelayMs,
               {{}, QString::fromStdString("Cannot resolve \"" + name + "\": Temporary failure in name resolution")});
        return;
    }
    answer(e.DelayMs, {e.Addresses, {}});
}

void TFakeNetwork::SetReceiver(int socket, std::function<void(const TDatagram&)> receiver) {
    if (receiver) {
        FReceivers[socket] = std::move(receiver);
    } else {
        FReceivers.erase(socket);
    }
}

void TFakeNetwork::Send(int socket, const QByteArray& datagram, const QHostAddress& to, quint16 port) {
    // An unreachable network or an address without a route throws before anything is recorded.
    // Sent therefore holds only datagrams that actually left.
    if (Unreachable || std::any_of(NoRoute.begin(), NoRoute.end(), [&to](const QHostAddress& a) { return a.isEqual(to); })) {
        throw ESntpError("Cannot send to " + to.toString().toStdString() + ": Network is unreachable");
    }
    const std::uint64_t cookie = CookieOf(datagram);
    // Recorded even when no server listens there.
    Sent.push_back({to, UtcNanos, BootNanos, cookie});
    const auto server = FServers.find(to.toString());
    if (server == FServers.end() || server->second.Port != port) return;  // nobody there
    // Requests counts every request that reached the server, lost ones included, so the script
    // sees the n-th request whatever happened to the earlier ones.
    const TScriptedAnswer answer = server->second.Script(server->second.Requests++);
    if (answer.Lost) return;

    // The server stamps its receive and transmit times halfway along, so that
    // the client's offset is exactly ServerAheadMs and its delay DelayMs.
    const std::int64_t serverNow = UtcNanos + answer.DelayMs * NanosPerMs / 2 + answer.ServerAheadMs * NanosPerMs;
    const TNtpTimestamp stamp = NtpTimestampFromUnixNanos(serverNow);
    QByteArray reply(static_cast<int>(NtpPacketSize), '\0');
    // Version goes in bits 3 to 5 with mode 4 (server) and leap indicator 0.
    reply[0] = static_cast<char>((answer.Version << 3) | 4);  // leap indicator 0, server
    // A kiss sets stratum 0 and copies up to four characters of its code into the reference ID at
    // offset 12.
    reply[1] = static_cast<char>(answer.Kiss != nullptr ? 0 : answer.Stratum);
    if (answer.Kiss != nullptr) {
        for (int i = 0; i < 4 && answer.Kiss[i] != '\0'; ++i) reply[12 + i] = answer.Kiss[i];
    }
    // The request's transmit timestamp is echoed as the originate timestamp. ForeignCookie sends
    // its bitwise complement, which can never match.
    Put(reply, 24, answer.ForeignCookie ? ~cookie : cookie);
    Put(reply, 32, Packed(stamp));
    Put(reply, 40, Packed(stamp));
    // The dress sees the request as sent and the finished reply, and what it returns is what
    // arrives.
    if (const auto dress = FDresses.find(to.toString()); dress != FDresses.end()) reply = dress->second(datagram, reply);
    const TDatagram arriving{reply, to, port, std::nullopt};
    // The receiver is looked up when the reply arrives, not when it was sent. It is copied before
    // the call so that it stays alive even if it closes or replaces its own socket's entry.
    CallAt(BootFromNanos(BootNanos + answer.DelayMs * NanosPerMs), [this, socket, arriving] {
        const auto receiver = FReceivers.find(socket);
        if (receiver == FReceivers.end()) return;
        const auto deliver = receiver->second;
        deliver(arriving);
    });
}

}  // namespace kelvaron::test
