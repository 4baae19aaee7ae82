// A scripted SNTP server for tests: a thread with a UDP socket on 127.0.0.1
// or ::1 that answers every request with exactly the datagrams a script
// gives, from its own port, from a second socket on another port or (IPv4
// only) from 127.0.0.2 on the server's own port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sntp/ntp_packet.h"

namespace kelvaron::test {

using TBytes = std::vector<std::uint8_t>;

struct TResponderDatagram {
    TBytes Bytes;
    bool FromOtherPort = false;
    bool FromOtherAddress = false;  // 127.0.0.2, same port; IPv4 only
};

using TResponderScript = std::function<std::vector<TResponderDatagram>(const TBytes& request)>;

class TNtpResponder {
public:
    // `port` 0 lets the system choose. An IPv4 responder listens on
    // 127.0.0.`ipv4Host` (its datagrams "from another address" come from the
    // next address up).
    explicit TNtpResponder(TResponderScript script, bool ipv6 = false, std::uint16_t port = 0,
                           std::uint8_t ipv4Host = 1);
    ~TNtpResponder();
    TNtpResponder(const TNtpResponder&) = delete;
    TNtpResponder& operator=(const TNtpResponder&) = delete;

    std::uint16_t Port() const { return FPort; }
    std::vector<TBytes> Requests() const;

private:
    void Serve();

    TResponderScript FScript;
    int FSocket = -1;
    int FOtherSocket = -1;
    int FOtherAddressSocket = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    mutable std::mutex FMutex;
    std::vector<TBytes> FRequests;
    std::thread FThread;
};

// The system clock now, shifted by `shiftMs` and `shiftNanos`, as an NTP
// timestamp: Unix seconds plus the 2208988800 s from 1900 to 1970 (RFC 868),
// computed here without the code under test.
TNtpTimestamp NtpNow(std::int64_t shiftMs = 0, std::int64_t shiftNanos = 0);

// Milliseconds since 1970 of an era-0 NTP timestamp, the fraction cut to
// whole milliseconds.
std::int64_t UnixMsOf(TNtpTimestamp stamp);

struct TReplyFields {
    std::uint8_t LeapIndicator = 0;
    std::uint8_t Version = 3;
    std::uint8_t Mode = 4;
    std::uint8_t Stratum = 2;
    std::int64_t ShiftMs = 0;                 // server clock ahead of ours
    std::int64_t ShiftNanos = 0;              // and this much more
    std::optional<TNtpTimestamp> Receive;     // default: now + ShiftMs
    std::optional<TNtpTimestamp> Transmit;    // default: now + ShiftMs
    std::optional<std::uint64_t> Originate;   // default: the request's transmit field
    std::size_t Size = NtpPacketSize;         // longer: zero-filled extension
    const char* ReferenceId = "LOCL";         // four characters; with stratum 0 the kiss code
};

// A reply to `request` built from `fields`.
TBytes MakeReply(const TBytes& request, const TReplyFields& fields);

// A script that answers every request with one reply made of `fields`.
TResponderScript Answer(const TReplyFields& fields);

// Default reply fields with one change applied, for tables of cases.
TReplyFields With(void (*change)(TReplyFields&));

void PutTimestamp(TBytes& packet, std::size_t offset, TNtpTimestamp stamp);
TNtpTimestamp GetTimestamp(const TBytes& packet, std::size_t offset);

}  // namespace kelvaron::test
