/*
 * Plays the NTS server for client tests. FakeNtsKeys and FakeNtsCookies give the keys and cookies
 * a session starts with, NtsDress turns a plain NTP reply into the reply the chosen TNtsAnswer
 * describes, and FakeStarter schedules the key-exchange outcome on the fake network's clock.
 * NtsDress opens the request's authenticator with the client-to-server key of FakeNtsKeys and
 * seals its own under the server-to-client key, so it agrees with a client whose session came from
 * FakeStarter. When given a log, it counts requests, authentic requests and the cookies asked for.
 */
#include "nts_fake_server.h"

#include <algorithm>
#include <span>

#include "sntp/nts_extensions.h"

namespace kelvaron::test {

using Bytes = std::vector<std::uint8_t>;

TNtsKeys FakeNtsKeys() {
    TNtsKeys keys;
    for (std::size_t i = 0; i < NtsKeySize; ++i) {
        // Each direction's key is its own byte run, from 0x10 up and from 0xa0 up, so the keys
        // differ and a packet sealed with the wrong one fails to open.
        keys.ClientToServer[i] = static_cast<std::uint8_t>(0x10 + i);
        keys.ServerToClient[i] = static_cast<std::uint8_t>(0xa0 + i);
    }
    return keys;
}

std::vector<Bytes> FakeNtsCookies(std::size_t count) {
    std::vector<Bytes> cookies;
    // Cookie i is 96 bytes of 1 + i, each distinct.
    for (std::size_t i = 0; i < count; ++i) cookies.push_back(Bytes(96, static_cast<std::uint8_t>(1 + i)));
    return cookies;
}

QByteArray NtsDress(const QByteArray& request, const QByteArray& reply, TNtsAnswer answer, int newCookies,
                    TNtsServerLog* log) {
    const TNtsKeys keys = FakeNtsKeys();
    const Bytes in(request.begin(), request.end());
    const std::span<const std::uint8_t> all(in);
    Bytes uniqueId;
    std::size_t asked = 0;
    bool authentic = false;
    // Fields start after the fixed NTP header; the Unique Identifier is kept for echoing, and both
    // cookies and placeholders count as cookie requests.
    for (const TNtpExtensionField& field : ParseNtpExtensionFields(all.subspan(NtpPacketSize))) {
        if (field.Type == NtpFieldUniqueIdentifier) uniqueId.assign(field.Body.begin(), field.Body.end());
        if (field.Type == NtpFieldNtsCookie || field.Type == NtpFieldNtsCookiePlaceholder) ++asked;
        if (field.Type == NtpFieldNtsAuthenticator) {
            const TNtsAuthenticator parts = ParseNtsAuthenticator(field.Body);
            // The associated data is the request up to the start of the authenticator field, then
            // the nonce, so a change to any byte before the authenticator makes the open fail.
            const std::span<const std::uint8_t> associated[] = {all.first(NtpPacketSize + field.Offset), parts.Nonce};
            const auto plaintext = NtsAeadOpen(keys.ClientToServer, associated, parts.Ciphertext);
            authentic = plaintext.has_value();
            if (plaintext) {
                // Placeholders can also arrive encrypted inside the authenticator; they count only
                // when it verifies.
                for (const TNtpExtensionField& inner : ParseNtpExtensionFields(*plaintext)) {
                    if (inner.Type == NtpFieldNtsCookiePlaceholder) ++asked;
                }
            }
        }
    }
    if (log != nullptr) {
        ++log->Requests;
        if (authentic) ++log->AuthenticRequests;
        // CookiesAsked is overwritten, so it holds the last request's count.
        log->CookiesAsked = asked;
    }
    Bytes out(reply.begin(), reply.end());
    // Keeps the leap and mode bits of the first byte (mask 0xc7) and sets the version field to 4.
    out[0] = static_cast<std::uint8_t>((out[0] & 0xc7) | (4 << 3));
    // PlainOnly answers with no extension fields at all.
    if (answer == TNtsAnswer::PlainOnly) return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
    // A server that cannot verify the request answers with a NAK, as chronyd does.
    if (answer == TNtsAnswer::Nak || !authentic) {
        // Stratum 0 with NTSN in the reference identifier, bytes 12 to 15, is the kiss code; the
        // Unique Identifier is echoed without an authenticator.
        out[1] = 0;
        std::copy_n("NTSN", 4, out.begin() + 12);
        AppendNtpExtensionField(out, NtpFieldUniqueIdentifier, uniqueId);
        return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
    }
    Bytes sentId = uniqueId;
    if (answer == TNtsAnswer::OtherUniqueId) sentId[0] ^= 0x01;
    AppendNtpExtensionField(out, NtpFieldUniqueIdentifier, sentId);
    if (answer != TNtsAnswer::NoAuthenticator) {
        Bytes plaintext;
        // A negative newCookies returns as many cookies as the request asked for; each new cookie
        // is 96 bytes of 0xc0 + i, distinct from those of FakeNtsCookies.
        const std::size_t cookies = newCookies < 0 ? asked : static_cast<std::size_t>(newCookies);
        for (std::size_t i = 0; i < cookies; ++i) {
            AppendNtpExtensionField(plaintext, NtpFieldNtsCookie, Bytes(96, static_cast<std::uint8_t>(0xc0 + i)));
        }
        // Never an empty plaintext (the cipher mishandles one): a cookie-less
        // reply still encrypts a placeholder field.
        if (plaintext.empty()) AppendNtpExtensionField(plaintext, 0x7f00, Bytes(16, 0));
        const Bytes nonce(16, 0x6e);
        // The reply is authenticated up to its authenticator, the header and Unique Identifier
        // field, then the nonce, as on the request side.
        const std::span<const std::uint8_t> associated[] = {out, nonce};
        const std::size_t authenticatorAt = out.size();
        AppendNtpExtensionField(out, NtpFieldNtsAuthenticator,
                                BuildNtsAuthenticatorBody(nonce, NtsAeadSeal(keys.ServerToClient, associated, plaintext)));
        // Field header (4), nonce length and ciphertext length (2 + 2), the
        // nonce (16): then the tag.
        if (answer == TNtsAnswer::AuthenticatorFlipped) out[authenticatorAt + 4 + 4 + 16 + 3] ^= 0x10;
    }
    // Flipped after sealing, in the last byte of the transmit timestamp (bytes 40 to 47), so the
    // packet no longer matches its authenticator.
    if (answer == TNtsAnswer::TransmitBitFlipped) out[47] ^= 0x01;
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
}

TNtsKeyExchangeStart FakeStarter(const std::shared_ptr<TFakeNetwork>& net, const std::shared_ptr<TFakeKeyExchange>& ke) {
    // Each start records its arguments in ke and returns a handle; the callback fires only while
    // the caller still holds that handle, so dropping it cancels the outcome.
    return [net, ke](const QString& host, quint16 port, int timeoutMs, TNtsKeyExchangeDone done) -> std::shared_ptr<void> {
        ++ke->Started;
        ke->Host = host;
        ke->Port = port;
        ke->TimeoutMs = timeoutMs;
        auto alive = std::make_shared<bool>(true);
        const std::weak_ptr<bool> weak = alive;
        // Lateness is decided at start, but Error, Cookies, server and port are read when the
        // timer fires; with TakesMs 40 and a time-out of 30, the callback fires at 30 ms with the
        // time-out message.
        const bool late = ke->TakesMs > timeoutMs;
        const std::int64_t after = std::min<std::int64_t>(ke->TakesMs, timeoutMs);
        const QString prefix = QStringLiteral("NTS key exchange with %1:%2: ").arg(host).arg(port);
        net->CallAfter(std::chrono::milliseconds(after), [weak, done, ke, late, prefix, timeoutMs] {
            if (weak.expired()) return;
            if (late) {
                done({nullptr, prefix + QStringLiteral("no answer within %1 ms").arg(timeoutMs)});
            } else if (!ke->Error.isEmpty()) {
                done({nullptr, prefix + ke->Error});
            } else {
                done({std::make_shared<TNtsSession>(FakeNtsKeys(), FakeNtsCookies(ke->Cookies), ke->NtpServer,
                                                    ke->NtpPort),
                      {}});
            }
        });
        return alive;
    };
}

}  // namespace kelvaron::test
