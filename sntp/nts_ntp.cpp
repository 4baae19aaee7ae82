/*
 * Carries out AES-SIV sealing and opening through OpenSSL, and builds and checks the NTS requests
 * and replies of one session. A TNtsAeadKey sets up one encrypting and one decrypting context from
 * the key; Seal and Open work on a fresh copy of these for each message, so the prepared contexts
 * are only ever read. BuildRequest spends the oldest cookie and seals a placeholder under the
 * client-to-server key. CheckReply must be given the same TNtsRequest: it checks the NTP header
 * and the extension fields, decrypts under the server-to-client key and refills the cookie jar.
 */
#include "sntp/nts_ntp.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "sntp/nts_extensions.h"

namespace kelvaron {

namespace {

// Deleters, so each OpenSSL object held in a unique_ptr is freed by its own free function on every
// path, throws included.
struct TCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct TCipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// Fetched once; OpenSSL's fetched ciphers are safe to share between threads.
const EVP_CIPHER* SivCipher() {
    // The static is initialised once; if the fetch gives null it stays null, and every later call
    // throws again.
    static const std::unique_ptr<EVP_CIPHER, TCipherFree> cipher(EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr));
    if (!cipher) throw ENtsError("AES-SIV: OpenSSL offers no AES-128-SIV cipher");
    return cipher.get();
}

// OpenSSL takes lengths as int, so larger sizes throw here instead of being truncated.
int CheckedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw ENtsError("AES-SIV: input too long");
    return static_cast<int>(size);
}

std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> SivContext(std::span<const std::uint8_t> key, bool encrypt) {
    // The 32 bytes are RFC 5297's two 128-bit halves, the CMAC key and the CTR key. No IV is
    // given, because SIV derives its own from the associated data and plaintext.
    if (key.size() != NtsKeySize) throw ENtsError("AES-SIV: a key of " + std::to_string(key.size()) + " bytes, not 32");
    std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), SivCipher(), key.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1) {
        throw ENtsError("AES-SIV: the cipher cannot be set up");
    }
    return ctx;
}

// Each update without an output buffer adds one string of associated data.
bool AddAssociated(EVP_CIPHER_CTX* ctx, std::span<const std::span<const std::uint8_t>> associated) {
    for (const auto& part : associated) {
        int ignored = 0;
        // The output length is not used: these calls only feed associated data. Every part must go
        // in before the plaintext, which is why Seal and Open call this first.
        if (EVP_CipherUpdate(ctx, nullptr, &ignored, part.data(), CheckedLength(part.size())) != 1) return false;
    }
    return true;
}

std::uint64_t BigEndian64(const std::uint8_t* bytes) {
    // Most significant byte first; for example, bytes 00 00 00 00 00 00 01 02 give 258.
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return value;
}

// The kiss code, compared in CheckReply with the reference identifier at bytes 12 to 15 of the NTP
// header.
const std::uint8_t NtsNakCode[4] = {'N', 'T', 'S', 'N'};

TNtsReplyOutcome Outcome(TNtsReplyVerdict verdict, std::string problem) {
    TNtsReplyOutcome outcome;
    outcome.Verdict = verdict;
    outcome.Problem = std::move(problem);
    return outcome;
}

}  // namespace

void NtsRandomBytes(std::uint8_t* out, std::size_t size) {
    if (RAND_bytes(out, CheckedLength(size)) != 1) throw ENtsError("NTS: no random bytes from OpenSSL");
}

// The two prepared contexts. They are held through a shared_ptr to const, so copies of a
// TNtsAeadKey use the same contexts.
struct TNtsAeadKey::TState {
    std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> Encrypt;
    std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> Decrypt;
};

// Both contexts are built before State_ is set, so a bad key throws and leaves no half-made key.
TNtsAeadKey::TNtsAeadKey(std::span<const std::uint8_t> key) {
    auto state = std::make_shared<TState>();
    state->Encrypt = SivContext(key, true);
    state->Decrypt = SivContext(key, false);
    State_ = std::move(state);
}

namespace {

// A working copy of a set-up context, for one message.
std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> WorkingCopy(const EVP_CIPHER_CTX* prepared) {
    // A message's updates and final call go to the copy; the shared prepared context stays as it
    // was for the next message.
    std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CIPHER_CTX_copy(ctx.get(), prepared) != 1) throw ENtsError("AES-SIV: the cipher cannot be set up");
    return ctx;
}

}  // namespace

