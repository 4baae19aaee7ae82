/*
 * Reads and writes NTP extension fields, each a big-endian type and length followed by a body
 * padded to four bytes, and the NTS Authenticator body with its two lengths, nonce and ciphertext.
 * The parsers return spans into the caller's bytes, so their results are valid only while those
 * bytes live. Every bad length goes through Fail, which raises ENtsError with a common prefix. The
 * writers append to the caller's vectors and fill all padding with zeros.
 */
#include "sntp/nts_extensions.h"

#include <string>

namespace kelvaron {

namespace {

// This is 0xFFFC, so a padded length always fits the 16-bit length field written by AppendShort.
constexpr std::size_t MaxFieldSize = 65532;  // the largest multiple of 4 a 16-bit length holds

std::uint16_t ReadShort(const std::uint8_t* p) {
    // Network byte order: the first byte is the high one.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void AppendShort(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::size_t Padded(std::size_t size) { return (size + 3) & ~std::size_t{3}; }

[[noreturn]] void Fail(const std::string& what) { throw ENtsError("NTP extension fields: " + what); }

}  // namespace

std::vector<TNtpExtensionField> ParseNtpExtensionFields(std::span<const std::uint8_t> data) {
    std::vector<TNtpExtensionField> fields;
    std::size_t at = 0;
    // Each pass advances by at least 16 bytes. The loop ends only when `at` reaches the end
    // exactly, because a partial tail fails.
    while (at < data.size()) {
        const std::size_t left = data.size() - at;
        if (left < NtpFieldHeaderSize) Fail(std::to_string(left) + " bytes left over after the last field");
        const std::uint16_t type = ReadShort(data.data() + at);
        const std::size_t length = ReadShort(data.data() + at + 2);
        if (length < NtpFieldMinSize) Fail("a field (type " + std::to_string(type) + ") of " + std::to_string(length) + " bytes, fewer than 16");
        if (length % 4 != 0) Fail("a field (type " + std::to_string(type) + ") of " + std::to_string(length) + " bytes, not a multiple of 4");
        if (length > left) Fail("a field (type " + std::to_string(type) + ") of " + std::to_string(length) + " bytes where " + std::to_string(left) + " are left");
        // The length counts the 4-byte header, so the body is length minus 4 bytes, padding
        // included.
        fields.push_back({type, at, data.subspan(at + NtpFieldHeaderSize, length - NtpFieldHeaderSize)});
        at += length;
    }
    return fields;
}

void AppendNtpExtensionField(std::vector<std::uint8_t>& out, std::uint16_t type, std::span<const std::uint8_t> body) {
    // An empty body gives Padded(4) = 4, which is raised to 16. A 13-byte body gives Padded(17) =
    // 20.
    std::size_t length = Padded(NtpFieldHeaderSize + body.size());
    if (length < NtpFieldMinSize) length = NtpFieldMinSize;
    if (length > MaxFieldSize) Fail("a field of " + std::to_string(body.size()) + " bytes does not fit");
    AppendShort(out, type);
    AppendShort(out, length);
    out.insert(out.end(), body.begin(), body.end());
    // Zero-fills the gap between the body's end and the padded length, for example 3 bytes for a
    // 13-byte body.
    out.resize(out.size() + length - NtpFieldHeaderSize - body.size(), 0);
}

TNtsAuthenticator ParseNtsAuthenticator(std::span<const std::uint8_t> body) {
    if (body.size() < 4) Fail("the NTS Authenticator's body of " + std::to_string(body.size()) + " bytes has no lengths");
    const std::size_t nonceSize = ReadShort(body.data());
    const std::size_t cipherSize = ReadShort(body.data() + 2);
    // Both sizes are padded here. For example, a 16-byte nonce and a 33-byte ciphertext need 4 +
    // 16 + 36 = 56 bytes. Any bytes beyond that are allowed.
    if (4 + Padded(nonceSize) + Padded(cipherSize) > body.size()) {
        Fail("the NTS Authenticator's nonce (" + std::to_string(nonceSize) + " bytes) and ciphertext (" +
             std::to_string(cipherSize) + " bytes) exceed its body of " + std::to_string(body.size()) + " bytes");
    }
    // The ciphertext starts after the padded nonce, and both spans have their exact unpadded
    // sizes.
    return {body.subspan(4, nonceSize), body.subspan(4 + Padded(nonceSize), cipherSize)};
}

std::vector<std::uint8_t> BuildNtsAuthenticatorBody(std::span<const std::uint8_t> nonce,
                                                    std::span<const std::uint8_t> ciphertext) {
    // Each length must fit its 16-bit field.
    if (nonce.size() > 0xffff || ciphertext.size() > 0xffff) Fail("a nonce or ciphertext longer than 65535 bytes");
    std::vector<std::uint8_t> body;
    AppendShort(body, nonce.size());
    AppendShort(body, ciphertext.size());
    body.insert(body.end(), nonce.begin(), nonce.end());
    // Pads the nonce with zeros so the ciphertext starts on a four-byte boundary.
    body.resize(4 + Padded(nonce.size()), 0);
    body.insert(body.end(), ciphertext.begin(), ciphertext.end());
    body.resize(4 + Padded(nonce.size()) + Padded(ciphertext.size()), 0);
    return body;
}

}  // namespace kelvaron
