// libFuzzer target: arbitrary bytes as a server's answer to an NTS key
// exchange, through the framing (NtsKeMessageLength) and the strict reading
// (ParseNtsKeAnswer). Only ENtsError may leave them; any broken invariant
// traps.
#include <cstddef>
#include <cstdint>

#include "sntp/nts_records.h"

using namespace kelvaron;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t length = 0;
    bool framed = true;
    try {
        length = NtsKeMessageLength(data, size);
        Require(length <= size && length <= NtsKeMaxMessage);
    } catch (const ENtsError&) {
        framed = false;
    }

    try {
        const TNtsKeAnswer answer = ParseNtsKeAnswer(data, size);
        // An accepted answer is one whole message: it ends with its first
        // End of Message.
        Require(framed && length == size);
        Require(answer.Aead == NtsAeadAesSivCmac256);
        Require(!answer.Cookies.empty() && answer.Cookies.size() <= NtsMaxCookies);
        for (const auto& cookie : answer.Cookies) Require(!cookie.empty() && cookie.size() <= NtsMaxCookieSize);
        Require(answer.NtpServer.size() <= 255);
        for (char c : answer.NtpServer) Require(c > 0x20 && c < 0x7f);
        Require(!answer.NtpPort || *answer.NtpPort != 0);
    } catch (const ENtsError&) {
    }

    // The message the framing found is what the client would parse.
    if (framed && length > 0) {
        try {
            ParseNtsKeAnswer(data, length);
        } catch (const ENtsError&) {
        }
    }
    return 0;
}
