// The records of the Network Time Security key exchange (RFC 8915 section 4)
// as bytes: the client's request and a strict reading of the server's
// answer. Pure functions without Qt, sockets or cryptography, so the unit
// tests and the fuzzer drive them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvaron {

// A key exchange or an authenticated NTP exchange that failed; the text says
// what failed.
class ENtsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Record types (RFC 8915 section 7.6).
enum : std::uint16_t {
    NtsKeEndOfMessage = 0,
    NtsKeNextProtocol = 1,
    NtsKeError = 2,
    NtsKeWarning = 3,
    NtsKeAeadAlgorithm = 4,
    NtsKeNewCookie = 5,
    NtsKeNtpServer = 6,
    NtsKeNtpPort = 7,
};

inline constexpr std::uint16_t NtsProtocolNtpV4 = 0;
// AEAD_AES_SIV_CMAC_256 (RFC 5297), the one algorithm every NTS
// implementation supports.
inline constexpr std::uint16_t NtsAeadAesSivCmac256 = 15;
inline constexpr std::uint16_t NtsDefaultKePort = 4460;
inline constexpr std::uint16_t NtsDefaultNtpPort = 123;

// The largest answer read from a key-exchange server, and the bounds on one
// cookie; a cookie has to fit into an NTP extension field beside the rest.
inline constexpr std::size_t NtsKeMaxMessage = 65536;
inline constexpr std::size_t NtsMaxCookieSize = 1024;
// Cookies kept at once (RFC 8915 section 5.7 suggests eight).
inline constexpr std::size_t NtsMaxCookies = 8;

// The request: NTS Next Protocol Negotiation (NTPv4), AEAD Algorithm
// Negotiation (AEAD_AES_SIV_CMAC_256) and End of Message, each with the
// critical bit set.
std::vector<std::uint8_t> BuildNtsKeRequest();

// The length of the first complete message in `data` (the bytes through its
// End of Message record), or 0 while it is still incomplete. ENtsError when
// what has arrived cannot begin a message of at most NtsKeMaxMessage bytes.
std::size_t NtsKeMessageLength(const std::uint8_t* data, std::size_t size);

// What a server's answer grants.
struct TNtsKeAnswer {
    std::uint16_t Aead = 0;
    std::vector<std::vector<std::uint8_t>> Cookies;  // in the order received, NtsMaxCookies at most
    std::string NtpServer;                           // empty: the key-exchange server's own address
    std::optional<std::uint16_t> NtpPort;            // none: 123
};

// Reads one complete answer (exactly `size` bytes, ending with End of
// Message). ENtsError naming what failed: an Error or Warning record (with
// its code), an unrecognised record with the critical bit, a missing or
// unusable protocol or algorithm, no cookie, a malformed record.
TNtsKeAnswer ParseNtsKeAnswer(const std::uint8_t* data, std::size_t size);

}  // namespace kelvaron
