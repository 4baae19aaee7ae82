/*
 * Gives SNTP exchanges their system-side pieces: a Qt UDP socket that hands arriving datagrams to
 * one receiver (on Linux with the kernel's arrival stamp), the system environment of clocks,
 * resolver and transport, and two ways of resolving names with getaddrinfo. The asynchronous
 * look-up runs each name in a detached thread, merges concurrent requests for one name in a
 * process-wide registry, and posts the answer to the application object's event loop. The blocking
 * look-up waits on a condition variable up to a deadline and abandons the worker thread when it is
 * late. A transport must be opened before Send; the receiver gets only datagrams read after
 * SetReceiver.
 */
#include "sntp/sntp_transport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
    explicit TUdpTransport(bool arrivalStamps) : FArrivalStamps(arrivalStamps) {}
    // Drain keeps its own copy of this flag, so a receiver that destroys the transport stops the
    // loop before any member is touched again.
    ~TUdpTransport() override { *FAlive = false; }

    void Open(bool ipv6) override {
        // Reopening replaces the socket; port 0 in bind lets the system choose the local port.
        Close();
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
        // Kernel stamps are used only when they were asked for and setsockopt succeeded; otherwise
        // datagrams are read through Qt and ArrivalUtc stays empty.
        FKernelStamps = FArrivalStamps && setsockopt(static_cast<int>(FSocket->socketDescriptor()), SOL_SOCKET,
                                                     SO_TIMESTAMPNS, &on, sizeof on) == 0;
#endif
        // The socket is the context object, so the connection ends with the socket and the lambda
        // never runs on a closed one.
        QObject::connect(FSocket.get(), &QUdpSocket::readyRead, FSocket.get(), [this] { Drain(); });
    }

    void Close() override {
        if (!FSocket) return;
        // Disconnecting first keeps a last readyRead from reaching Drain while the socket is torn
        // down.
        FSocket->disconnect();
        FSocket->close();
        FSocket.reset();
    }

    std::optional<bool> OpenIpv6() const override {
        if (!FSocket) return std::nullopt;
        return FIpv6;
    }

    void Send(const QByteArray& datagram, const QHostAddress& to, quint16 port) override {
        if (!FSocket) throw ESntpError("Cannot send to " + Text(to.toString()) + ": no socket is open");
        // Qt words most failed sends alike ("Unable to send a message"); the
        // system's own reason (an unreachable network, say) is left in errno.
        errno = 0;
        const qint64 sent = FSocket->writeDatagram(datagram, to, port);
        const int sendError = errno;
        // writeDatagram returns -1 on failure; any count other than the whole datagram is treated
        // as a failed send.
        if (sent != static_cast<qint64>(datagram.size())) {
            throw ESntpError("Cannot send to " + Text(to.toString()) + ": " +
                             (sendError != 0 ? std::string(std::strerror(sendError))
                                             : Text(FSocket->errorString())));
        }
    }

    void SetReceiver(std::function<void(const TDatagram&)> receiver) override { FReceiver = std::move(receiver); }

    void WaitForDatagrams(int timeoutMs) override {
        if (!FSocket) {
            // Without a socket there is nothing to read, but the wait still lasts the timeout so a
            // caller's polling loop does not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
            return;
        }
        // Datagrams already queued skip the wait; a negative timeout is treated as 0.
        if (!FSocket->hasPendingDatagrams() && !FSocket->waitForReadyRead(std::max(timeoutMs, 0))) {
            // An error while waiting (a port-unreachable answer, for one) is
            // no datagram; no spinning should it repeat.
            if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 10)));
        }
        Drain();
    }

private:
    // Hands every datagram waiting at the socket to the receiver. The
    // receiver may close the socket or drop the transport meanwhile.
    void Drain() {
        const std::shared_ptr<bool> alive = FAlive;
        // The copied flag is checked before FSocket because the receiver called in the previous
        // round may have destroyed this transport.
        while (*alive && FSocket && FSocket->hasPendingDatagrams()) {
            std::optional<TDatagram> datagram;
#if defined(__linux__)
            // The stamped read and Qt's read share one queue: when recvmsg fails, Qt's read
            // removes the failed entry so the loop cannot see it again forever.
            if (FKernelStamps) {
                datagram = ReceiveStamped();
                if (!datagram) {
                    // A failed read (a port-unreachable error) is taken off
                    // the queue by Qt's own read.
                    FSocket->receiveDatagram();
                    continue;
                }
            }
#endif
            if (!datagram) {
                const QNetworkDatagram received = FSocket->receiveDatagram();
                // An invalid datagram is skipped; the loop goes on as long as the socket reports
                // more waiting.
                if (!received.isValid()) continue;
                datagram = TDatagram{received.data(), received.senderAddress(),
                                     static_cast<quint16>(received.senderPort()), std::nullopt};
            }
            if (FReceiver) {
                // The receiver is copied before it is called, so a receiver that calls SetReceiver
                // does not destroy the function that is running.
                const auto receiver = FReceiver;
                receiver(*datagram);
            }
        }
    }

