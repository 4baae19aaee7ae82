#include "sntp/ntp_packet.h"

#include <cmath>

#include "base/rounding.h"

namespace kelvaron {

namespace {

// Encoding works in ticks of 10 microseconds. A TDateTime of this century
// resolves about 0.6 microseconds, and a date plus a time of day drifts by up
// to twice that; rounding to a tick absorbs the drift, so whole milliseconds
// stay exact.
constexpr std::int64_t TicksPerSecond = 100000;
constexpr std::int64_t TicksPerDay = 86400 * TicksPerSecond;
constexpr std::int64_t NtpEraSeconds = std::int64_t{1} << 32;

// Beyond this many days from 1900 the tick count would come near the int64
// limit; no NTP era is anywhere near.
constexpr double EncodableDays = 1.0e8;

std::uint32_t ReadWord(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
           (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::uint64_t ReadDoubleWord(const std::uint8_t* p) {
    return (std::uint64_t{ReadWord(p)} << 32) | ReadWord(p + 4);
}

TNtpTimestamp ReadTimestamp(const std::uint8_t* p) { return {ReadWord(p), ReadWord(p + 4)}; }

// `units` counted in 1/unitsPerSecond s from `secondsFrom1900` seconds after
// the start of NTP era 0, as an NTP timestamp. Ceiling: the decoders
// truncate, so this is the fraction they map back onto the same unit (and a
// whole millisecond onto the same millisecond). The era is implied by the
// seconds' top bit; keeping the low 32 bits puts instants after 2036-02-07
// 06:28:16 UTC into era 1.
TNtpTimestamp NtpTimestampOfUnits(std::int64_t units, std::int64_t unitsPerSecond, std::int64_t secondsFrom1900) {
    std::int64_t seconds = units / unitsPerSecond;
    std::int64_t unitsOfSecond = units % unitsPerSecond;
    if (unitsOfSecond < 0) {
        unitsOfSecond += unitsPerSecond;
        --seconds;
    }
    const std::uint64_t fraction =
        ((static_cast<std::uint64_t>(unitsOfSecond) << 32) + static_cast<std::uint64_t>(unitsPerSecond - 1)) /
        static_cast<std::uint64_t>(unitsPerSecond);
    return {static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds + secondsFrom1900)),
            static_cast<std::uint32_t>(fraction)};
}

}  // namespace

TNtpTimestamp EncodeNtpTimestampUtc(TDateTime utc) {
    const double days = utc - NtpEpoch;
    if (!(std::fabs(days) < EncodableDays)) return {};
    const double wholeDays = std::floor(days);
    const std::int64_t ticks = static_cast<std::int64_t>(wholeDays) * TicksPerDay +
                               RoundHalfEvenInt64((days - wholeDays) * static_cast<double>(TicksPerDay));
    return NtpTimestampOfUnits(ticks, TicksPerSecond, 0);
}

TDateTime DecodeNtpTimestampUtc(TNtpTimestamp timestamp) {
    std::int64_t seconds = timestamp.Seconds;
    if ((timestamp.Seconds & 0x80000000u) == 0) seconds += NtpEraSeconds;
    const auto ms = static_cast<std::int64_t>((std::uint64_t{timestamp.Fraction} * 1000u) >> 32);
    return NtpEpoch + static_cast<double>(seconds * 1000 + ms) / MSecsPerDay;
}

namespace {

// RFC 868: seconds from 1900-01-01 to 1970-01-01.
constexpr std::int64_t NtpToUnixSeconds = 2208988800;
constexpr std::int64_t NanosPerSecond = 1000000000;

std::uint64_t Packed(TNtpTimestamp stamp) {
    return (std::uint64_t{stamp.Seconds} << 32) | stamp.Fraction;
}

}  // namespace

TNtpTimestamp NtpTimestampFromUnixNanos(std::int64_t unixNanos) {
    return NtpTimestampOfUnits(unixNanos, NanosPerSecond, NtpToUnixSeconds);
}

std::int64_t UnixNanosFromNtpTimestamp(TNtpTimestamp timestamp) {
    std::int64_t seconds = timestamp.Seconds;
    if ((timestamp.Seconds & 0x80000000u) == 0) seconds += NtpEraSeconds;
    const auto nanos = static_cast<std::int64_t>((std::uint64_t{timestamp.Fraction} * NanosPerSecond) >> 32);
    return (seconds - NtpToUnixSeconds) * NanosPerSecond + nanos;
}

double NtpSecondsBetween(TNtpTimestamp later, TNtpTimestamp earlier) {
    const auto units = static_cast<std::int64_t>(Packed(later) - Packed(earlier));
    return static_cast<double>(units) / 4294967296.0;
}

TNtpPacket BuildNtpRequest(std::uint64_t cookie) {
    TNtpPacket packet{};
    packet[0] = 0x1B;  // leap indicator 0, version 3, mode 3 (client)
    for (int i = 0; i < 8; ++i) {
        packet[40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(cookie >> (56 - 8 * i));
    }
    return packet;
}

TDatagramOutcome ExamineDatagram(const std::uint8_t* data, std::size_t size,
                                 std::uint64_t cookie, bool fromServer) {
    TDatagramOutcome outcome;
    if (!fromServer) {
        outcome.Verdict = TDatagramVerdict::ForeignSender;
        return outcome;
    }
    if (data == nullptr || size < NtpPacketSize) {
        outcome.Verdict = TDatagramVerdict::Short;
        return outcome;
    }
    if ((data[0] & 0x07) != 4) {
        outcome.Verdict = TDatagramVerdict::NotServerMode;
        return outcome;
    }
    if (ReadDoubleWord(data + 24) != cookie) {
        outcome.Verdict = TDatagramVerdict::WrongOriginate;
        return outcome;
    }
    outcome.Verdict = TDatagramVerdict::Reply;
    TNtpReply& reply = outcome.Reply;
    reply.LeapIndicator = static_cast<std::uint8_t>(data[0] >> 6);
    reply.Version = static_cast<std::uint8_t>((data[0] >> 3) & 0x07);
    reply.Mode = static_cast<std::uint8_t>(data[0] & 0x07);
    reply.Stratum = data[1];
    reply.ReferenceId = static_cast<std::uint32_t>(ReadDoubleWord(data + 8) & 0xFFFFFFFFu);
    reply.Originate = ReadTimestamp(data + 24);
    reply.Receive = ReadTimestamp(data + 32);
    reply.Transmit = ReadTimestamp(data + 40);
    return outcome;
}

TReplyRejection ReplyRejection(const TNtpReply& reply, bool stratumCheck) {
    if (reply.LeapIndicator == 3) return TReplyRejection::LeapIndicator3;
    if (reply.Receive.IsZero() || reply.Transmit.IsZero()) return TReplyRejection::ZeroTimestamp;
    if (reply.Stratum == 0) return TReplyRejection::KissOfDeath;
    if (reply.Version == 0 || reply.Version > 4) return TReplyRejection::BadVersion;
    if (stratumCheck && reply.Stratum > 15) return TReplyRejection::StratumOutOfRange;
    return TReplyRejection::None;
}

std::string KissText(const TNtpReply& reply) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((reply.ReferenceId >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

TKissCode KissCodeOf(const TNtpReply& reply) {
    if (reply.Stratum != 0) return TKissCode::None;
    const std::string code = KissText(reply);
    if (code == "DENY") return TKissCode::Deny;
    if (code == "RSTR") return TKissCode::Rstr;
    if (code == "RATE") return TKissCode::Rate;
    return TKissCode::None;
}

}  // namespace kelvaron