std::vector<std::uint8_t> TNtsAeadKey::Seal(std::span<const std::span<const std::uint8_t>> associated,
                                            std::span<const std::uint8_t> plaintext) const {
    if (plaintext.empty()) throw ENtsError("AES-SIV: nothing to encrypt");
    auto ctx = WorkingCopy(State_->Encrypt.get());
    // The layout is the tag followed by the ciphertext, which is as long as the plaintext in SIV.
    // For example, 20 bytes of plaintext seal into 36 bytes, with the ciphertext at offset 16. The
    // tag is read only after the final call.
    std::vector<std::uint8_t> sealed(NtsSivTagSize + plaintext.size());
    int written = 0, finalWritten = 0;
    if (!AddAssociated(ctx.get(), associated) ||
        EVP_EncryptUpdate(ctx.get(), sealed.data() + NtsSivTagSize, &written, plaintext.data(),
                          CheckedLength(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), sealed.data() + NtsSivTagSize + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written + finalWritten) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(NtsSivTagSize), sealed.data()) != 1) {
        throw ENtsError("AES-SIV: encryption failed");
    }
    return sealed;
}

std::optional<std::vector<std::uint8_t>> TNtsAeadKey::Open(std::span<const std::span<const std::uint8_t>> associated,
                                                           std::span<const std::uint8_t> sealed) const {
    // At least the tag and one byte are needed, since an empty plaintext is refused on both sides.
    if (sealed.size() <= NtsSivTagSize) throw ENtsError("AES-SIV: nothing to decrypt");
    auto ctx = WorkingCopy(State_->Decrypt.get());
    // The tag is copied out of the const input because the control call takes a non-const pointer.
    // It must be set before any data, so that the final call can verify it.
    std::uint8_t tag[NtsSivTagSize];
    std::memcpy(tag, sealed.data(), NtsSivTagSize);
    const auto ciphertext = sealed.subspan(NtsSivTagSize);
    std::vector<std::uint8_t> plaintext(ciphertext.size());
    int written = 0, finalWritten = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(NtsSivTagSize), tag) != 1) {
        throw ENtsError("AES-SIV: the tag cannot be set");
    }
    if (!AddAssociated(ctx.get(), associated) ||
        EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, ciphertext.data(), CheckedLength(ciphertext.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written + finalWritten) != plaintext.size()) {
        // A wrong tag or any other failure while decrypting gives no plaintext. Only setup
        // failures throw.
        return std::nullopt;
    }
    return plaintext;
}

std::vector<std::uint8_t> NtsAeadSeal(std::span<const std::uint8_t> key,
                                      std::span<const std::span<const std::uint8_t>> associated,
                                      std::span<const std::uint8_t> plaintext) {
    // The one-shot forms set up the key anew on each call.
    return TNtsAeadKey(key).Seal(associated, plaintext);
}

std::optional<std::vector<std::uint8_t>> NtsAeadOpen(std::span<const std::uint8_t> key,
                                                     std::span<const std::span<const std::uint8_t>> associated,
                                                     std::span<const std::uint8_t> sealed) {
    return TNtsAeadKey(key).Open(associated, sealed);
}

// The AEAD keys are built from the parameter. Cookies beyond NtsMaxCookies are dropped, and the
// first ones are kept.
TNtsSession::TNtsSession(TNtsKeys keys, std::vector<std::vector<std::uint8_t>> cookies, std::string ntpServer,
                         std::uint16_t ntpPort)
    : Keys_(keys),
      ClientToServer_(keys.ClientToServer),
      ServerToClient_(keys.ServerToClient),
      NtpServer_(std::move(ntpServer)), NtpPort_(ntpPort) {
    for (auto& cookie : cookies) {
        if (Cookies_.size() == NtsMaxCookies) break;
        Cookies_.push_back(std::move(cookie));
    }
}

