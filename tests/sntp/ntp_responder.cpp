/*
 * Implements the scripted responder. The constructor binds the listening socket, a second socket
 * on a system-chosen port and, for IPv4, a third on the next loopback address at the listening
 * port, then runs Serve on its own thread. Serve waits for requests until FStop is set. It records
 * each request under FMutex for Requests(), keeps the kernel's arrival stamp in a thread-local,
 * and sends whatever datagrams the script returns. MakeReply reads that thread-local, so the
 * arrival stamp only reaches a reply built by a script running inside Serve; elsewhere the receive
 * time is the moment of building.
 */
#include "ntp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <stdexcept>

namespace kelvaron::test {

namespace {

constexpr std::int64_t SecondsFrom1900To1970 = 2208988800;

// The system clock's stamp of the request being answered (SO_TIMESTAMPNS),
// in nanoseconds since 1970, or 0: a server's receive timestamp, taken as the
// request arrived rather than when the responder's thread got to it.
thread_local std::int64_t RequestArrivalNanos = 0;

// The fraction counts 2^-32 s, so nanoseconds are scaled by 2^32/10^9: 500000000 ns gives
// 0x80000000. The seconds are cut to 32 bits, i.e. era 0.
TNtpTimestamp NtpOfUnixNanos(std::int64_t ns) {
    ns += SecondsFrom1900To1970 * 1000000000;
    return {static_cast<std::uint32_t>(ns / 1000000000),
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(ns % 1000000000) << 32) / 1000000000)};
}

// Binds to the IPv4 loopback address `address4` (host order) on `port`, or
// to ::1; port 0 lets the system choose, and `port` is set to the one bound.
int OpenLoopbackSocket(bool ipv6, std::uint16_t& port, std::uint32_t address4 = INADDR_LOOPBACK) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error("responder: socket() failed");
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(address4);
        a->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    // getsockname after bind reads back the port the system chose when `port` was 0. On either
    // failure the descriptor is closed before throwing.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("responder: cannot bind to loopback");
    }
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

}  // namespace

TNtpResponder::TNtpResponder(TResponderScript script, bool ipv6, std::uint16_t port, std::uint8_t ipv4Host)
    : FScript(std::move(script)), FPort(port) {
    const std::uint32_t address4 = (INADDR_LOOPBACK & 0xFFFFFF00u) | ipv4Host;
    FSocket = OpenLoopbackSocket(ipv6, FPort, address4);
    const int on = 1;
    ::setsockopt(FSocket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    std::uint16_t otherPort = 0;
    FOtherSocket = OpenLoopbackSocket(ipv6, otherPort, address4);
    if (!ipv6) {
        std::uint16_t samePort = FPort;
        FOtherAddressSocket = OpenLoopbackSocket(false, samePort, address4 + 1);
    }
    // The thread starts last, once every socket Serve may send from is open.
    FThread = std::thread([this] { Serve(); });
}

TNtpResponder::~TNtpResponder() {
    // Serve checks FStop after each poll of at most 20 ms, so the join waits for that plus any
    // script still running. The sockets are closed only after the join, so Serve never sends on a
    // closed descriptor.
    FStop = true;
    FThread.join();
    ::close(FSocket);
    ::close(FOtherSocket);
    if (FOtherAddressSocket >= 0) ::close(FOtherAddressSocket);
}

std::vector<TBytes> TNtpResponder::Requests() const {
    // Returns a copy under the lock because Serve appends from its own thread.
    std::lock_guard<std::mutex> lock(FMutex);
    return FRequests;
}

void TNtpResponder::Serve() {
    while (!FStop) {
        pollfd p{FSocket, POLLIN, 0};
        // The short timeout lets the loop see FStop. Timeouts and poll errors both just go round
        // again.
        if (::poll(&p, 1, 20) <= 0) continue;
        TBytes request(2048);
        sockaddr_storage client{};
        iovec part{request.data(), request.size()};
        // Room for one control message holding a timespec, the SO_TIMESTAMPNS stamp.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &client;
        message.msg_namelen = sizeof client;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(FSocket, &message, 0);
        if (n < 0) continue;
        // recvmsg sets msg_namelen to the sender's address size; sendto reuses it so every reply
        // goes back to that sender.
        const socklen_t clientLength = message.msg_namelen;
        request.resize(static_cast<std::size_t>(n));
        // Reset for each request, so a datagram without a stamp cannot inherit the previous one's.
        RequestArrivalNanos = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                RequestArrivalNanos = static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
            }
        }
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FRequests.push_back(request);
        }
        // Loopback delivers in the order sent, also across the two sockets,
        // so the script decides which datagram the client sees first.
        for (const TResponderDatagram& d : FScript(request)) {
            // FromOtherAddress takes precedence over FromOtherPort when both are set.
            const int from = d.FromOtherAddress ? FOtherAddressSocket : d.FromOtherPort ? FOtherSocket : FSocket;
            ::sendto(from, d.Bytes.data(), d.Bytes.size(), 0, reinterpret_cast<sockaddr*>(&client), clientLength);
        }
    }
}

