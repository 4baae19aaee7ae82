#include "fake_network.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kelvaron::test {

namespace {

class TFakeTransport final : public TSntpTransport {
public:
    explicit TFakeTransport(std::shared_ptr<TFakeNetwork> network) : FNetwork(std::move(network)) {}

    QList<QHostAddress> Resolve(const QString& host, int timeoutMs) override {
        return FNetwork->Resolve(host, timeoutMs);
    }
    void Open(bool ipv6) override {
        FOpen = ipv6;
        FSocket = FNetwork->NewSocket();
    }
    void Close() override { FOpen.reset(); }
    std::optional<bool> OpenIpv6() const override { return FOpen; }
    void Send(const TNtpPacket& packet, const QHostAddress& to, quint16 port) override {
        if (!FOpen) throw ESntpError("Cannot send to " + to.toString().toStdString() + ": no socket is open");
        FNetwork->Send(FSocket, packet, to, port);
    }
    std::optional<TDatagram> Receive(int timeoutMs) override {
        if (!FOpen) return std::nullopt;
        return FNetwork->Receive(FSocket, timeoutMs);
    }

private:
    std::shared_ptr<TFakeNetwork> FNetwork;
    std::optional<bool> FOpen;
    int FSocket = 0;
};

std::uint64_t CookieOf(const TNtpPacket& packet) {
    std::uint64_t cookie = 0;
    for (int i = 0; i < 8; ++i) cookie = (cookie << 8) | packet[40 + static_cast<std::size_t>(i)];
    return cookie;
}

void Put(QByteArray& bytes, int offset, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<char>(value >> (56 - 8 * i));
}

std::uint64_t Packed(TNtpTimestamp stamp) { return (std::uint64_t{stamp.Seconds} << 32) | stamp.Fraction; }

}  // namespace

void TFakeNetwork::AddServer(const QHostAddress& address, quint16 port, TServerScript script) {
    FServers[address.toString()] = TServer{port, std::move(script), 0};
}

void TFakeNetwork::SetServerScript(const QHostAddress& address, TServerScript script) {
    FServers.at(address.toString()).Script = std::move(script);
}

TSntpEnvironment TFakeNetwork::Environment() {
    TSntpEnvironment environment;
    std::weak_ptr<TFakeNetwork> self = weak_from_this();
    environment.UtcNanos = [self] { return self.lock()->UtcNanos; };
    environment.BootNanos = [self] { return self.lock()->BootNanos; };
    environment.NewTransport = [self] { return std::make_unique<TFakeTransport>(self.lock()); };
    return environment;
}

QList<QHostAddress> TFakeNetwork::Resolve(const QString& host, int timeoutMs) {
    ++Resolutions;
    const std::string name = host.toStdString();
    if (Unreachable) throw ESntpError("Cannot resolve \"" + name + "\": Temporary failure in name resolution");
    const auto entry = FNames.find(host);
    if (entry == FNames.end()) throw ESntpError("Cannot resolve \"" + name + "\": Name or service not known");
    const TNameEntry& e = entry->second;
    if (e.DelayMs < 0 || e.DelayMs > timeoutMs) {
        Advance(static_cast<std::int64_t>(timeoutMs) * NanosPerMs);
        throw ESntpError("Cannot resolve \"" + name + "\": no answer within " + std::to_string(timeoutMs) + " ms");
    }
    Advance(e.DelayMs * NanosPerMs);
    if (e.Error) throw ESntpError("Cannot resolve \"" + name + "\": Temporary failure in name resolution");
    return e.Addresses;
}

void TFakeNetwork::Send(int socket, const TNtpPacket& packet, const QHostAddress& to, quint16 port) {
    if (Unreachable) throw ESntpError("Cannot send to " + to.toString().toStdString() + ": Network is unreachable");
    const std::uint64_t cookie = CookieOf(packet);
    Sent.push_back({to, UtcNanos, BootNanos, cookie});
    const auto server = FServers.find(to.toString());
    if (server == FServers.end() || server->second.Port != port) return;  // nobody there
    const TScriptedAnswer answer = server->second.Script(server->second.Requests++);
    if (answer.Lost) return;

    // The server stamps its receive and transmit times halfway along, so that
    // the client's offset is exactly ServerAheadMs and its delay DelayMs.
    const std::int64_t serverNow = UtcNanos + answer.DelayMs * NanosPerMs / 2 + answer.ServerAheadMs * NanosPerMs;
    const TNtpTimestamp stamp = NtpTimestampFromUnixNanos(serverNow);
    QByteArray reply(static_cast<int>(NtpPacketSize), '\0');
    reply[0] = static_cast<char>((3 << 3) | 4);  // leap indicator 0, version 3, server
    reply[1] = static_cast<char>(answer.Stratum);
    Put(reply, 24, answer.ForeignCookie ? ~cookie : cookie);
    Put(reply, 32, Packed(stamp));
    Put(reply, 40, Packed(stamp));
    FPending.push_back({socket, BootNanos + answer.DelayMs * NanosPerMs, TDatagram{reply, to, port}});
}

std::optional<TDatagram> TFakeNetwork::Receive(int socket, int timeoutMs) {
    auto first = FPending.end();
    for (auto it = FPending.begin(); it != FPending.end(); ++it) {
        if (it->Socket == socket && (first == FPending.end() || it->ArrivalBoot < first->ArrivalBoot)) first = it;
    }
    const std::int64_t until = BootNanos + static_cast<std::int64_t>(timeoutMs) * NanosPerMs;
    if (first == FPending.end() || first->ArrivalBoot > until) {
        Advance(until - BootNanos);
        return std::nullopt;
    }
    if (first->ArrivalBoot > BootNanos) Advance(first->ArrivalBoot - BootNanos);
    TDatagram datagram = first->Datagram;
    FPending.erase(first);
    return datagram;
}

}  // namespace kelvaron::test
