// Authenticated NTP (RFC 8915 section 5): the AEAD AES-SIV-CMAC-256 from
// OpenSSL, the session a key exchange leaves (keys and cookies), requests
// that spend one cookie each and the check of a reply. No sockets: the caller
// sends the request's datagram and hands back what arrives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sntp/ntp_packet.h"
#include "sntp/nts_records.h"

namespace kelvaron {

// AEAD_AES_SIV_CMAC_256 (RFC 5297) through OpenSSL 3's "AES-128-SIV" with a
// 32-byte key. The associated data are a list of strings; a nonce goes last
// in it (RFC 5297 section 3). Sealing gives the 16-byte SIV tag followed by
// the ciphertext. OpenSSL 3.0 mishandles an empty plaintext, so both refuse
// one (ENtsError); NTS always has something to encrypt.
inline constexpr std::size_t NtsKeySize = 32;
inline constexpr std::size_t NtsSivTagSize = 16;
std::vector<std::uint8_t> NtsAeadSeal(std::span<const std::uint8_t> key,
                                      std::span<const std::span<const std::uint8_t>> associated,
                                      std::span<const std::uint8_t> plaintext);
// The plaintext, or none when the tag does not verify.
std::optional<std::vector<std::uint8_t>> NtsAeadOpen(std::span<const std::uint8_t> key,
                                                     std::span<const std::span<const std::uint8_t>> associated,
                                                     std::span<const std::uint8_t> sealed);

// The same with the key set up once: setting up AES-SIV (its CMAC
// sub-keys) costs more than sealing a request, so a session keeps one per
// direction. Copies share the set-up state, which is only read.
class TNtsAeadKey {
public:
    explicit TNtsAeadKey(std::span<const std::uint8_t> key);  // ENtsError unless 32 bytes
    std::vector<std::uint8_t> Seal(std::span<const std::span<const std::uint8_t>> associated,
                                   std::span<const std::uint8_t> plaintext) const;
    std::optional<std::vector<std::uint8_t>> Open(std::span<const std::span<const std::uint8_t>> associated,
                                                  std::span<const std::uint8_t> sealed) const;

private:
    struct TState;
    std::shared_ptr<const TState> State_;
};

using TNtsKey = std::array<std::uint8_t, NtsKeySize>;
struct TNtsKeys {
    TNtsKey ClientToServer;
    TNtsKey ServerToClient;
};

inline constexpr std::size_t NtsUniqueIdSize = 32;
inline constexpr std::size_t NtsNonceSize = 16;

// One request in flight: its datagram and what its reply must echo.
struct TNtsRequest {
    std::vector<std::uint8_t> Datagram;
    std::array<std::uint8_t, NtsUniqueIdSize> UniqueId{};
    std::uint64_t Cookie = 0;  // the transmit field, echoed in the reply's originate field
    bool Answered = false;     // a reply was accepted (or was an NTS NAK): later ones are replays
};

enum class TNtsReplyVerdict {
    NotForUs,          // foreign sender, short, not server mode, or another originate (see Datagram)
    Replayed,          // the request was answered already
    Malformed,         // extension fields that cannot be read
    UniqueIdMismatch,  // no Unique Identifier, or not the request's
    NotAuthentic,      // no NTS Authenticator where it must be, or it does not verify
    NtsNak,            // kiss code NTSN: the server no longer knows the cookie; key exchange needed
    Authentic,         // the time in Reply may be used
};

struct TNtsReplyOutcome {
    TNtsReplyVerdict Verdict = TNtsReplyVerdict::NotForUs;
    TDatagramVerdict Datagram = TDatagramVerdict::ForeignSender;  // for NotForUs
    TNtpReply Reply;         // for Authentic only
    std::string Problem;     // what failed, for all but Authentic
    std::size_t NewCookies = 0;  // cookies the reply brought (kept up to NtsMaxCookies)
};

// Keys and cookies from one key exchange, and the NTP server it named. Each
// request spends one cookie and asks for as many new ones as fill the jar
// again; an authentic reply brings them.
class TNtsSession {
public:
    TNtsSession(TNtsKeys keys, std::vector<std::vector<std::uint8_t>> cookies, std::string ntpServer,
                std::uint16_t ntpPort);

    const std::string& NtpServer() const { return NtpServer_; }
    std::uint16_t NtpPort() const { return NtpPort_; }
    const TNtsKeys& Keys() const { return Keys_; }
    std::size_t CookieCount() const { return Cookies_.size(); }
    // No cookie left (or the server sent an NTS NAK): a new key exchange is due.
    bool NeedsKeyExchange() const { return Cookies_.empty(); }

    // A version 4 client request with a random transmit field, a random
    // Unique Identifier, the oldest cookie, placeholders for the missing
    // cookies (one of them encrypted, so the encrypted part is never empty)
    // and the NTS Authenticator under the client-to-server key. ENtsError
    // when no cookie is left.
    TNtsRequest BuildRequest();

    // Judges one datagram received for `request`. `fromServer` tells whether
    // it came from the address and port the request went to. Only an
    // Authentic verdict carries a time; it marks the request answered and
    // keeps the new cookies. An NTS NAK for the request drops every cookie.
    TNtsReplyOutcome CheckReply(TNtsRequest& request, std::span<const std::uint8_t> datagram, bool fromServer);

private:
    TNtsKeys Keys_;
    TNtsAeadKey ClientToServer_;
    TNtsAeadKey ServerToClient_;
    std::deque<std::vector<std::uint8_t>> Cookies_;
    std::string NtpServer_;
    std::uint16_t NtpPort_;
};

// `size` bytes from OpenSSL's random generator; ENtsError if it fails.
void NtsRandomBytes(std::uint8_t* out, std::size_t size);

}  // namespace kelvaron
