#include "sntp/sntp_transport.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#endif

#include "platform/platform.h"

namespace kelvaron {

namespace {

std::string Text(const QString& s) { return s.toStdString(); }

std::string CannotResolve(const std::string& host, const std::string& reason) {
    return "Cannot resolve \"" + host + "\": " + reason;
}

class TUdpTransport final : public TSntpTransport {
public:
    TUdpTransport(TResolver resolver, bool arrivalStamps)
        : FArrivalStamps(arrivalStamps), FResolver(std::move(resolver)) {}

    QList<QHostAddress> Resolve(const QString& host, int timeoutMs) override {
        return FResolver(host, timeoutMs);
    }

    void Open(bool ipv6) override {
        FSocket.reset();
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
        FIpv6 = ipv6;
#if defined(__linux__)
        // The kernel stamps each datagram with the wall clock as it arrives:
        // T4 without the time the program takes to wake up and read it.
        const int on = 1;
        FKernelStamps = FArrivalStamps && setsockopt(static_cast<int>(FSocket->socketDescriptor()), SOL_SOCKET, SO_TIMESTAMPNS, &on,
                                   sizeof on) == 0;
#endif
    }

    void Close() override { FSocket.reset(); }

    std::optional<bool> OpenIpv6() const override {
        if (!FSocket) return std::nullopt;
        return FIpv6;
    }

    void Send(const TNtpPacket& packet, const QHostAddress& to, quint16 port) override {
        if (!FSocket) throw ESntpError("Cannot send to " + Text(to.toString()) + ": no socket is open");
        // Qt words most failed sends alike ("Unable to send a message"); the
        // system's own reason (an unreachable network, say) is left in errno.
        errno = 0;
        const qint64 sent = FSocket->writeDatagram(reinterpret_cast<const char*>(packet.data()),
                                                   static_cast<qint64>(packet.size()), to, port);
        const int sendError = errno;
        if (sent != static_cast<qint64>(packet.size())) {
            throw ESntpError("Cannot send to " + Text(to.toString()) + ": " +
                             (sendError != 0 ? std::string(std::strerror(sendError))
                                             : Text(FSocket->errorString())));
        }
    }

    std::optional<TDatagram> Receive(int timeoutMs) override {
        if (!FSocket) return std::nullopt;
        const QDeadlineTimer deadline(std::max(timeoutMs, 0));
        while (true) {
            while (FSocket->hasPendingDatagrams()) {
#if defined(__linux__)
                if (FKernelStamps) {
                    if (std::optional<TDatagram> stamped = ReceiveStamped()) return stamped;
                    continue;
                }
#endif
                const QNetworkDatagram datagram = FSocket->receiveDatagram();
                if (!datagram.isValid()) continue;
                return TDatagram{datagram.data(), datagram.senderAddress(),
                                 static_cast<quint16>(datagram.senderPort()), std::nullopt};
            }
            if (deadline.hasExpired()) return std::nullopt;
            if (!FSocket->waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))) &&
                !deadline.hasExpired()) {
                // An error while waiting (a port-unreachable answer, for one)
                // is no datagram: keep waiting, without spinning should it
                // repeat.
                QThread::msleep(static_cast<unsigned long>(std::min<qint64>(deadline.remainingTime(), 10)));
            }
        }
    }

private:
#if defined(__linux__)
    // One datagram read with its arrival stamp; none when the read fails (a
    // port-unreachable error, for one, is reported this way).
    std::optional<TDatagram> ReceiveStamped() {
        char bytes[2048];
        sockaddr_storage sender{};
        iovec part{bytes, sizeof bytes};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t size = recvmsg(static_cast<int>(FSocket->socketDescriptor()), &message, MSG_DONTWAIT);
        if (size < 0) return std::nullopt;
        TDatagram datagram;
        datagram.Bytes = QByteArray(bytes, static_cast<qsizetype>(std::min<std::size_t>(static_cast<std::size_t>(size), sizeof bytes)));
        datagram.Sender = QHostAddress(reinterpret_cast<const sockaddr*>(&sender));
        if (sender.ss_family == AF_INET) {
            datagram.SenderPort = ntohs(reinterpret_cast<const sockaddr_in*>(&sender)->sin_port);
        } else if (sender.ss_family == AF_INET6) {
            datagram.SenderPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&sender)->sin6_port);
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                datagram.ArrivalUtcNanos = static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
            }
        }
        return datagram;
    }
    bool FKernelStamps = false;