TNtpTimestamp NtpNow(std::int64_t shiftMs, std::int64_t shiftNanos) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t ns = (static_cast<std::int64_t>(now.tv_sec) + SecondsFrom1900To1970) * 1000000000 +
                            now.tv_nsec + shiftMs * 1000000 + shiftNanos;
    // ns is positive here because it counts from 1900, so the division and remainder split it into
    // whole seconds and the nanoseconds of the second.
    const std::int64_t seconds = ns / 1000000000;
    const std::int64_t nsOfSecond = ns % 1000000000;
    return {static_cast<std::uint32_t>(seconds),
            static_cast<std::uint32_t>((static_cast<std::uint64_t>(nsOfSecond) << 32) / 1000000000)};
}

std::int64_t UnixMsOf(TNtpTimestamp stamp) {
    // Truncates to whole milliseconds: a fraction of 0x80000000 gives (2^31·1000) >> 32 = 500.
    const std::int64_t ms = static_cast<std::int64_t>((std::uint64_t{stamp.Fraction} * 1000) >> 32);
    return (static_cast<std::int64_t>(stamp.Seconds) - SecondsFrom1900To1970) * 1000 + ms;
}

void PutTimestamp(TBytes& packet, std::size_t offset, TNtpTimestamp stamp) {
    const std::uint32_t words[2] = {htonl(stamp.Seconds), htonl(stamp.Fraction)};
    std::memcpy(packet.data() + offset, words, sizeof(words));
}

TNtpTimestamp GetTimestamp(const TBytes& packet, std::size_t offset) {
    std::uint32_t words[2];
    std::memcpy(words, packet.data() + offset, sizeof(words));
    return {ntohl(words[0]), ntohl(words[1])};
}

TBytes MakeReply(const TBytes& request, const TReplyFields& fields) {
    // At least NtpPacketSize, so the fixed header writes below stay in range. The final resize
    // then cuts a shorter Size or keeps a longer one's zero tail.
    TBytes reply(std::max(fields.Size, NtpPacketSize), 0);
    // LI in the top two bits, version in the next three, mode in the low three: the defaults 0, 3,
    // 4 give 0x1C.
    reply[0] = static_cast<std::uint8_t>((fields.LeapIndicator << 6) | (fields.Version << 3) | fields.Mode);
    reply[1] = fields.Stratum;
    reply[2] = 6;     // poll
    reply[3] = 0xEC;  // precision, about 2^-20 s
    // Stops at a NUL, so a shorter identifier leaves the remaining bytes zero.
    for (std::size_t i = 0; i < 4 && fields.ReferenceId[i] != '\0'; ++i) {
        reply[12 + i] = static_cast<std::uint8_t>(fields.ReferenceId[i]);
    }
    if (fields.Originate) {
        for (int i = 0; i < 8; ++i) {
            // Big-endian: the most significant byte goes to offset 24.
            reply[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*fields.Originate >> (56 - 8 * i));
        }
    } else if (request.size() >= NtpPacketSize) {
        // Echoes the request's transmit timestamp (bytes 40–47) as the originate field. A request
        // shorter than a full packet leaves it zero.
        std::memcpy(reply.data() + 24, request.data() + 40, 8);
    }
    const TNtpTimestamp now = NtpNow(fields.ShiftMs, fields.ShiftNanos);
    // The shift applies to the arrival stamp too, so receive and transmit show the same server
    // lead.
    const TNtpTimestamp arrival =
        RequestArrivalNanos != 0
            ? NtpOfUnixNanos(RequestArrivalNanos + fields.ShiftMs * 1000000 + fields.ShiftNanos)
            : now;
    // The reference timestamp is simply the shifted time of building.
    PutTimestamp(reply, 16, now);
    PutTimestamp(reply, 32, fields.Receive.value_or(arrival));
    PutTimestamp(reply, 40, fields.Transmit.value_or(now));
    reply.resize(fields.Size);
    return reply;
}

TResponderScript Answer(const TReplyFields& fields) {
    return [fields](const TBytes& request) {
        // One datagram, sent from the listening socket.
        return std::vector<TResponderDatagram>{{MakeReply(request, fields), false}};
    };
}

// Starts from the defaults in TReplyFields; `change` can be a captureless lambda that edits one
// field.
TReplyFields With(void (*change)(TReplyFields&)) {
    TReplyFields fields;
    change(fields);
    return fields;
}

}  // namespace kelvaron::test
