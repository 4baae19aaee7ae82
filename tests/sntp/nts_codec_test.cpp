// The byte codecs of Network Time Security: the key-exchange records (RFC
// 8915 section 4) and the NTP extension fields (RFC 7822, RFC 8915 section 5).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sntp/nts_extensions.h"
#include "sntp/nts_records.h"

namespace kelvaron {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// One record: type (with the critical bit when `critical`), length, body.
Bytes Record(std::uint16_t type, bool critical, const Bytes& body) {
    // Sets the top bit for a critical record, so type 4 marked critical becomes 0x8004 and goes
    // out as bytes 0x80, 0x04; type and body length are both written high byte first.
    const std::uint16_t word = static_cast<std::uint16_t>(type | (critical ? 0x8000 : 0));
    Bytes out{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word),
              static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Joins byte strings in the order given, so a test spells a whole message as a list of records.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Shared records of a well-formed answer: Protocol and Aead carry protocol 0 and algorithm 15 as
// the request offers them, End is the empty critical type 0, and each cookie is 104 bytes, a
// 4-byte header and a 100-byte body told apart by its fill.
const Bytes Protocol = Record(1, true, {0, 0});
const Bytes Aead = Record(4, true, {0, 15});
const Bytes End = Record(0, true, {});
const Bytes CookieA = Record(5, false, Bytes(100, 0xa1));
const Bytes CookieB = Record(5, false, Bytes(100, 0xb2));

// The request takes no arguments, so it is compared byte for byte with the three critical records
// spelled out below.
TEST(NtsKeRequest, HoldsNtpV4AesSivAndEndOfMessageAllCritical) {
    const Bytes expected{0x80, 0x01, 0x00, 0x02, 0x00, 0x00,   // Next Protocol: NTPv4
                         0x80, 0x04, 0x00, 0x02, 0x00, 0x0f,   // AEAD: AES-SIV-CMAC-256
                         0x80, 0x00, 0x00, 0x00};              // End of Message
    EXPECT_EQ(BuildNtsKeRequest(), expected);
}

TEST(NtsKeAnswer, GrantsCookiesServerAndPortInOrder) {
    const Bytes server = Record(6, false, {'n', 't', 'p', '.', 'e', 'x'});
    const Bytes port = Record(7, true, {0x30, 0x39});
    // Type 0x4000 without the critical bit is unknown and must be skipped, not refused; the port
    // record carries the critical bit and is still accepted.
    const Bytes unknownQuiet = Record(0x4000, false, {1, 2, 3});
    const Bytes answer = Cat({Protocol, Aead, CookieA, server, unknownQuiet, port, CookieB, End});
    const TNtsKeAnswer parsed = ParseNtsKeAnswer(answer.data(), answer.size());
    EXPECT_EQ(parsed.Aead, 15);
    // Cookies keep their order of arrival even with other records between them.
    ASSERT_EQ(parsed.Cookies.size(), 2u);
    EXPECT_EQ(parsed.Cookies[0], Bytes(100, 0xa1));
    EXPECT_EQ(parsed.Cookies[1], Bytes(100, 0xb2));
    EXPECT_EQ(parsed.NtpServer, "ntp.ex");
    // The port body 0x30, 0x39 is read high byte first: 0x3039 is 12345.
    EXPECT_EQ(parsed.NtpPort, 12345);
}

TEST(NtsKeAnswer, WithoutNegotiationRecordsNamesNoServerOrPort) {
    const Bytes answer = Cat({Protocol, Aead, CookieA, End});
    const TNtsKeAnswer parsed = ParseNtsKeAnswer(answer.data(), answer.size());
    // Absent negotiation records leave the name empty and the port unset rather than filled with a
    // default.
    EXPECT_TRUE(parsed.NtpServer.empty());
    EXPECT_FALSE(parsed.NtpPort.has_value());
}

TEST(NtsKeAnswer, KeepsEightCookiesAtMost) {
    Bytes answer = Cat({Protocol, Aead});
    // Ten cookies of 64 bytes, cookie i filled with byte i, so the survivors show which ones were
    // kept.
    for (std::uint8_t i = 0; i < 10; ++i) answer = Cat({answer, Record(5, false, Bytes(64, i))});
    answer = Cat({answer, End});
    const TNtsKeAnswer parsed = ParseNtsKeAnswer(answer.data(), answer.size());
    // Only the first eight are kept: the last survivor has fill 7, so cookies 8 and 9 were
    // dropped.
    ASSERT_EQ(parsed.Cookies.size(), 8u);
    EXPECT_EQ(parsed.Cookies[7], Bytes(64, 7));
}

// One malformed answer: its test name, its bytes and a piece of text the thrown error must
// contain.
struct TRefusal {
    const char* Name;
    Bytes Answer;
    const char* Says;
};

class NtsKeAnswerRefusal : public ::testing::TestWithParam<TRefusal> {};

// Each answer must throw ENtsError whose message names the fault and carries the key-exchange
// prefix; a parse that returns fails the test.
TEST_P(NtsKeAnswerRefusal, NamesWhatFailed) {
    const TRefusal& c = GetParam();
    try {
        ParseNtsKeAnswer(c.Answer.data(), c.Answer.size());
        FAIL() << "accepted";
    } catch (const ENtsError& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.Says));
        EXPECT_THAT(error.what(), HasSubstr("NTS key exchange"));
    }
}