#if defined(__linux__)
    // One datagram read with its arrival stamp; none when the read fails.
    std::optional<TDatagram> ReceiveStamped() {
        // A datagram longer than 2048 bytes is cut to the buffer, and min keeps the copy within
        // it.
        char bytes[2048];
        sockaddr_storage sender{};
        iovec part{bytes, sizeof bytes};
        // Room for one control message carrying a timespec, aligned as cmsghdr requires.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_DONTWAIT keeps the read from blocking; Drain calls it only when Qt reports a
        // datagram waiting.
        const ssize_t size = recvmsg(static_cast<int>(FSocket->socketDescriptor()), &message, MSG_DONTWAIT);
        if (size < 0) return std::nullopt;
        TDatagram datagram;
        datagram.Bytes = QByteArray(bytes, static_cast<qsizetype>(std::min<std::size_t>(static_cast<std::size_t>(size), sizeof bytes)));
        datagram.Sender = QHostAddress(reinterpret_cast<const sockaddr*>(&sender));
        // The port is read by address family; for any other family SenderPort stays 0.
        if (sender.ss_family == AF_INET) {
            datagram.SenderPort = ntohs(reinterpret_cast<const sockaddr_in*>(&sender)->sin_port);
        } else if (sender.ss_family == AF_INET6) {
            datagram.SenderPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&sender)->sin6_port);
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                // Seconds and nanoseconds are joined into Unix nanoseconds: tv_sec 2, tv_nsec
                // 500000000 gives 2500000000.
                datagram.ArrivalUtc =
                    UtcFromUnixNanos(static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec);
            }
        }
        return datagram;
    }
    bool FKernelStamps = false;
#endif

    bool FArrivalStamps = true;
    std::unique_ptr<QUdpSocket> FSocket;
    bool FIpv6 = false;
    std::function<void(const TDatagram&)> FReceiver;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

#if defined(_WIN32)
std::string LookUpErrorText(int code) {
    char* buffer = nullptr;
    // FormatMessageA allocates the buffer, which LocalFree releases; trailing line breaks and
    // spaces are trimmed, and an empty text becomes "error " plus the code.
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
    // EAI_SYSTEM means the reason is left in errno, not in the return code.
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
        // The static initialiser runs WSAStartup only once per process, whichever thread does the
        // first look-up.
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With SOCK_DGRAM each address comes once, instead of once for every socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) throw ESntpError(CannotResolve(host, LookUpErrorText(code)));
    QList<QHostAddress> addresses;
    // Addresses are kept in the resolver's order; entries without an address are skipped.
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_addr != nullptr) addresses.append(QHostAddress(a->ai_addr));
    }
    freeaddrinfo(found);
    return addresses;
}

}  // namespace

// The Scheduler is left empty, so each user of this environment creates Qt timers itself.
TSntpEnvironment TSntpEnvironment::System() {
    TSntpEnvironment environment;
    environment.UtcNow = [] { return UtcFromUnixNanos(CurrentUtcNanos()); };
    environment.BootNow = [] { return BootFromNanos(BootClockNanos()); };
    environment.LookUp = AsyncSystemLookUp;
    environment.NewTransport = [] { return MakeUdpTransport(); };
    return environment;
}

std::unique_ptr<TSntpTransport> MakeUdpTransport(bool arrivalStamps) {
    return std::make_unique<TUdpTransport>(arrivalStamps);
}

namespace {

// The look-ups in flight, by name. Kept for the whole run (never destroyed),
// since a look-up thread may end after the program's objects are gone.
struct TLookUpsInFlight {
    std::mutex Mutex;
    // Each name that has a look-up in flight, with every callback waiting for its answer.
    std::map<std::string, std::vector<TLookUpDone>> Waiting;
};

TLookUpsInFlight& InFlight() {
    // Allocated and never deleted, so a look-up thread that ends during program exit still finds a
    // live registry.
    static auto* inFlight = new TLookUpsInFlight;
    return *inFlight;
}

}  // namespace