#endif

    bool FArrivalStamps = true;
    TResolver FResolver;
    std::unique_ptr<QUdpSocket> FSocket;
    bool FIpv6 = false;
};

#if defined(_WIN32)
std::string LookUpErrorText(int code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length != 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}
#else
std::string LookUpErrorText(int code) {
    if (code == EAI_SYSTEM) return std::strerror(errno);
    return gai_strerror(code);
}
#endif

// getaddrinfo alone: it runs in a thread that may outlive the program's
// objects, so it touches nothing of Qt's but plain values.
QList<QHostAddress> SystemLookUp(const std::string& host) {
#if defined(_WIN32)
    // Reference-counted; Qt has usually started Winsock already.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) throw ESntpError(CannotResolve(host, LookUpErrorText(code)));
    QList<QHostAddress> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_addr != nullptr) addresses.append(QHostAddress(a->ai_addr));
    }
    freeaddrinfo(found);
    return addresses;
}

}  // namespace

TSntpEnvironment TSntpEnvironment::System() {
    TSntpEnvironment environment;
    environment.UtcNanos = [] { return CurrentUtcNanos(); };
    environment.BootNanos = [] { return BootClockNanos(); };
    environment.NewTransport = [] { return MakeUdpTransport(SystemResolve); };
    return environment;
}

std::unique_ptr<TSntpTransport> MakeUdpTransport(TResolver resolver, bool arrivalStamps) {
    return std::make_unique<TUdpTransport>(std::move(resolver), arrivalStamps);
}

QList<QHostAddress> ResolveWithin(const QString& host, int timeoutMs, TBlockingLookUp lookUp) {
    struct TState {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        QList<QHostAddress> Addresses;
        std::exception_ptr Error;
    };
    auto state = std::make_shared<TState>();
    const std::string name = host.toStdString();
    std::thread worker;
    try {
        worker = std::thread([state, name, lookUp = std::move(lookUp)] {
            QList<QHostAddress> addresses;
            std::exception_ptr error;
            try {
                addresses = lookUp(name);
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(state->Mutex);
            state->Addresses = std::move(addresses);
            state->Error = error;
            state->Finished = true;
            state->Done.notify_all();
        });
    } catch (const std::system_error& error) {
        throw ESntpError(CannotResolve(name, error.what()));
    }
    std::unique_lock<std::mutex> lock(state->Mutex);
    const bool answered = state->Done.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                               [&state] { return state->Finished; });
    lock.unlock();
    if (!answered) {
        worker.detach();
        throw ESntpError(CannotResolve(name, "no answer within " + std::to_string(timeoutMs) + " ms"));
    }
    // Answered: the thread is ending. Joined, so that it is gone (with the C
    // library's resolver state it frees as it ends) before a program that
    // returns now reaches its exit.
    worker.join();
    if (state->Error) std::rethrow_exception(state->Error);
    return state->Addresses;
}

QList<QHostAddress> SystemResolve(const QString& host, int timeoutMs) {
    return ResolveWithin(host, timeoutMs, SystemLookUp);
}

QHostAddress ChooseServerAddress(const QList<QHostAddress>& addresses) {
    const auto isIpv4 = [](const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv4Protocol; };
    const auto isIpv6 = [](const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv6Protocol; };
    if (auto it = std::find_if(addresses.begin(), addresses.end(), isIpv4); it != addresses.end()) return *it;
    if (auto it = std::find_if(addresses.begin(), addresses.end(), isIpv6); it != addresses.end()) return *it;
    return {};
}

}  // namespace kelvaron