// Cases cover server error and warning records, unknown critical types, missing, repeated or
// unsupported negotiation records, cookie count and size, End of Message placement and content,
// truncation, and bad server or port records. Numbers in messages are decimal: type 0x1234 is 4660
// and protocol 0x8001 is 32769. CutBody's header claims a 9-byte type 5 body with only 2 bytes
// present.
INSTANTIATE_TEST_SUITE_P(
    Records, NtsKeAnswerRefusal,
    ::testing::Values(
        TRefusal{"Error", Cat({Record(2, true, {0, 1}), End}), "error 1 (Bad Request)"},
        TRefusal{"ErrorUnrecognised", Cat({Protocol, Record(2, true, {0, 0}), End}), "error 0 (Unrecognized Critical Record)"},
        TRefusal{"Warning", Cat({Protocol, Aead, CookieA, Record(3, true, {0, 7}), End}), "warning 7"},
        TRefusal{"UnknownCritical", Cat({Protocol, Aead, CookieA, Record(0x1234, true, {}), End}), "unrecognised type 4660 marked critical"},
        TRefusal{"NoAlgorithm", Cat({Protocol, CookieA, End}), "no AEAD Algorithm Negotiation record"},
        TRefusal{"NoProtocol", Cat({Aead, CookieA, End}), "no Next Protocol Negotiation record"},
        TRefusal{"NoCommonAlgorithm", Cat({Protocol, Record(4, true, {}), CookieA, End}), "none of the offered AEAD algorithms"},
        TRefusal{"NoCommonProtocol", Cat({Record(1, true, {}), Aead, CookieA, End}), "none of the offered protocols"},
        TRefusal{"UnknownAlgorithm", Cat({Protocol, Record(4, true, {0, 30}), CookieA, End}), "AEAD algorithm 30"},
        TRefusal{"OtherProtocol", Cat({Record(1, true, {0x80, 0x01}), Aead, CookieA, End}), "protocol 32769"},
        TRefusal{"TwoAlgorithms", Cat({Protocol, Record(4, true, {0, 15, 0, 15}), CookieA, End}), "names 2 AEAD algorithms"},
        TRefusal{"OddAlgorithmBody", Cat({Protocol, Record(4, true, {0, 15, 0}), CookieA, End}), "odd length"},
        TRefusal{"RepeatedProtocol", Cat({Protocol, Protocol, Aead, CookieA, End}), "more than one Next Protocol"},
        TRefusal{"RepeatedAlgorithm", Cat({Protocol, Aead, Aead, CookieA, End}), "more than one AEAD"},
        TRefusal{"NoCookie", Cat({Protocol, Aead, End}), "no cookie"},
        TRefusal{"EmptyCookie", Cat({Protocol, Aead, Record(5, false, {}), End}), "empty cookie"},
        TRefusal{"HugeCookie", Cat({Protocol, Aead, Record(5, false, Bytes(1025, 1)), End}), "cookie of 1025 bytes"},
        TRefusal{"NoEnd", Cat({Protocol, Aead, CookieA}), "no End of Message"},
        TRefusal{"AfterEnd", Cat({Protocol, Aead, CookieA, End, CookieB}), "after the End of Message"},
        TRefusal{"EndNotEmpty", Cat({Protocol, Aead, CookieA, Record(0, true, {0})}), "End of Message record is not empty"},
        TRefusal{"CutHeader", Cat({Protocol, Aead, CookieA, Bytes{0x80}}), "inside a record header"},
        TRefusal{"CutBody", Cat({Protocol, Aead, Bytes{0, 5, 0, 9, 1, 2}}), "inside a record"},
        TRefusal{"ServerEmpty", Cat({Protocol, Aead, CookieA, Record(6, false, {}), End}), "names no usable host"},
        TRefusal{"ServerControl", Cat({Protocol, Aead, CookieA, Record(6, false, {'a', '\n'}), End}), "printable ASCII"},
        TRefusal{"ServerTwice", Cat({Protocol, Aead, CookieA, Record(6, false, {'a'}), Record(6, false, {'b'}), End}), "more than one NTPv4 Server"},
        TRefusal{"PortShort", Cat({Protocol, Aead, CookieA, Record(7, false, {1}), End}), "Port Negotiation record's body is 1 bytes"},
        TRefusal{"PortZero", Cat({Protocol, Aead, CookieA, Record(7, false, {0, 0}), End}), "port 0"},
        TRefusal{"PortTwice", Cat({Protocol, Aead, CookieA, Record(7, false, {0, 1}), Record(7, false, {0, 2}), End}), "more than one NTPv4 Port"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(NtsKeMessageLength, FindsTheEndOfMessageAsBytesArrive) {
    const Bytes answer = Cat({Protocol, Aead, CookieA, End});
    // Fed the answer one prefix at a time, the length stays 0 until the last byte of End of
    // Message has arrived.
    for (std::size_t size = 0; size < answer.size(); ++size) {
        EXPECT_EQ(NtsKeMessageLength(answer.data(), size), 0u) << size;
    }
    EXPECT_EQ(NtsKeMessageLength(answer.data(), answer.size()), answer.size());
    const Bytes more = Cat({answer, CookieB});
    // Bytes after End of Message are not counted, so the result marks where the message stops
    // within a longer buffer.
    EXPECT_EQ(NtsKeMessageLength(more.data(), more.size()), answer.size());
}

TEST(NtsKeMessageLength, RefusesAnAnswerBeyondTheBound) {
    // Appends 1004-byte cookie records with no End of Message until the buffer reaches
    // NtsKeMaxMessage, so only the size bound can stop the scan.
    Bytes answer;
    while (answer.size() < NtsKeMaxMessage) answer = Cat({answer, Record(5, false, Bytes(1000, 1))});
    EXPECT_THROW(NtsKeMessageLength(answer.data(), answer.size()), ENtsError);
}

// Extension fields.

Bytes Field(std::uint16_t type, std::uint16_t length, std::size_t bodyBytes, std::uint8_t fill = 0x5a) {
    // The header's length is given apart from the body actually present, so tests can claim more
    // or fewer bytes than follow; the length counts the 4-byte header.
    Bytes out{static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
              static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    // Every body byte takes `fill`, which shows which field a parsed body came from.
    out.resize(4 + bodyBytes, fill);
    return out;
}

TEST(NtpExtensionFields, ReadsTypesOffsetsAndBodies) {
    // Lengths 36, 16 and 40 include the 4-byte headers, so offsets come out as 0, 36 and 36 + 16 =
    // 52, and bodies as 32, 12 and 36 bytes.
    const Bytes data = Cat({Field(0x0104, 36, 32, 1), Field(0x0204, 16, 12, 2), Field(0x0404, 40, 36, 3)});
    const auto fields = ParseNtpExtensionFields(data);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].Type, 0x0104);
    EXPECT_EQ(fields[0].Offset, 0u);
    EXPECT_EQ(fields[0].Body.size(), 32u);
    EXPECT_EQ(fields[1].Offset, 36u);
    EXPECT_EQ(fields[1].Body[0], 2);
    EXPECT_EQ(fields[2].Offset, 52u);
    EXPECT_EQ(fields[2].Body.size(), 36u);
    // Empty input is no error: it yields no fields.
    EXPECT_TRUE(ParseNtpExtensionFields({}).empty());
}

struct TBadFields {
    const char* Name;
    Bytes Data;
    const char* Says;
};

class NtpExtensionFieldsRefusal : public ::testing::TestWithParam<TBadFields> {};

// As in the key-exchange refusals, a return counts as failure and the error text must name the
// fault.
TEST_P(NtpExtensionFieldsRefusal, NamesWhatFailed) {
    try {
        ParseNtpExtensionFields(GetParam().Data);
        FAIL() << "accepted";
    } catch (const ENtsError& error) {
        EXPECT_THAT(error.what(), HasSubstr(GetParam().Says));
    }
}

// The 16-byte minimum and multiple of 4 are checked per field; BeyondEnd claims 40 of 36 bytes,
// LeftOver leaves 2 bytes too short for a header, and SecondBeyondEnd's second field claims 20 of
// the 16 left after the first.
INSTANTIATE_TEST_SUITE_P(
    Lengths, NtpExtensionFieldsRefusal,
    ::testing::Values(TBadFields{"BelowMinimum", Field(0x0104, 12, 8), "12 bytes, fewer than 16"},
                      TBadFields{"Zero", Field(0x0104, 0, 12), "0 bytes, fewer than 16"},
                      TBadFields{"Unaligned", Field(0x0104, 18, 14), "not a multiple of 4"},
                      TBadFields{"BeyondEnd", Field(0x0104, 40, 32), "40 bytes where 36 are left"},
                      TBadFields{"LeftOver", Cat({Field(0x0104, 16, 12), Bytes{0, 0}}), "2 bytes left over"},
                      TBadFields{"SecondBeyondEnd", Cat({Field(0x0104, 16, 12), Field(0x0204, 20, 12)}), "where 16 are left"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(NtpExtensionFields, WritingPadsToFourAndToTheMinimumAndReadsBack) {
    // Expected total: 4-byte header plus body, raised to 16 and rounded up to a multiple of 4; 13
    // gives 17 then 20, and 101 gives 105 then 108.
    struct {
        std::size_t Body;
        std::size_t Length;
    } cases[] = {{0, 16}, {5, 16}, {12, 16}, {13, 20}, {32, 36}, {101, 108}};
    for (const auto& c : cases) {
        Bytes out;
        AppendNtpExtensionField(out, 0x0304, Bytes(c.Body, 0xee));
        ASSERT_EQ(out.size(), c.Length) << c.Body;
        // The parsed body includes the padding, so it must be the written bytes followed by zeros.
        const auto fields = ParseNtpExtensionFields(out);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].Type, 0x0304);
        for (std::size_t i = 0; i < fields[0].Body.size(); ++i) {
            EXPECT_EQ(fields[0].Body[i], i < c.Body ? 0xee : 0) << c.Body << " at " << i;
        }
    }
    Bytes tooLong;
    // 65530 body bytes plus the header make 65534, which rounds up to 65536 and no longer fits the
    // 16-bit length.
    EXPECT_THROW(AppendNtpExtensionField(tooLong, 0x0304, Bytes(65530, 1)), ENtsError);
}

TEST(NtsAuthenticatorBody, RoundTripsNonceAndCiphertextWithPadding) {
    const Bytes nonce(13, 0x11), ciphertext(35, 0x22);
    // The body holds the nonce length and ciphertext length as two 16-bit big-endian words, then
    // each part padded to a multiple of 4: 4 + 16 + 36 = 56 for 13 and 35 bytes.
    const Bytes body = BuildNtsAuthenticatorBody(nonce, ciphertext);
    EXPECT_EQ(body.size(), 4u + 16 + 36);
    EXPECT_EQ(body[0], 0);
    EXPECT_EQ(body[1], 13);
    EXPECT_EQ(body[3], 35);
    // Parsing returns the unpadded parts, so the 3 and 1 padding bytes are dropped.
    const TNtsAuthenticator parts = ParseNtsAuthenticator(body);
    EXPECT_EQ(Bytes(parts.Nonce.begin(), parts.Nonce.end()), nonce);
    EXPECT_EQ(Bytes(parts.Ciphertext.begin(), parts.Ciphertext.end()), ciphertext);
}

TEST(NtsAuthenticatorBody, RefusesLengthsBeyondTheBody) {
    const Bytes cases[] = {
        {0, 16},                              // no room for the lengths
        Cat({{0, 16, 0, 16}, Bytes(28, 0)}),  // 16 + 16 in 28
        Cat({{0, 15, 0, 17}, Bytes(32, 0)}),  // padded: 16 + 20 in 32
    };
    // Each case claims more than the body holds once padding is counted; the streamed size tells
    // which one failed.
    for (const Bytes& body : cases) EXPECT_THROW(ParseNtsAuthenticator(body), ENtsError) << body.size();
    // The same lengths with 36 bytes after the words fit exactly, so the padded size, not the raw
    // 15 + 17 = 32, is the bound.
    EXPECT_NO_THROW(ParseNtsAuthenticator(Cat({{0, 15, 0, 17}, Bytes(36, 0)})));
}

}  // namespace
}  // namespace kelvaron
