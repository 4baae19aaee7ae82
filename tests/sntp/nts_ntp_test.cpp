// Authenticated NTP: the AEAD against RFC 5297's known answers, and the
// session's requests and reply checks against a server played by the test
// (it reads a request as RFC 8915 section 5 has a server read it and answers
// with the keys a key exchange would have given both).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "refusing_clock.h"
#include "sntp/nts_extensions.h"
#include "sntp/nts_ntp.h"

namespace kelvaron {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Spaces are dropped and each pair of hex digits becomes one byte; an odd trailing digit is
// ignored by the i + 1 < size bound. For example, "ff 0a" gives {0xff, 0x0a}.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// RFC 5297 appendix A: A.1 deterministic, A.2 nonce-based (the nonce is the
// last string of associated data).
struct TSivVector {
    // Name labels assertion messages. Associated holds the strings in the order they are
    // authenticated. Sealed is the 16-byte SIV tag followed by the ciphertext: in A.1 the 14-byte
    // plaintext seals to 30 bytes.
    const char* Name;
    Bytes Key;
    std::vector<Bytes> Associated;
    Bytes Plaintext;
    Bytes Sealed;
};

// A.2 has three associated strings against A.1's one, which exercises the multi-string form of
// NtsAeadSeal and NtsAeadOpen.
const TSivVector SivVectors[] = {
    {"A.1",
     Hex("fffefdfc fbfaf9f8 f7f6f5f4 f3f2f1f0 f0f1f2f3 f4f5f6f7 f8f9fafb fcfdfeff"),
     {Hex("10111213 14151617 18191a1b 1c1d1e1f 20212223 24252627")},
     Hex("11223344 55667788 99aabbcc ddee"),
     Hex("85632d07 c6e8f37f 950acd32 0a2ecc93 40c02b96 90c4dc04 daef7f6a fe5c")},
    {"A.2",
     Hex("7f7e7d7c 7b7a7978 77767574 73727170 40414243 44454647 48494a4b 4c4d4e4f"),
     {Hex("00112233 44556677 8899aabb ccddeeff deaddada deaddada ffeeddcc bbaa9988 77665544 33221100"),
      Hex("10203040 50607080 90a0"), Hex("09f91102 9d74e35b d84156c5 635688c0")},
     Hex("74686973 20697320 736f6d65 20706c61 696e7465 78742074 6f20656e 63727970 74207573 696e6720 5349562d 414553"),
     Hex("7bdb6e3b 432667eb 06f4d14b ff2fbd0f cb900f2f ddbe4043 26601965 c889bf17 dba77ceb 094fa663 b7a3f748 ba8af829"
         " ea64ad54 4a272e9c 485b62a3 fd5c0d")},
};

// The spans view the vectors inside parts and stay valid only as long as parts lives.
std::vector<std::span<const std::uint8_t>> Spans(const std::vector<Bytes>& parts) {
    return {parts.begin(), parts.end()};
}

// Sealing must reproduce the published bytes exactly, and opening them must return the plaintext.
TEST(NtsAead, SealsRfc5297VectorsAndOpensThemBack) {
    for (const TSivVector& v : SivVectors) {
        const auto associated = Spans(v.Associated);
        EXPECT_EQ(NtsAeadSeal(v.Key, associated, v.Plaintext), v.Sealed) << v.Name;
        EXPECT_EQ(NtsAeadOpen(v.Key, associated, v.Sealed), v.Plaintext) << v.Name;
    }
}

TEST(NtsAead, RefusesAnyFlippedBitInTagCiphertextOrAssociatedData) {
    for (const TSivVector& v : SivVectors) {
        // A step of 7 moves the flipped bit to a different position in each byte: bits 0, 7 and 14
        // are byte 0 bit 0, byte 0 bit 7 and byte 1 bit 6. This covers the tag and the ciphertext
        // without all 8·n cases.
        for (std::size_t bit = 0; bit < v.Sealed.size() * 8; bit += 7) {
            Bytes sealed = v.Sealed;
            sealed[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
            EXPECT_FALSE(NtsAeadOpen(v.Key, Spans(v.Associated), sealed)) << v.Name << " bit " << bit;
        }
        std::vector<Bytes> associated = v.Associated;
        // Flips the top bit of the first byte of the last associated string: in A.2 that is the
        // nonce, in A.1 the only string.
        associated.back()[0] ^= 0x80;
        EXPECT_FALSE(NtsAeadOpen(v.Key, Spans(associated), v.Sealed)) << v.Name;
        associated = v.Associated;
        // Dropping a string must fail as well, so the number of associated strings is itself
        // authenticated.
        associated.pop_back();
        EXPECT_FALSE(NtsAeadOpen(v.Key, Spans(associated), v.Sealed)) << v.Name << " a string fewer";
    }
}

// An empty plaintext cannot be sealed, a 16-byte input (only a tag, with nothing to decrypt)
// cannot be opened, and a 16-byte key is refused. The 32-byte keys of the vectors are accepted.
TEST(NtsAead, RefusesAnEmptyPlaintextAndAWrongKeyLength) {
    const Bytes key(32, 1), shortKey(16, 1), text{1, 2, 3};
    EXPECT_THROW(NtsAeadSeal(key, {}, Bytes{}), ENtsError);
    EXPECT_THROW(NtsAeadOpen(key, {}, Bytes(16, 0)), ENtsError);
    EXPECT_THROW(NtsAeadSeal(shortKey, {}, text), ENtsError);
}

// --- The server's side, played by the test ---

TNtsKeys TestKeys() {
    // Client-to-server bytes run 0, 1, 2, … and server-to-client bytes run 0x80, 0x81, …, so the
    // two keys differ at every position and any mix-up fails authentication.
    TNtsKeys keys;
    for (std::size_t i = 0; i < NtsKeySize; ++i) {
        keys.ClientToServer[i] = static_cast<std::uint8_t>(i);
        keys.ServerToClient[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    return keys;
}

// Each cookie is 96 bytes filled with first + i, so a cookie is known by its fill byte. Cookies(1,
// 2)[0] equals the second cookie of Cookies(n).
std::vector<Bytes> Cookies(std::size_t count, std::uint8_t first = 1) {
    std::vector<Bytes> cookies;
    for (std::size_t i = 0; i < count; ++i) cookies.push_back(Bytes(96, static_cast<std::uint8_t>(first + i)));
    return cookies;
}

// How the test's server sees a request: the echoed Unique Identifier, the cookie spent, the
// placeholders counted outside and inside the authenticator, and whether it verified.
struct TServerView {
    Bytes UniqueId;
    Bytes Cookie;
    std::size_t PlainPlaceholders = 0;
    std::size_t EncryptedPlaceholders = 0;
    bool Authentic = false;
};

// Reads the fields after the 48-byte header in order. The placeholder length check compares
// against the cookie already seen, so it relies on the cookie field coming before any placeholder.
TServerView ReadRequest(const TNtsKeys& keys, const Bytes& datagram) {
    TServerView view;
    const std::span<const std::uint8_t> all(datagram);
    for (const TNtpExtensionField& field : ParseNtpExtensionFields(all.subspan(NtpPacketSize))) {
        if (field.Type == NtpFieldUniqueIdentifier) view.UniqueId.assign(field.Body.begin(), field.Body.end());
        if (field.Type == NtpFieldNtsCookie) view.Cookie.assign(field.Body.begin(), field.Body.end());
        if (field.Type == NtpFieldNtsCookiePlaceholder) {
            EXPECT_EQ(field.Body.size(), view.Cookie.size()) << "a placeholder as long as the cookie";
            ++view.PlainPlaceholders;
        }
        if (field.Type == NtpFieldNtsAuthenticator) {
            const TNtsAuthenticator parts = ParseNtsAuthenticator(field.Body);
            // Associated data: everything from the start of the packet up to the authenticator
            // field (field.Offset counts from the first extension field), then the nonce. The
            // packet is opened under the client-to-server key, as a server would.
            const std::span<const std::uint8_t> associated[] = {all.first(NtpPacketSize + field.Offset), parts.Nonce};
            const auto plaintext = NtsAeadOpen(keys.ClientToServer, associated, parts.Ciphertext);
            // When opening fails, Authentic stays false and EncryptedPlaceholders stays zero.
            view.Authentic = plaintext.has_value();
            if (plaintext) {
                for (const TNtpExtensionField& inner : ParseNtpExtensionFields(*plaintext)) {
                    EXPECT_EQ(inner.Type, NtpFieldNtsCookiePlaceholder);
                    EXPECT_EQ(inner.Body.size(), view.Cookie.size());
                    ++view.EncryptedPlaceholders;
                }
            }
        }
    }
    return view;
}

// Writes value big-endian at byte offset at. For example, 0xed000000 at 32 gives ed 00 00 00 in
// bytes 32..35.
void PutWord(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The defaults give a well-formed reply: one new cookie, stratum 2, an authenticator and the
// request's own Unique Identifier. Each test overrides only the field it varies.
struct TReplyShape {
    std::size_t NewCookies = 1;
    std::uint8_t Stratum = 2;
    bool Authenticator = true;
    const Bytes* UniqueId = nullptr;  // else the request's
    bool FieldAfterAuthenticator = false;
};

// A version 4 server reply to `request`: the originate field echoes its
// transmit field, receive and transmit are 2026-12-14 (seconds 0xed000000).
Bytes Reply(const TNtsKeys& keys, const Bytes& request, const TReplyShape& shape = {}) {
    // The reply reads the request with the same keys, so by default it echoes the request's Unique
    // Identifier.
    const TServerView view = ReadRequest(keys, request);
    Bytes out(NtpPacketSize, 0);
    // (4 << 3) | 4 = 0x24: leap indicator 0, version 4, mode 4 (server).
    out[0] = (4 << 3) | 4;
    out[1] = shape.Stratum;
    // The request's transmit timestamp (bytes 40..47) becomes the originate timestamp (24..31),
    // the value CheckReply matches against the request.
    std::copy(request.begin() + 40, request.begin() + 48, out.begin() + 24);
    // Receive at byte 32 with fraction 0x40000000 (a quarter second) and transmit at byte 40 with
    // 0x80000000 (half a second); the AuthenticReply test reads both back.
    PutWord(out, 32, 0xed000000);
    PutWord(out, 36, 0x40000000);
    PutWord(out, 40, 0xed000000);
    PutWord(out, 44, 0x80000000);
    // Stratum 0 puts the four letters NTSN into the reference ID (bytes 12..15). copy_n takes
    // exactly four characters, without the terminating NUL.
    if (shape.Stratum == 0) std::copy_n("NTSN", 4, out.begin() + 12);
    AppendNtpExtensionField(out, NtpFieldUniqueIdentifier, shape.UniqueId != nullptr ? *shape.UniqueId : view.UniqueId);
    if (shape.Authenticator) {
        // NewCookies cookie fields of 96 bytes, filled 0xc0, 0xc1, …, encrypted so only the key
        // holder sees them.
        Bytes plaintext;
        for (std::size_t i = 0; i < shape.NewCookies; ++i) {
            AppendNtpExtensionField(plaintext, NtpFieldNtsCookie, Bytes(96, static_cast<std::uint8_t>(0xc0 + i)));
        }
        const Bytes nonce(16, 0x6e);
        // The same associated-data layout as ReadRequest, in the opposite direction: the whole
        // packet so far (header and Unique Identifier) and the nonce, sealed under the
        // server-to-client key.
        const std::span<const std::uint8_t> associated[] = {out, nonce};
        AppendNtpExtensionField(out, NtpFieldNtsAuthenticator,
                                BuildNtsAuthenticatorBody(nonce, NtsAeadSeal(keys.ServerToClient, associated, plaintext)));
    }
    // A field appended after the authenticator is not covered by it, which the session must
    // refuse.
    if (shape.FieldAfterAuthenticator) AppendNtpExtensionField(out, 0x0204, Bytes(96, 0xdd));
    return out;
}

TEST(NtsSession, RequestCarriesIdCookiePlaceholdersAndAuthenticatorUnderTheClientKey) {
    TNtsSession session(TestKeys(), Cookies(8), "ntp.example", 123);
    const TNtsRequest request = session.BuildRequest();
    const Bytes& d = request.Datagram;
    ASSERT_GE(d.size(), NtpPacketSize);
    EXPECT_EQ(d[0], (4 << 3) | 3) << "LI 0, version 4, mode 3";
    // Bytes 1..39 are all zero, so the request leaks no clock or state in its header.
    for (std::size_t i = 1; i < 40; ++i) EXPECT_EQ(d[i], 0) << i;
    std::uint64_t transmit = 0;
    // The transmit field read big-endian must equal request.Cookie, the value the session later
    // expects back as the originate.
    for (std::size_t i = 40; i < 48; ++i) transmit = (transmit << 8) | d[i];
    EXPECT_EQ(transmit, request.Cookie);

    const TServerView view = ReadRequest(TestKeys(), d);
    EXPECT_TRUE(view.Authentic);
    EXPECT_EQ(view.UniqueId, Bytes(request.UniqueId.begin(), request.UniqueId.end()));
    EXPECT_EQ(view.Cookie, Cookies(1)[0]) << "the oldest cookie first";
    // With eight cookies given and one spent, seven remain, so one more is asked for, and that
    // single placeholder goes inside the authenticator.
    EXPECT_EQ(view.PlainPlaceholders + view.EncryptedPlaceholders, 1u) << "seven left: one more fills the jar";
    EXPECT_EQ(view.EncryptedPlaceholders, 1u);
    EXPECT_EQ(session.CookieCount(), 7u);

    // A second request gets a fresh Unique Identifier and transmit value and spends the next
    // cookie, the one filled with 2.
    const TNtsRequest second = session.BuildRequest();
    EXPECT_NE(second.UniqueId, request.UniqueId);
    EXPECT_NE(second.Cookie, request.Cookie);
    EXPECT_EQ(ReadRequest(TestKeys(), second.Datagram).Cookie, Cookies(1, 2)[0]);
    EXPECT_FALSE(ReadRequest(TNtsKeys{}, second.Datagram).Authentic) << "another key does not verify it";
}

TEST(NtsSession, AsksForAsManyCookiesAsFillTheJar) {
    // Holding h cookies means one is spent and 8 − (h − 1) are asked for in total. For h = 3 that
    // is the cookie sent plus 5 placeholders, and 2 + 6 refill the jar. For h = 8 one placeholder
    // is still sent, giving 2.
    for (std::size_t held = 1; held <= 8; ++held) {
        TNtsSession session(TestKeys(), Cookies(held), "h", 123);
        const TServerView view = ReadRequest(TestKeys(), session.BuildRequest().Datagram);
        const std::size_t asked = 1 + view.PlainPlaceholders + view.EncryptedPlaceholders;
        EXPECT_EQ(asked, held == 8 ? 2 : 8 - (held - 1)) << held << " cookies held";
        EXPECT_EQ(view.EncryptedPlaceholders, 1u) << held;
    }
}

TEST(NtsSession, AuthenticReplyGivesTheTimeAndRefillsTheJar) {
    // Two cookies, one spent: one remains, and seven new cookies bring the count back to 8.
    TNtsSession session(TestKeys(), Cookies(2), "h", 123);
    TNtsRequest request = session.BuildRequest();
    const Bytes reply = Reply(TestKeys(), request.Datagram, {.NewCookies = 7});
    const TNtsReplyOutcome outcome = session.CheckReply(request, reply, true);
    ASSERT_EQ(outcome.Verdict, TNtsReplyVerdict::Authentic) << outcome.Problem;
    EXPECT_EQ(outcome.Reply.Transmit, (TNtpTimestamp{0xed000000, 0x80000000}));
    EXPECT_EQ(outcome.Reply.Receive, (TNtpTimestamp{0xed000000, 0x40000000}));
    EXPECT_EQ(outcome.Reply.Stratum, 2);
    EXPECT_EQ(outcome.NewCookies, 7u);
    EXPECT_EQ(session.CookieCount(), 8u);
    // CheckReply takes the request by reference and marks it answered only on an authentic reply.
    EXPECT_TRUE(request.Answered);

    // The new cookies are spent after the old one, in the order received.
    EXPECT_EQ(ReadRequest(TestKeys(), session.BuildRequest().Datagram).Cookie, Cookies(1, 2)[0]);
    EXPECT_EQ(ReadRequest(TestKeys(), session.BuildRequest().Datagram).Cookie, Bytes(96, 0xc0));
}

// Twelve cookies are cut to eight. After one is spent and five arrive, the count is capped at 8
// again, while NewCookies still reports the five received.
TEST(NtsSession, KeepsEightCookiesAtMost) {
    TNtsSession session(TestKeys(), Cookies(12), "h", 123);
    EXPECT_EQ(session.CookieCount(), 8u);
    TNtsRequest request = session.BuildRequest();
    const TNtsReplyOutcome outcome = session.CheckReply(request, Reply(TestKeys(), request.Datagram, {.NewCookies = 5}), true);
    ASSERT_EQ(outcome.Verdict, TNtsReplyVerdict::Authentic) << outcome.Problem;
    EXPECT_EQ(outcome.NewCookies, 5u);
    EXPECT_EQ(session.CookieCount(), 8u);
}

// Three cookies allow exactly three requests; then the session asks for a key exchange, and a
// fourth BuildRequest throws.
TEST(NtsSession, NeedsAKeyExchangeWhenTheCookiesAreSpent) {
    TNtsSession session(TestKeys(), Cookies(3), "h", 123);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(session.NeedsKeyExchange());
        session.BuildRequest();
    }
    EXPECT_TRUE(session.NeedsKeyExchange());
    EXPECT_THROW(session.BuildRequest(), ENtsError);
}

// Offsets used in the table below: 47 is the last transmit byte, 33 lies in receive, 31 is the
// last originate byte, 60 lies in the Unique Identifier body, 84 + 3 is the low byte of the
// authenticator's length, 84 + 8 is the first nonce byte, 84 + 24 + 3 lies in the tag, and size −
// 5 lies in the encrypted cookies.
struct TTamper {
    const char* Name;
    std::size_t (*Where)(const Bytes& reply);  // the byte whose lowest bit is flipped
    TNtsReplyVerdict Verdict;
};

// Field offsets in Reply(): header 48, Unique Identifier 48..84, the
// authenticator from 84 (header 4, lengths 4, nonce 16, then the SIV tag).
const TTamper Tampers[] = {
    {"TransmitTimestamp", [](const Bytes&) -> std::size_t { return 47; }, TNtsReplyVerdict::NotAuthentic},
    {"ReceiveTimestamp", [](const Bytes&) -> std::size_t { return 33; }, TNtsReplyVerdict::NotAuthentic},
    {"Stratum", [](const Bytes&) -> std::size_t { return 1; }, TNtsReplyVerdict::NotAuthentic},
    {"AuthenticatorTag", [](const Bytes&) -> std::size_t { return 84 + 24 + 3; }, TNtsReplyVerdict::NotAuthentic},
    {"AuthenticatorNonce", [](const Bytes&) -> std::size_t { return 84 + 8; }, TNtsReplyVerdict::NotAuthentic},
    {"EncryptedCookies", [](const Bytes& r) -> std::size_t { return r.size() - 5; }, TNtsReplyVerdict::NotAuthentic},
    {"UniqueIdentifier", [](const Bytes&) -> std::size_t { return 60; }, TNtsReplyVerdict::UniqueIdMismatch},
    {"Originate", [](const Bytes&) -> std::size_t { return 31; }, TNtsReplyVerdict::NotForUs},
    {"FieldLength", [](const Bytes&) -> std::size_t { return 84 + 3; }, TNtsReplyVerdict::Malformed},
};

// Each case starts a fresh session with four cookies. After the tampered reply, the untouched one
// must still verify, so a forged packet neither consumes the request nor takes a cookie.
TEST(NtsSession, ReplyAlteredInFlightIsNeverATime) {
    for (const TTamper& t : Tampers) {
        TNtsSession session(TestKeys(), Cookies(4), "h", 123);
        TNtsRequest request = session.BuildRequest();
        Bytes reply = Reply(TestKeys(), request.Datagram);
        reply[t.Where(reply)] ^= 1;
        const TNtsReplyOutcome outcome = session.CheckReply(request, reply, true);
        EXPECT_EQ(outcome.Verdict, t.Verdict) << t.Name << ": " << outcome.Problem;
        EXPECT_FALSE(outcome.Problem.empty()) << t.Name;
        EXPECT_FALSE(request.Answered) << t.Name << ": the true reply may still come";
        EXPECT_EQ(session.CookieCount(), 3u) << t.Name << ": no cookie taken from an altered reply";
        EXPECT_EQ(session.CheckReply(request, Reply(TestKeys(), request.Datagram), true).Verdict,
                  TNtsReplyVerdict::Authentic)
            << t.Name;
    }
}

TEST(NtsSession, RefusesRepliesOfTheWrongShape) {
    const Bytes otherId(32, 0x99);
    const struct {
        const char* Name;
        TReplyShape Shape;
        TNtsReplyVerdict Verdict;
    } cases[] = {
        {"OtherUniqueIdentifier", {.UniqueId = &otherId}, TNtsReplyVerdict::UniqueIdMismatch},
        {"NoAuthenticator", {.Authenticator = false}, TNtsReplyVerdict::NotAuthentic},
        {"FieldAfterAuthenticator", {.FieldAfterAuthenticator = true}, TNtsReplyVerdict::NotAuthentic},
    };
    for (const auto& c : cases) {
        TNtsSession session(TestKeys(), Cookies(4), "h", 123);
        TNtsRequest request = session.BuildRequest();
        const TNtsReplyOutcome outcome = session.CheckReply(request, Reply(TestKeys(), request.Datagram, c.Shape), true);
        EXPECT_EQ(outcome.Verdict, c.Verdict) << c.Name << ": " << outcome.Problem;
    }
    TNtsSession session(TestKeys(), Cookies(4), "h", 123);
    TNtsRequest request = session.BuildRequest();
    // With the third argument false (the reply came from another address), a correct reply is
    // still judged NotForUs.
    EXPECT_EQ(session.CheckReply(request, Reply(TestKeys(), request.Datagram), false).Verdict, TNtsReplyVerdict::NotForUs)
        << "from another address";
    TNtsKeys otherKeys = TestKeys();
    // One flipped byte of the server-to-client key is enough to make the seal fail to open.
    otherKeys.ServerToClient[0] ^= 1;
    EXPECT_EQ(session.CheckReply(request, Reply(otherKeys, request.Datagram), true).Verdict, TNtsReplyVerdict::NotAuthentic)
        << "sealed with another key";
}

TEST(NtsSession, RefusesAReplayedReply) {
    TNtsSession session(TestKeys(), Cookies(4), "h", 123);
    TNtsRequest first = session.BuildRequest();
    const Bytes reply = Reply(TestKeys(), first.Datagram);
    ASSERT_EQ(session.CheckReply(first, reply, true).Verdict, TNtsReplyVerdict::Authentic);
    // The same authentic reply checked a second time is reported as Replayed, not accepted again.
    EXPECT_EQ(session.CheckReply(first, reply, true).Verdict, TNtsReplyVerdict::Replayed);

    TNtsRequest second = session.BuildRequest();
    // Against the second request, the old reply's originate no longer matches.
    EXPECT_EQ(session.CheckReply(second, reply, true).Verdict, TNtsReplyVerdict::NotForUs) << "the old originate";
    // The old reply with the new request's originate planted: the Unique
    // Identifier (and the authenticator over the header) still give it away.
    Bytes planted = reply;
    // Plants the new request's transmit value into the old reply's originate field.
    std::copy(second.Datagram.begin() + 40, second.Datagram.begin() + 48, planted.begin() + 24);
    EXPECT_EQ(session.CheckReply(second, planted, true).Verdict, TNtsReplyVerdict::UniqueIdMismatch);
    EXPECT_FALSE(second.Answered);
}

TEST(NtsSession, NtsNakForTheRequestCallsForAKeyExchange) {
    TNtsSession session(TestKeys(), Cookies(4), "h", 123);
    TNtsRequest request = session.BuildRequest();
    const Bytes otherId(32, 0x99);
    // A NAK carrying another request's Unique Identifier is only a mismatch and leaves the
    // session's state untouched.
    EXPECT_EQ(session.CheckReply(request, Reply(TestKeys(), request.Datagram, {.Stratum = 0, .Authenticator = false, .UniqueId = &otherId}), true).Verdict,
              TNtsReplyVerdict::UniqueIdMismatch)
        << "a NAK for another request";
    EXPECT_FALSE(session.NeedsKeyExchange());

    // Stratum 0 with the kiss code, no authenticator and the request's own Unique Identifier: the
    // session takes this as an NTS NAK and then needs a new key exchange.
    const TNtsReplyOutcome nak = session.CheckReply(request, Reply(TestKeys(), request.Datagram, {.Stratum = 0, .Authenticator = false}), true);
    EXPECT_EQ(nak.Verdict, TNtsReplyVerdict::NtsNak) << nak.Problem;
    EXPECT_TRUE(session.NeedsKeyExchange());
}

}  // namespace
}  // namespace kelvaron
