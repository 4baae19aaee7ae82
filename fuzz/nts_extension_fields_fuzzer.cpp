// libFuzzer target: arbitrary bytes as the NTP extension fields after the
// header, and each field's body as an NTS Authenticator. What is accepted
// must tile the input exactly and be written back byte for byte. Only
// ENtsError may leave the parsers; any broken invariant traps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sntp/nts_extensions.h"

using namespace kelvaron;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool Inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void CheckAuthenticator(std::span<const std::uint8_t> body) {
    TNtsAuthenticator parts;
    try {
        parts = ParseNtsAuthenticator(body);
    } catch (const ENtsError&) {
        return;
    }
    Require(Inside(parts.Nonce, body) && Inside(parts.Ciphertext, body));
    Require(parts.Nonce.data() == body.data() + 4);
    Require(parts.Ciphertext.data() >= parts.Nonce.data() + parts.Nonce.size());
    const std::vector<std::uint8_t> rebuilt = BuildNtsAuthenticatorBody(parts.Nonce, parts.Ciphertext);
    Require(rebuilt.size() <= body.size());
    const TNtsAuthenticator again = ParseNtsAuthenticator(rebuilt);
    Require(std::equal(again.Nonce.begin(), again.Nonce.end(), parts.Nonce.begin(), parts.Nonce.end()));
    Require(std::equal(again.Ciphertext.begin(), again.Ciphertext.end(), parts.Ciphertext.begin(), parts.Ciphertext.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    std::vector<TNtpExtensionField> fields;
    try {
        fields = ParseNtpExtensionFields(input);
    } catch (const ENtsError&) {
        return 0;
    }
    std::vector<std::uint8_t> written;
    std::size_t at = 0;
    for (const TNtpExtensionField& field : fields) {
        Require(field.Offset == at);
        Require(field.Body.data() == data + at + NtpFieldHeaderSize);
        Require(field.Body.size() + NtpFieldHeaderSize >= NtpFieldMinSize);
        Require((field.Body.size() + NtpFieldHeaderSize) % 4 == 0);
        at += NtpFieldHeaderSize + field.Body.size();
        AppendNtpExtensionField(written, field.Type, field.Body);
        CheckAuthenticator(field.Body);
    }
    Require(at == size);
    Require(written.size() == size && std::equal(written.begin(), written.end(), data));
    return 0;
}