void AsyncSystemLookUp(const QString& host, TLookUpDone done) {
    const std::string name = host.toStdString();
    TLookUpsInFlight& inFlight = InFlight();
    {
        const std::lock_guard<std::mutex> lock(inFlight.Mutex);
        auto it = inFlight.Waiting.find(name);
        // A look-up of this name is already running: the callback joins it and no new thread is
        // started.
        if (it != inFlight.Waiting.end()) {
            it->second.push_back(std::move(done));
            return;
        }
        inFlight.Waiting[name].push_back(std::move(done));
    }
    // QPointer lets a late thread notice that the application object is gone and deliver nothing.
    QPointer<QCoreApplication> application(QCoreApplication::instance());
    const auto deliver = [name, application](const TLookUpResult& result) {
        std::vector<TLookUpDone> waiting;
        {
            TLookUpsInFlight& flight = InFlight();
            const std::lock_guard<std::mutex> lock(flight.Mutex);
            // Under the lock the callbacks are taken and the name is erased: a request made before
            // this gets this answer, and one made after it starts a new look-up.
            waiting = std::move(flight.Waiting[name]);
            flight.Waiting.erase(name);
        }
        if (!application) return;
        // Queued to the application object, so the callbacks run on that object's thread and never
        // on the look-up thread.
        QMetaObject::invokeMethod(
            application.data(),
            [waiting = std::move(waiting), result] {
                for (const TLookUpDone& d : waiting) d(result);
            },
            Qt::QueuedConnection);
    };
    try {
        std::thread([name, deliver] {
            TLookUpResult result;
            try {
                result.Addresses = SystemLookUp(name);
            } catch (const std::exception& error) {
                result.Error = QString::fromStdString(error.what());
            }
            deliver(result);
        }).detach();
    } catch (const std::system_error& error) {
        // When no thread can be started, the failure is still delivered through the queued call,
        // so done never runs before AsyncSystemLookUp returns.
        deliver(TLookUpResult{{}, QString::fromStdString(CannotResolve(name, error.what()))});
    }
}

int SystemLookUpsInFlight() {
    TLookUpsInFlight& inFlight = InFlight();
    const std::lock_guard<std::mutex> lock(inFlight.Mutex);
    // The number of distinct names with a look-up pending, not the number of callbacks waiting.
    return static_cast<int>(inFlight.Waiting.size());
}

QList<QHostAddress> ResolveWithin(const QString& host, int timeoutMs, TBlockingLookUp lookUp) {
    struct TState {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        QList<QHostAddress> Addresses;
        std::exception_ptr Error;
    };
    // The state is shared with the worker, so a worker that is abandoned after the deadline can
    // still write its result safely.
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
    // The predicate covers spurious wake-ups and an answer that arrived before the wait began; a
    // negative timeout waits 0 ms.
    const bool answered = state->Done.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                               [&state] { return state->Finished; });
    lock.unlock();
    if (!answered) {
        // Detaching lets this std::thread be destroyed without terminating the program; the late
        // answer goes into state, which its shared_ptr keeps alive.
        worker.detach();
        throw ESntpError(CannotResolve(name, "no answer within " + std::to_string(timeoutMs) + " ms"));
    }
    // Answered: the thread is ending. Joined, so that it is gone (with the C
    // library's resolver state it frees as it ends) before a program that
    // returns now reaches its exit.
    worker.join();
    // An exception thrown by lookUp is raised again here, on the caller's thread.
    if (state->Error) std::rethrow_exception(state->Error);
    return state->Addresses;
}

QList<QHostAddress> SystemResolve(const QString& host, int timeoutMs) {
    return ResolveWithin(host, timeoutMs, SystemLookUp);
}

QList<QHostAddress> ServerAddresses(const QList<QHostAddress>& addresses) {
    QList<QHostAddress> usable;
    for (const QHostAddress& a : addresses) {
        const auto protocol = a.protocol();
        // Only IPv4 and IPv6 addresses are kept; a null address reports neither protocol and is
        // dropped.
        if (protocol == QAbstractSocket::IPv4Protocol || protocol == QAbstractSocket::IPv6Protocol) usable.append(a);
    }
    return usable;
}

QHostAddress ChooseServerAddress(const QList<QHostAddress>& addresses) {
    const QList<QHostAddress> usable = ServerAddresses(addresses);
    // A null QHostAddress when no address is usable, for example when the list is empty.
    return usable.isEmpty() ? QHostAddress() : usable.first();
}

}  // namespace kelvaron