TNtsRequest TNtsSession::BuildRequest() {
    // This check comes before any random bytes are drawn or any state changes.
    if (Cookies_.empty()) throw ENtsError("NTS: no cookie left; a new key exchange is needed");
    // One call for all the random bytes: each call to OpenSSL's generator
    // costs about as much as the AES-SIV.
    std::uint8_t random[8 + NtsUniqueIdSize + NtsNonceSize];
    // The buffer holds 8 bytes for the transmit field, then the Unique Identifier, then the nonce.
    NtsRandomBytes(random, sizeof random);
    TNtsRequest request;
    request.Cookie = BigEndian64(random);
    std::copy_n(random + 8, NtsUniqueIdSize, request.UniqueId.begin());
    const std::uint8_t* nonce = random + 8 + NtsUniqueIdSize;
    // The cookie leaves the jar here, so it counts as spent even if sealing below throws.
    const std::vector<std::uint8_t> cookie = std::move(Cookies_.front());
    Cookies_.pop_front();

    // Extension fields are NTPv4 (RFC 7822): version 4 in place of 3.
    const TNtpPacket header = BuildNtpRequest(request.Cookie);
    std::vector<std::uint8_t>& out = request.Datagram;
    out.assign(header.begin(), header.end());
    // The mask 0xc7 keeps the leap bits and the mode and clears the three version bits. For
    // example, 0x1b (version 3, mode 3) becomes 0x03 and then 0x23 (version 4, mode 3).
    out[0] = static_cast<std::uint8_t>((out[0] & 0xc7) | (4 << 3));
    AppendNtpExtensionField(out, NtpFieldUniqueIdentifier, request.UniqueId);
    AppendNtpExtensionField(out, NtpFieldNtsCookie, cookie);

    // The reply brings one cookie for the spent one and one per placeholder
    // (RFC 8915 section 5.7); placeholders are as long as the cookie.
    const std::size_t wanted = NtsMaxCookies - Cookies_.size();
    // The total number of placeholders is max(wanted, 2) - 1: placeholders - 1 in clear, plus one
    // encrypted. For example, wanted 8 gives 7 placeholders, and the reply brings 8 cookies.
    // Wanted 1 gives a single encrypted placeholder, so the reply may bring 2; CheckReply keeps
    // only up to NtsMaxCookies.
    const std::size_t placeholders = std::max<std::size_t>(wanted, 2) - 1;
    const std::vector<std::uint8_t> zeros(cookie.size(), 0);
    for (std::size_t i = 1; i < placeholders; ++i) AppendNtpExtensionField(out, NtpFieldNtsCookiePlaceholder, zeros);
    std::vector<std::uint8_t> plaintext;
    // The one encrypted placeholder keeps the plaintext non-empty, which Seal requires.
    AppendNtpExtensionField(plaintext, NtpFieldNtsCookiePlaceholder, zeros);

    const std::span<const std::uint8_t> nonceSpan(nonce, NtsNonceSize);
    // Everything in the datagram so far (header, Unique Identifier, cookie and clear placeholders)
    // is authenticated, with the nonce last. The authenticator itself is appended after sealing,
    // so it is not covered.
    const std::span<const std::uint8_t> associated[] = {out, nonceSpan};
    const std::vector<std::uint8_t> sealed = ClientToServer_.Seal(associated, plaintext);
    AppendNtpExtensionField(out, NtpFieldNtsAuthenticator, BuildNtsAuthenticatorBody(nonceSpan, sealed));
    return request;
}

