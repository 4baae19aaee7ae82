// The server's side of authenticated NTP, played by the test on the fake
// network: it reads a client's request with the client-to-server key and
// answers it with the Unique Identifier, fresh cookies and an authenticator
// under the server-to-client key, or the way a forger or a server that lost
// its keys would.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fake_network.h"
#include "sntp/nts_ntp.h"
#include "sntp/server_clock.h"

namespace kelvaron::test {

enum class TNtsAnswer {
    Authentic,             // as a good server answers
    TransmitBitFlipped,    // authentic, then one bit of the transmit timestamp flipped in flight
    AuthenticatorFlipped,  // authentic, then one bit of the authenticator's ciphertext flipped
    OtherUniqueId,         // authentic, but for another Unique Identifier
    NoAuthenticator,       // the request's Unique Identifier, no authenticator
    PlainOnly,             // the bare 48 bytes, as a plain SNTP server (or a forger) answers
    Nak,                   // stratum 0, kiss code NTSN, the Unique Identifier echoed
};

// The keys both sides share after the test's key exchange.
TNtsKeys FakeNtsKeys();
// `count` cookies of 96 bytes, each of its own content.
std::vector<std::vector<std::uint8_t>> FakeNtsCookies(std::size_t count);

struct TNtsServerLog {
    int Requests = 0;
    int AuthenticRequests = 0;    // requests whose authenticator verified
    std::size_t CookiesAsked = 0; // cookies the last request asked for (its own and placeholders)
};

// The reply to `request` made from the fake network's 48-byte `reply`, as
// `answer` says. `newCookies` < 0: as many as the request asks for.
QByteArray NtsDress(const QByteArray& request, const QByteArray& reply, TNtsAnswer answer, int newCookies = -1,
                    TNtsServerLog* log = nullptr);

// The key exchange as the test plays it, on the fake network's clock: after
// TakesMs (or at the time-out, when that comes first, as a failure) the
// test's keys, Cookies cookies and the NTP server it names, or Error.
struct TFakeKeyExchange {
    int Started = 0;
    std::int64_t TakesMs = 40;
    QString Error;
    std::string NtpServer = "ntp.example.test";
    std::uint16_t NtpPort = 1123;
    std::size_t Cookies = 8;
    // What the last start was given.
    QString Host;
    quint16 Port = 0;
    int TimeoutMs = 0;
};

TNtsKeyExchangeStart FakeStarter(const std::shared_ptr<TFakeNetwork>& net, const std::shared_ptr<TFakeKeyExchange>& ke);

}  // namespace kelvaron::test
