// NTP extension fields (RFC 7822) as Network Time Security uses them (RFC
// 8915 section 5): a strict reading of the fields after the 48-byte header
// and of the NTS Authenticator's body, and their writing. Pure functions
// without Qt, sockets or cryptography, so the unit tests and the fuzzer drive
// them directly. Failures raise ENtsError (sntp/nts_records.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sntp/nts_records.h"

namespace kelvaron {

// Field types (RFC 8915 section 7.5).
enum : std::uint16_t {
    NtpFieldUniqueIdentifier = 0x0104,
    NtpFieldNtsCookie = 0x0204,
    NtpFieldNtsCookiePlaceholder = 0x0304,
    NtpFieldNtsAuthenticator = 0x0404,
};

// A field is a 4-byte header (type, length) and a body; its length counts
// the header, is a multiple of 4 and at least 16 (RFC 7822 section 3).
inline constexpr std::size_t NtpFieldHeaderSize = 4;
inline constexpr std::size_t NtpFieldMinSize = 16;

struct TNtpExtensionField {
    std::uint16_t Type = 0;
    std::size_t Offset = 0;             // of the field's header, from the start of the parsed bytes
    std::span<const std::uint8_t> Body; // the field less its header (padding included)
};

// The fields that fill `data` exactly (the bytes after the NTP header, or an
// NTS Authenticator's plaintext). ENtsError when a length is below the
// minimum, not a multiple of 4 or beyond the end, or when bytes are left over
// that cannot be a field.
std::vector<TNtpExtensionField> ParseNtpExtensionFields(std::span<const std::uint8_t> data);

// Appends one field with `body`, zero-padded to a multiple of 4 and to the
// minimum field length. ENtsError when the field would exceed 65532 bytes.
void AppendNtpExtensionField(std::vector<std::uint8_t>& out, std::uint16_t type, std::span<const std::uint8_t> body);

// The body of an NTS Authenticator and Encrypted Extension Fields field
// (RFC 8915 section 5.6): nonce length, ciphertext length, the nonce and the
// ciphertext, each padded to a multiple of 4, then any additional padding.
struct TNtsAuthenticator {
    std::span<const std::uint8_t> Nonce;
    std::span<const std::uint8_t> Ciphertext;  // the SIV tag followed by the encrypted fields
};

// ENtsError when the lengths do not fit into the body.
TNtsAuthenticator ParseNtsAuthenticator(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> BuildNtsAuthenticatorBody(std::span<const std::uint8_t> nonce,
                                                    std::span<const std::uint8_t> ciphertext);

}  // namespace kelvaron