TNtsReplyOutcome TNtsSession::CheckReply(TNtsRequest& request, std::span<const std::uint8_t> datagram, bool fromServer) {
    // A request that is already answered is rejected before its datagram is looked at.
    if (request.Answered) return Outcome(TNtsReplyVerdict::Replayed, "a second reply to a request already answered");
    // The sender, the length, the mode and whether the originate field equals request.Cookie are
    // checked here; any failure leaves the request open.
    const TDatagramOutcome examined = ExamineDatagram(datagram.data(), datagram.size(), request.Cookie, fromServer);
    if (examined.Verdict != TDatagramVerdict::Reply) {
        TNtsReplyOutcome outcome = Outcome(TNtsReplyVerdict::NotForUs, "not a reply to this request");
        outcome.Datagram = examined.Verdict;
        return outcome;
    }

    std::vector<TNtpExtensionField> fields;
    try {
        // Extension fields start after the fixed NTP header.
        fields = ParseNtpExtensionFields(datagram.subspan(NtpPacketSize));
    } catch (const ENtsError& error) {
        return Outcome(TNtsReplyVerdict::Malformed, error.what());
    }

    // The Unique Identifier must come before the authenticator, which
    // covers it, and there must be exactly one.
    const TNtpExtensionField* uniqueId = nullptr;
    const TNtpExtensionField* authenticator = nullptr;
    // A Unique Identifier counts only before the authenticator; one after it takes the third
    // branch and is rejected. Other fields before the authenticator are ignored.
    for (const TNtpExtensionField& field : fields) {
        if (field.Type == NtpFieldUniqueIdentifier && authenticator == nullptr) {
            if (uniqueId != nullptr) return Outcome(TNtsReplyVerdict::UniqueIdMismatch, "two Unique Identifier fields");
            uniqueId = &field;
        } else if (field.Type == NtpFieldNtsAuthenticator) {
            if (authenticator != nullptr) return Outcome(TNtsReplyVerdict::NotAuthentic, "two NTS Authenticator fields");
            authenticator = &field;
        } else if (authenticator != nullptr) {
            return Outcome(TNtsReplyVerdict::NotAuthentic, "a field after the NTS Authenticator");
        }
    }
    if (uniqueId == nullptr) return Outcome(TNtsReplyVerdict::UniqueIdMismatch, "no Unique Identifier before the NTS Authenticator");
    if (!std::equal(uniqueId->Body.begin(), uniqueId->Body.end(), request.UniqueId.begin(), request.UniqueId.end())) {
        return Outcome(TNtsReplyVerdict::UniqueIdMismatch, "the Unique Identifier is not the request's");
    }

    // RFC 8915 section 5.7: an unauthenticated kiss-o'-death NTSN that
    // echoes the request.
    if (authenticator == nullptr && examined.Reply.Stratum == 0 &&
        std::equal(NtsNakCode, NtsNakCode + 4, datagram.data() + 12)) {
        request.Answered = true;
        Cookies_.clear();
        return Outcome(TNtsReplyVerdict::NtsNak, "NTS NAK: the server no longer accepts the cookies");
    }
    if (authenticator == nullptr) return Outcome(TNtsReplyVerdict::NotAuthentic, "no NTS Authenticator");

    std::optional<std::vector<std::uint8_t>> plaintext;
    try {
        const TNtsAuthenticator parts = ParseNtsAuthenticator(authenticator->Body);
        // Offset is relative to the extension area, so adding the header size gives the
        // authenticator's start in the datagram. For example, a header of 48 bytes and an offset
        // of 100 make the first 148 bytes the associated data.
        const std::size_t authenticatedEnd = NtpPacketSize + authenticator->Offset;
        const std::span<const std::uint8_t> associated[] = {datagram.first(authenticatedEnd), parts.Nonce};
        // This is checked here so a too-short ciphertext returns NotAuthentic instead of reaching
        // Open's throw. Parse errors also become NotAuthentic.
        if (parts.Ciphertext.size() <= NtsSivTagSize) {
            return Outcome(TNtsReplyVerdict::NotAuthentic, "the NTS Authenticator encrypts nothing");
        }
        plaintext = ServerToClient_.Open(associated, parts.Ciphertext);
    } catch (const ENtsError& error) {
        return Outcome(TNtsReplyVerdict::NotAuthentic, error.what());
    }
    if (!plaintext) return Outcome(TNtsReplyVerdict::NotAuthentic, "the NTS Authenticator does not verify");

    std::vector<TNtpExtensionField> encrypted;
    try {
        encrypted = ParseNtpExtensionFields(*plaintext);
    } catch (const ENtsError& error) {
        return Outcome(TNtsReplyVerdict::Malformed, std::string("encrypted part: ") + error.what());
    }
    TNtsReplyOutcome outcome;
    outcome.Verdict = TNtsReplyVerdict::Authentic;
    outcome.Reply = examined.Reply;
    // Every cookie field is counted in NewCookies, but the jar only fills to NtsMaxCookies. The
    // request is marked answered only on this Authentic path or on a NAK.
    for (const TNtpExtensionField& field : encrypted) {
        if (field.Type != NtpFieldNtsCookie) continue;
        ++outcome.NewCookies;
        if (Cookies_.size() < NtsMaxCookies) Cookies_.emplace_back(field.Body.begin(), field.Body.end());
    }
    request.Answered = true;
    return outcome;
}

}  // namespace kelvaron
