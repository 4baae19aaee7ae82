// The request, the judging of received datagrams, the validity test and the
// choice of the server's address.
#include <gtest/gtest.h>

#include <ostream>

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <array>
#include <vector>

#include "ntp_responder.h"
#include "refusing_clock.h"
#include "sntp/IdSNTP.h"
#include "sntp/ntp_packet.h"

namespace kelvaron {
namespace {

using test::TBytes;

// The request is all zero except byte 0 and the eight bytes from offset 40, the transmit
// timestamp, which carry the cookie most significant byte first: for 0x0102030405060708 that is 1,
// 2, ..., 8 at offsets 40 to 47.
TEST(BuildNtpRequest, OnlyTheHeaderByteAndTheCookieAreSet) {
    const TNtpPacket request = BuildNtpRequest(0x0102030405060708ULL);
    TNtpPacket expected{};
    expected[0] = 0x1B;  // leap indicator 0, version 3, mode 3
    for (int i = 0; i < 8; ++i) expected[40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(request, expected);
}

// The value a request would carry in its transmit field; a genuine reply echoes it in its
// originate field, bytes 24 to 31, where ExamineDatagram compares it.
constexpr std::uint64_t Cookie = 0xA1B2C3D4E5F60718ULL;

// A genuine server reply to the cookie: LI 1, version 4, mode 4, stratum 3.
TBytes GenuineReply() {
    TBytes reply(NtpPacketSize, 0);
    reply[0] = 0x64;
    reply[1] = 3;
    // Writes the cookie big-endian into the originate field: i = 0 shifts by 56 and gives 0xA1,
    // and i = 7 shifts by 0 and gives 0x18.
    for (int i = 0; i < 8; ++i) reply[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Cookie >> (56 - 8 * i));
    // Receive timestamp at offset 32 and transmit timestamp at offset 40, with different seconds
    // and fractions so that reading one field for the other would show below.
    test::PutTimestamp(reply, 32, {3913056000u, 0x40000000u});
    test::PutTimestamp(reply, 40, {3913056001u, 0x80000000u});
    return reply;
}

TEST(ExamineDatagram, ReadsTheGenuineReply) {
    const TBytes reply = GenuineReply();
    const TDatagramOutcome outcome = ExamineDatagram(reply.data(), reply.size(), Cookie, true);
    ASSERT_EQ(outcome.Verdict, TDatagramVerdict::Reply);
    EXPECT_EQ(outcome.Reply.LeapIndicator, 1);
    EXPECT_EQ(outcome.Reply.Version, 4);
    EXPECT_EQ(outcome.Reply.Mode, 4);
    EXPECT_EQ(outcome.Reply.Stratum, 3);
    // The originate field is read back as two 32-bit halves, seconds 0xA1B2C3D4 and fraction
    // 0xE5F60718, which together are exactly the cookie.
    EXPECT_EQ(outcome.Reply.Originate, (TNtpTimestamp{0xA1B2C3D4u, 0xE5F60718u}));
    EXPECT_EQ(outcome.Reply.Receive, (TNtpTimestamp{3913056000u, 0x40000000u}));
    EXPECT_EQ(outcome.Reply.Transmit, (TNtpTimestamp{3913056001u, 0x80000000u}));
}

// One spoofing case: `change` edits a copy of the genuine reply, `fromServer` tells
// ExamineDatagram whether the datagram came from the queried address, and `verdict` is the
// expected result.
struct DatagramCase {
    const char* what;
    void (*change)(TBytes&);
    bool fromServer;
    TDatagramVerdict verdict;
};

// Names the case in test output and CTest test names.
void PrintTo(const DatagramCase& c, std::ostream* os) { *os << c.what; }

class JudgedDatagrams : public ::testing::TestWithParam<DatagramCase> {};

// Every case starts from the genuine reply, so each verdict follows from the single change that
// case makes.
TEST_P(JudgedDatagrams, OnlyTheAnswerToOurRequestCounts) {
    TBytes datagram = GenuineReply();
    GetParam().change(datagram);
    EXPECT_EQ(ExamineDatagram(datagram.data(), datagram.size(), Cookie, GetParam().fromServer).Verdict,
              GetParam().verdict)
        << GetParam().what;
}

// The table fixes the order of the checks: a 10-byte datagram from another sender is ForeignSender
// rather than Short, so the sender is judged before the length; bytes past 48 are ignored; the
// mode is the low three bits of byte 0 (0x63 gives 3, 0x65 gives 5); and a flipped bit at either
// end of the originate field, an all-zero originate, or the cookie moved to the transmit field all
// fail the cookie match.
INSTANTIATE_TEST_SUITE_P(
    Spoofing, JudgedDatagrams,
    ::testing::Values(
        DatagramCase{"genuine", [](TBytes&) {}, true, TDatagramVerdict::Reply},
        DatagramCase{"another sender", [](TBytes&) {}, false, TDatagramVerdict::ForeignSender},
        DatagramCase{"extension fields after 48 bytes", [](TBytes& d) { d.resize(68, 0xEE); }, true,
                     TDatagramVerdict::Reply},
        DatagramCase{"47 bytes", [](TBytes& d) { d.resize(47); }, true, TDatagramVerdict::Short},
        DatagramCase{"empty", [](TBytes& d) { d.clear(); }, true, TDatagramVerdict::Short},
        DatagramCase{"short from another sender", [](TBytes& d) { d.resize(10); }, false,
                     TDatagramVerdict::ForeignSender},
        DatagramCase{"mode 3 (client)", [](TBytes& d) { d[0] = 0x63; }, true, TDatagramVerdict::NotServerMode},
        DatagramCase{"mode 5 (broadcast)", [](TBytes& d) { d[0] = 0x65; }, true, TDatagramVerdict::NotServerMode},
        DatagramCase{"originate off by the lowest bit", [](TBytes& d) { d[31] ^= 0x01; }, true,
                     TDatagramVerdict::WrongOriginate},
        DatagramCase{"originate off by the highest bit", [](TBytes& d) { d[24] ^= 0x80; }, true,
                     TDatagramVerdict::WrongOriginate},
        DatagramCase{"originate zero", [](TBytes& d) { std::fill(d.begin() + 24, d.begin() + 32, 0); }, true,
                     TDatagramVerdict::WrongOriginate},
        DatagramCase{"cookie in the transmit field instead",
                     [](TBytes& d) {
                         std::copy(d.begin() + 24, d.begin() + 32, d.begin() + 40);
                         std::fill(d.begin() + 24, d.begin() + 32, 0);
                     },
                     true, TDatagramVerdict::WrongOriginate}));

// A null pointer with length 0 is judged a short datagram, like the empty one in the table above.
TEST(ExamineDatagram, NullDataIsShort) {
    EXPECT_EQ(ExamineDatagram(nullptr, 0, Cookie, true).Verdict, TDatagramVerdict::Short);
}

// Expected ReplyRejection results for one reply, with the stratum check on (`withCheck`) and off
// (`withoutCheck`).
struct RejectionCase {
    const char* what;
    std::uint8_t leap;
    std::uint8_t stratum;
    TNtpTimestamp receive;
    TNtpTimestamp transmit;
    TReplyRejection withCheck;
    TReplyRejection withoutCheck;
};

// Names the case in test output and CTest test names.
void PrintTo(const RejectionCase& c, std::ostream* os) { *os << c.what; }

constexpr TNtpTimestamp SomeTime{3913056000u, 0x40000000u};
constexpr TNtpTimestamp Zero{0u, 0u};
constexpr auto None = TReplyRejection::None;
constexpr auto Leap3 = TReplyRejection::LeapIndicator3;
constexpr auto ZeroStamp = TReplyRejection::ZeroTimestamp;
constexpr auto BadStratum = TReplyRejection::StratumOutOfRange;
constexpr auto Kiss = TReplyRejection::KissOfDeath;

class ReplyValidity : public ::testing::TestWithParam<RejectionCase> {};

TEST_P(ReplyValidity, RejectsUnsynchronisedZeroAndOutOfRangeReplies) {
    const RejectionCase& c = GetParam();
    // Version 3 and mode 4 are fixed, so only the leap indicator, stratum and the two timestamps
    // vary between cases.
    TNtpReply reply;
    reply.LeapIndicator = c.leap;
    reply.Version = 3;
    reply.Mode = 4;
    reply.Stratum = c.stratum;
    reply.Receive = c.receive;
    reply.Transmit = c.transmit;
    EXPECT_EQ(ReplyRejection(reply, true), c.withCheck) << c.what;
    EXPECT_EQ(ReplyRejection(reply, false), c.withoutCheck) << c.what;

    // TIdSNTP::IsReplyRejected must agree with ReplyRejection under its own StratumCheck setting,
    // which starts on; turning it off must switch to the `withoutCheck` column.
    TIdSNTP client;
    EXPECT_TRUE(client.StratumCheck());
    EXPECT_EQ(client.IsReplyRejected(reply), c.withCheck != None) << c.what;
    client.setStratumCheck(false);
    EXPECT_EQ(client.IsReplyRejected(reply), c.withoutCheck != None) << c.what;
}

// Leap 3 with stratum 0 gives Leap3, so the leap indicator is judged before the kiss-o'-death; a
// timestamp counts as zero only when seconds and fraction are both zero; strata 16 and 255 are
// refused only with the check on, while stratum 0 is refused either way.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyValidity,
    ::testing::Values(
        RejectionCase{"usable", 0, 2, SomeTime, SomeTime, None, None},
        RejectionCase{"leap indicator 1 (61-second minute)", 1, 2, SomeTime, SomeTime, None, None},
        RejectionCase{"leap indicator 2 (59-second minute)", 2, 2, SomeTime, SomeTime, None, None},
        RejectionCase{"leap indicator 3 (not synchronised)", 3, 2, SomeTime, SomeTime, Leap3, Leap3},
        RejectionCase{"leap indicator 3 and stratum 0", 3, 0, SomeTime, SomeTime, Leap3, Leap3},
        RejectionCase{"zero transmit", 0, 2, SomeTime, Zero, ZeroStamp, ZeroStamp},
        RejectionCase{"zero receive", 0, 2, Zero, SomeTime, ZeroStamp, ZeroStamp},
        RejectionCase{"transmit seconds zero, fraction not", 0, 2, SomeTime, TNtpTimestamp{0u, 1u}, None, None},
        // A kiss-o'-death is never a time, checked or not (RFC 4330 section 8).
        RejectionCase{"stratum 0", 0, 0, SomeTime, SomeTime, Kiss, Kiss},
        RejectionCase{"stratum 1", 0, 1, SomeTime, SomeTime, None, None},
        RejectionCase{"stratum 15", 0, 15, SomeTime, SomeTime, None, None},
        RejectionCase{"stratum 16", 0, 16, SomeTime, SomeTime, BadStratum, None},
        RejectionCase{"stratum 255", 0, 255, SomeTime, SomeTime, BadStratum, None}));

// The resolver's order (RFC 6724 destination address selection) is kept:
// the first IPv4 or IPv6 address, whichever comes first.
TEST(ChooseServerAddress, TakesTheResolversOrder) {
    // Two addresses of each family, so the cases can tell a choice by family from a choice by
    // position in the list.
    const QHostAddress v4a(QStringLiteral("192.0.2.1"));
    const QHostAddress v4b(QStringLiteral("192.0.2.2"));
    const QHostAddress v6a(QStringLiteral("2001:db8::1"));
    const QHostAddress v6b(QStringLiteral("2001:db8::2"));
    struct Case {
        QList<QHostAddress> addresses;
        QHostAddress expected;
        QList<QHostAddress> usable;
    };
    // A null QHostAddress is skipped and left out of the usable list, and an empty list gives a
    // null address and no usable addresses.
    const Case cases[] = {
        {{v4a}, v4a, {v4a}},
        {{v6a, v4a}, v6a, {v6a, v4a}},
        {{v4b, v6a, v4a}, v4b, {v4b, v6a, v4a}},
        {{v6b, v6a}, v6b, {v6b, v6a}},
        {{QHostAddress(), v4a}, v4a, {v4a}},
        {{}, QHostAddress(), {}},
    };
    for (const Case& c : cases) {
        // ServerAddresses keeps every non-null address in the resolver's order, so its first entry
        // is the address ChooseServerAddress picks.
        EXPECT_EQ(ChooseServerAddress(c.addresses), c.expected) << c.expected.toString().toStdString();
        EXPECT_EQ(ServerAddresses(c.addresses), c.usable) << c.expected.toString().toStdString();
    }
}

struct VersionCase {
    std::uint8_t Version;
    TReplyRejection Rejection;
};

// Versions 1 to 4 are NTP's; 0 and 5 to 7 are no reply this client can read.
TEST(ReplyVersion, OnlyOneToFourAreUsable) {
    const VersionCase cases[] = {{0, TReplyRejection::BadVersion}, {1, None}, {2, None}, {3, None},
                                 {4, None}, {5, TReplyRejection::BadVersion}, {7, TReplyRejection::BadVersion}};
    for (const VersionCase& c : cases) {
        TNtpReply reply;
        reply.Version = c.Version;
        reply.Mode = 4;
        reply.Stratum = 2;
        reply.Receive = SomeTime;
        reply.Transmit = SomeTime;
        // Both calls expect the same result, so the version is judged the same with the stratum
        // check on or off.
        EXPECT_EQ(ReplyRejection(reply, true), c.Rejection) << int{c.Version};
        EXPECT_EQ(ReplyRejection(reply, false), c.Rejection) << int{c.Version};
    }
}

struct KissCase {
    const char* Code;
    std::uint8_t Stratum;
    TKissCode Kiss;
};

// The kiss code is the reference identifier of a stratum-0 reply, read as
// four ASCII characters; other strata carry no kiss.
TEST(KissCode, IsReadFromAStratumZeroReply) {
    // The kiss code depends on both the stratum and the text: INIT at stratum 0 is no known kiss,
    // and DENY or RATE at strata 1 and 2 give none either.
    const KissCase cases[] = {{"DENY", 0, TKissCode::Deny}, {"RSTR", 0, TKissCode::Rstr},
                              {"RATE", 0, TKissCode::Rate}, {"INIT", 0, TKissCode::None},
                              {"DENY", 1, TKissCode::None}, {"RATE", 2, TKissCode::None}};
    for (const KissCase& c : cases) {
        TNtpPacket bytes{};
        bytes[0] = 0x24;  // version 4, server
        bytes[1] = c.Stratum;
        // Bytes 12 to 15 are the reference identifier, filled with the four characters of the
        // case's code.
        for (int i = 0; i < 4; ++i) bytes[12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.Code[i]);
        const std::uint64_t cookie = 0x0123456789ABCDEFull;
        // The cookie goes in the originate field so ExamineDatagram takes the packet as a reply;
        // the zero receive and transmit timestamps do not stop it returning Reply, as the
        // assertion below requires.
        for (int i = 0; i < 8; ++i) bytes[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(cookie >> (56 - 8 * i));
        const TDatagramOutcome outcome = ExamineDatagram(bytes.data(), bytes.size(), cookie, true);
        ASSERT_EQ(outcome.Verdict, TDatagramVerdict::Reply) << c.Code;
        EXPECT_EQ(KissCodeOf(outcome.Reply), c.Kiss) << c.Code << " stratum " << int{c.Stratum};
        // KissText returns the four characters whatever the stratum, so it is checked against the
        // code in every case, the non-zero strata included.
        EXPECT_EQ(KissText(outcome.Reply), c.Code);
    }
}

TEST(TIdSNTP, StartsWithItsDefaults) {
    TIdSNTP client;
    // The defaults: NTP port 123, a 2000 ms receive timeout, the stratum check on, no host and no
    // open socket.
    EXPECT_EQ(client.Port(), 123);
    EXPECT_EQ(client.ReceiveTimeout(), 2000);
    EXPECT_TRUE(client.StratumCheck());
    EXPECT_TRUE(client.Host().isEmpty());
    EXPECT_FALSE(client.Active());
    // All six time fields start at 0.0 before any exchange, and the last exchange reports NotRun.
    for (const TDateTime field : {client.DestinationTime(), client.ClockOffset(), client.OriginateTime(),
                                  client.ReceiveTime(), client.RoundTripTime(), client.TransmitTime()}) {
        EXPECT_EQ(field, 0.0);
    }
    EXPECT_EQ(client.LastExchange().Outcome, TSntpOutcome::NotRun);
}

TEST(TIdSNTP, ActiveOpensAndClosesTheSocket) {
    TIdSNTP client;
    // Active follows setActive both ways without any host having been set.
    client.setActive(true);
    EXPECT_TRUE(client.Active());
    client.setActive(false);
    EXPECT_FALSE(client.Active());
}

TEST(TIdSNTP, IsReleasedWithItsOwner) {
    auto owner = std::make_unique<QObject>();
    // The client has the owner as its Qt parent, so destroying the owner deletes the client and
    // the QPointer becomes null.
    QPointer<TIdSNTP> client = new TIdSNTP(owner.get());
    owner.reset();
    EXPECT_TRUE(client.isNull());
}

}  // namespace
}  // namespace kelvaron
