// libFuzzer target: arbitrary datagrams against the SNTP reply handling.
//
// Input: 8 bytes of cookie (big-endian), one byte of flags, then the
// datagram. Flags: bit 0 the datagram comes from the server's address and
// port, bit 1 the stratum check is on, bit 2 the cookie is planted in the
// originate field (a random one would almost never match, leaving the reply
// path unexplored). Any broken invariant traps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sntp/ntp_packet.h"

using namespace kelvaron;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

std::uint64_t BigEndian64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// Every NTP timestamp decodes into 1968-01-20 03:14:08 .. 2104-02-26
// 09:42:24 UTC, and encoding the decoded instant gives the same seconds
// and a fraction that decodes to the same millisecond.
void CheckTimestamp(TNtpTimestamp stamp) {
    const TDateTime t = DecodeNtpTimestampUtc(stamp);
    constexpr double First = NtpEpoch + 2147483648.0 / 86400.0;
    constexpr double End = NtpEpoch + 6442450944.0 / 86400.0;
    Require(t >= First && t < End);
    const TNtpTimestamp again = EncodeNtpTimestampUtc(t);
    Require(again.Seconds == stamp.Seconds);
    Require((std::uint64_t{again.Fraction} * 1000 >> 32) == (std::uint64_t{stamp.Fraction} * 1000 >> 32));
    Require(DecodeNtpTimestampUtc(again) == t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const std::uint64_t cookie = BigEndian64(data);
    const std::uint8_t flags = data[8];
    const bool fromServer = (flags & 1) != 0;
    const bool stratumCheck = (flags & 2) != 0;
    std::vector<std::uint8_t> datagram(data + 9, data + size);
    if ((flags & 4) != 0 && datagram.size() >= 32) {
        for (int i = 0; i < 8; ++i) {
            datagram[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(cookie >> (56 - 8 * i));
        }
    }

    const TDatagramOutcome outcome = ExamineDatagram(datagram.data(), datagram.size(), cookie, fromServer);

    const bool full = datagram.size() >= NtpPacketSize;
    const bool genuine = fromServer && full && (datagram[0] & 7) == 4 && BigEndian64(&datagram[24]) == cookie;
    Require((outcome.Verdict == TDatagramVerdict::Reply) == genuine);
    if (!fromServer) Require(outcome.Verdict == TDatagramVerdict::ForeignSender);
    if (fromServer && !full) Require(outcome.Verdict == TDatagramVerdict::Short);
    if (!genuine) return 0;

    const TNtpReply& reply = outcome.Reply;
    Require(reply.LeapIndicator == datagram[0] >> 6);
    Require(reply.Version == ((datagram[0] >> 3) & 7));
    Require(reply.Mode == 4);
    Require(reply.Stratum == datagram[1]);
    Require((std::uint64_t{reply.Originate.Seconds} << 32 | reply.Originate.Fraction) == cookie);

    const TReplyRejection rejection = ReplyRejection(reply, stratumCheck);
    const bool zero = reply.Receive.IsZero() || reply.Transmit.IsZero();
    // Stratum 0 (a kiss-o'-death) and versions 0 and above 4 are never
    // usable; strata above 15 only with the check.
    const bool badStratum = reply.Stratum == 0 || (stratumCheck && reply.Stratum > 15);
    const bool badVersion = reply.Version == 0 || reply.Version > 4;
    Require((rejection == TReplyRejection::None) ==
            (reply.LeapIndicator != 3 && !zero && !badStratum && !badVersion));
    if (reply.LeapIndicator == 3) Require(rejection == TReplyRejection::LeapIndicator3);
    Require(reply.ReferenceId == (std::uint32_t{datagram[12]} << 24 | std::uint32_t{datagram[13]} << 16 |
                                  std::uint32_t{datagram[14]} << 8 | datagram[15]));
    Require((KissCodeOf(reply) != TKissCode::None) <= (reply.Stratum == 0));

    CheckTimestamp(reply.Receive);
    CheckTimestamp(reply.Transmit);
    CheckTimestamp(reply.Originate);
    return 0;
}
