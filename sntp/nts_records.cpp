/*
 * Builds the client's NTS-KE request, finds where the server's answer ends in the bytes received
 * so far, and parses that answer. Each record is a big-endian 2-byte type, whose top bit marks it
 * critical, then a 2-byte body length and the body. The caller feeds the growing buffer to
 * NtsKeMessageLength until it returns non-zero, then passes that many bytes to ParseNtsKeAnswer.
 * Every error throws ENtsError with the prefix "NTS key exchange: ".
 */
#include "sntp/nts_records.h"

namespace kelvaron {

namespace {

constexpr std::uint16_t CriticalBit = 0x8000;
constexpr std::size_t RecordHeaderSize = 4;

std::uint16_t ReadShort(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void AppendShort(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

// The body length is twice the count of values. For example, one value gives a 6-byte record, and
// an empty list a 4-byte one.
void AppendRecord(std::vector<std::uint8_t>& out, std::uint16_t typeWithBit, const std::vector<std::uint16_t>& shorts) {
    AppendShort(out, typeWithBit);
    AppendShort(out, static_cast<std::uint16_t>(2 * shorts.size()));
    for (std::uint16_t value : shorts) AppendShort(out, value);
}

// RFC 8915 section 7.8.
std::string ErrorCodeText(std::uint16_t code) {
    switch (code) {
        case 0: return "Unrecognized Critical Record";
        case 1: return "Bad Request";
        case 2: return "Internal Server Error";
        default: return "unknown error code";
    }
}

// It is noreturn, so the Error and Warning cases below cannot fall through.
[[noreturn]] void Fail(const std::string& what) { throw ENtsError("NTS key exchange: " + what); }

std::uint16_t SingleShort(const std::uint8_t* body, std::size_t length, const char* record) {
    if (length != 2) Fail(std::string("the ") + record + " record's body is " + std::to_string(length) + " bytes, not 2");
    return ReadShort(body);
}

// The one value of a negotiation record in an answer: the server names the
// one protocol or algorithm it chose from those offered.
std::uint16_t ChosenValue(const std::uint8_t* body, std::size_t length, const char* record, const char* what) {
    // Odd length, an empty list and several values are told apart so that the message names the
    // actual problem.
    if (length % 2 != 0) Fail(std::string("the ") + record + " record's body has an odd length (" + std::to_string(length) + ")");
    if (length == 0) Fail(std::string("the server supports none of the offered ") + what);
    if (length != 2) Fail(std::string("the ") + record + " record names " + std::to_string(length / 2) + " " + what + ", not one");
    return ReadShort(body);
}

}  // namespace

// The request offers exactly one protocol and one AEAD, marks every record critical and closes
// with End of Message.
std::vector<std::uint8_t> BuildNtsKeRequest() {
    std::vector<std::uint8_t> out;
    AppendRecord(out, CriticalBit | NtsKeNextProtocol, {NtsProtocolNtpV4});
    AppendRecord(out, CriticalBit | NtsKeAeadAlgorithm, {NtsAeadAesSivCmac256});
    AppendRecord(out, CriticalBit | NtsKeEndOfMessage, {});
    return out;
}

std::size_t NtsKeMessageLength(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    // The loop keeps at <= size, since end is checked against size before at moves, so size - at
    // cannot wrap. The result is the length through the End of Message record, or 0 while more
    // bytes are needed.
    while (size - at >= RecordHeaderSize) {
        const std::uint16_t type = ReadShort(data + at) & ~CriticalBit;
        const std::size_t end = at + RecordHeaderSize + ReadShort(data + at + 2);
        // A record ending past NtsKeMaxMessage throws even before its bytes arrive, which bounds
        // how much is ever buffered.
        if (end > NtsKeMaxMessage) Fail("the server's answer is longer than " + std::to_string(NtsKeMaxMessage) + " bytes");
        if (end > size) return 0;
        at = end;
        if (type == NtsKeEndOfMessage) return at;
    }
    // The loop stopped on a partial header; if even that header would pass the limit, waiting for
    // more cannot help.
    if (at + RecordHeaderSize > NtsKeMaxMessage) Fail("the server's answer is longer than " + std::to_string(NtsKeMaxMessage) + " bytes");
    return 0;
}

TNtsKeAnswer ParseNtsKeAnswer(const std::uint8_t* data, std::size_t size) {
    TNtsKeAnswer answer;
    bool protocolSeen = false, aeadSeen = false, serverSeen = false, ended = false;
    std::size_t at = 0;
    while (at < size) {
        // Only one message is parsed: any record after End of Message is an error.
        if (ended) Fail("the server sent data after the End of Message record");
        if (size - at < RecordHeaderSize) Fail("the server's answer ends inside a record header");
        const bool critical = (ReadShort(data + at) & CriticalBit) != 0;
        const std::uint16_t type = ReadShort(data + at) & ~CriticalBit;
        const std::size_t length = ReadShort(data + at + 2);
        const std::uint8_t* body = data + at + RecordHeaderSize;
        // The subtraction cannot wrap, because the header check above left at least
        // RecordHeaderSize bytes.
        if (size - at - RecordHeaderSize < length) Fail("the server's answer ends inside a record (type " + std::to_string(type) + ")");
        at += RecordHeaderSize + length;
        switch (type) {
            case NtsKeEndOfMessage:
                if (length != 0) Fail("the End of Message record is not empty");
                ended = true;
                break;
            case NtsKeNextProtocol: {
                if (protocolSeen) Fail("the server sent more than one Next Protocol Negotiation record");
                protocolSeen = true;
                const std::uint16_t protocol = ChosenValue(body, length, "Next Protocol Negotiation", "protocols");
                if (protocol != NtsProtocolNtpV4) Fail("the server chose protocol " + std::to_string(protocol) + ", not NTPv4 (0)");
                break;
            }
            // An Error or a Warning record ends the exchange with an exception.
            case NtsKeError: {
                const std::uint16_t code = SingleShort(body, length, "Error");
                Fail("the server refused with error " + std::to_string(code) + " (" + ErrorCodeText(code) + ")");
            }
            case NtsKeWarning: {
                const std::uint16_t code = SingleShort(body, length, "Warning");
                Fail("the server sent warning " + std::to_string(code));
            }
            case NtsKeAeadAlgorithm: {
                if (aeadSeen) Fail("the server sent more than one AEAD Algorithm Negotiation record");
                aeadSeen = true;
                answer.Aead = ChosenValue(body, length, "AEAD Algorithm Negotiation", "AEAD algorithms");
                if (answer.Aead != NtsAeadAesSivCmac256) {
                    Fail("the server chose AEAD algorithm " + std::to_string(answer.Aead) +
                         ", not AEAD_AES_SIV_CMAC_256 (15)");
                }
                break;
            }
            case NtsKeNewCookie:
                if (length == 0) Fail("the server sent an empty cookie");
                if (length > NtsMaxCookieSize) Fail("the server sent a cookie of " + std::to_string(length) + " bytes, more than " + std::to_string(NtsMaxCookieSize));
                // Cookies beyond NtsMaxCookies are still checked for length but are not kept.
                if (answer.Cookies.size() < NtsMaxCookies) answer.Cookies.emplace_back(body, body + length);
                break;
            case NtsKeNtpServer:
                if (serverSeen) Fail("the server sent more than one NTPv4 Server Negotiation record");
                serverSeen = true;
                // The host must be 1 to 255 bytes, each a printable ASCII character other than
                // space.
                if (length == 0 || length > 255) Fail("the NTPv4 Server Negotiation record names no usable host (" + std::to_string(length) + " bytes)");
                for (std::size_t i = 0; i < length; ++i) {
                    if (body[i] < 0x21 || body[i] > 0x7e) Fail("the NTPv4 Server Negotiation record holds a byte that is not a printable ASCII character");
                }
                answer.NtpServer.assign(reinterpret_cast<const char*>(body), length);
                break;
            case NtsKeNtpPort:
                // An already-set optional means a duplicate record, and port 0 is refused.
                if (answer.NtpPort) Fail("the server sent more than one NTPv4 Port Negotiation record");
                answer.NtpPort = SingleShort(body, length, "NTPv4 Port Negotiation");
                if (*answer.NtpPort == 0) Fail("the NTPv4 Port Negotiation record names port 0");
                break;
            default:
                // Unknown records are skipped unless they are marked critical.
                if (critical) Fail("the server sent a record of unrecognised type " + std::to_string(type) + " marked critical");
                break;
        }
    }
    // End of Message, both negotiation records and at least one cookie are required. The server
    // and port records are optional, so either may be absent in the answer.
    if (!ended) Fail("the server's answer has no End of Message record");
    if (!protocolSeen) Fail("the server's answer has no Next Protocol Negotiation record");
    if (!aeadSeen) Fail("the server's answer has no AEAD Algorithm Negotiation record");
    if (answer.Cookies.empty()) Fail("the server sent no cookie");
    return answer;
}

}  // namespace kelvaron
