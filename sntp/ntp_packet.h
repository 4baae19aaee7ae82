// The SNTP datagram and NTP timestamps without sockets or clocks: building
// the request, judging a received datagram, the validity test of a reply and
// the conversion between NTP timestamps and UTC instants (RFC 4330). Kept
// free of Qt and of the system so the fuzzer and the unit tests drive it
// directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/datetime.h"

namespace kelvaron {

inline constexpr std::size_t NtpPacketSize = 48;
using TNtpPacket = std::array<std::uint8_t, NtpPacketSize>;

// Seconds since the start of the NTP era and the binary fraction of a second.
struct TNtpTimestamp {
    std::uint32_t Seconds = 0;
    std::uint32_t Fraction = 0;
    bool IsZero() const { return Seconds == 0 && Fraction == 0; }
    friend bool operator==(const TNtpTimestamp&, const TNtpTimestamp&) = default;
};

// 1900-01-01 00:00 UTC, the start of NTP era 0, as a TDateTime.
inline constexpr TDateTime NtpEpoch = 2.0;

// The UTC instant as an NTP timestamp. Instants from 2036-02-07 06:28:16 UTC
// on fall into era 1 (the seconds wrap to 0 there). The instant is taken to
// the nearest 10 microseconds, and the fraction is the smallest one not
// earlier than that, so DecodeNtpTimestampUtc gives every whole millisecond
// back unchanged. A non-finite instant, or one more than 10^8 days from 1900,
// gives a zero timestamp.
TNtpTimestamp EncodeNtpTimestampUtc(TDateTime utc);

// The UTC instant of an NTP timestamp, cut to whole milliseconds. Seconds
// with the most significant bit set count from 1900 (era 0), the others from
// 2036-02-07 06:28:16 UTC (era 1), as RFC 4330 section 3 recommends; this
// covers 1968-01-20 03:14:08 to 2104-02-26 09:42:23 UTC.
TDateTime DecodeNtpTimestampUtc(TNtpTimestamp timestamp);

// A reading of the UTC wall clock (nanoseconds since 1970-01-01 00:00 UTC)
// as an NTP timestamp at the clock's full resolution, in the era the seconds
// fall into (era 1 from 2036-02-07 06:28:16 UTC on). The fraction is the
// smallest not earlier than the reading, so that UnixNanosFromNtpTimestamp
// and DecodeNtpTimestampUtc give the nanosecond and the millisecond back.
TNtpTimestamp NtpTimestampFromUnixNanos(std::int64_t unixNanos);

// Nanoseconds since 1970 of an NTP timestamp, with the era rule of
// DecodeNtpTimestampUtc and the fraction cut to whole nanoseconds.
std::int64_t UnixNanosFromNtpTimestamp(TNtpTimestamp timestamp);

// later - earlier in seconds, from the full 64-bit timestamps (2^-32 s).
// Taken modulo the era, as RFC 4330 section 5 prescribes for the offset and
// the delay, so it is right across an era boundary for differences of up to
// 68 years.
double NtpSecondsBetween(TNtpTimestamp later, TNtpTimestamp earlier);

// The client request: leap indicator 0, version 3, mode 3 (client), every
// other field zero except the transmit timestamp, which carries `cookie`
// (big-endian) so that the reply's originate field can be matched to it.
TNtpPacket BuildNtpRequest(std::uint64_t cookie);

// The parts of a reply this client uses.
struct TNtpReply {
    std::uint8_t LeapIndicator = 0;  // 0..3
    std::uint8_t Version = 0;        // 0..7
    std::uint8_t Mode = 0;           // 0..7
    std::uint8_t Stratum = 0;
    // With stratum 0 the kiss code (RFC 4330 section 8): four ASCII
    // characters, "DENY", "RSTR", "RATE" and others.
    std::uint32_t ReferenceId = 0;
    TNtpTimestamp Originate;
    TNtpTimestamp Receive;
    TNtpTimestamp Transmit;
};

enum class TDatagramVerdict {
    ForeignSender,   // not from the address and port the request went to
    Short,           // from the server's address, but fewer than 48 bytes
    NotServerMode,   // mode other than 4 (server)
    WrongOriginate,  // originate field differs from the request's cookie
    Reply,           // the answer to our request
};

struct TDatagramOutcome {
    TDatagramVerdict Verdict = TDatagramVerdict::ForeignSender;
    TNtpReply Reply;  // filled for TDatagramVerdict::Reply only
};

// Judges one received datagram. `fromServer` tells whether it came from the
// address and port the request was sent to. Only the first 48 bytes are read;
// extension fields and authenticators after them are ignored.
TDatagramOutcome ExamineDatagram(const std::uint8_t* data, std::size_t size,
                                 std::uint64_t cookie, bool fromServer);

enum class TReplyRejection {
    None,
    LeapIndicator3,      // server not synchronised
    ZeroTimestamp,       // receive or transmit timestamp of zero
    StratumOutOfRange,   // above 15
    KissOfDeath,         // stratum 0: a kiss-o'-death message, never a time
    BadVersion,          // version 0 or above 4
};

// The kiss codes a client must act on (RFC 4330 section 8).
enum class TKissCode {
    None,   // no kiss, or one that asks nothing of the client
    Deny,   // access denied: stop asking this server
    Rstr,   // access restricted: stop asking this server
    Rate,   // asking too often: slow down
};

// The kiss code of a stratum-0 reply; None for any other reply.
TKissCode KissCodeOf(const TNtpReply& reply);
// The four characters of the reference identifier ("DENY").
std::string KissText(const TNtpReply& reply);

// Why a reply is not usable, or None. A stratum of 0 (a kiss) and a version
// of 0 or above 4 are never usable; a stratum above 15 is only judged when
// `stratumCheck` is true.
TReplyRejection ReplyRejection(const TNtpReply& reply, bool stratumCheck);

}  // namespace kelvaron
