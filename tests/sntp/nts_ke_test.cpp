// TNtsKeyExchange against a TLS key-exchange server in the test process on
// 127.0.0.1: the keys agree with the server's, the answer's cookies and
// negotiation records arrive, and every refusal (certificate, protocol,
// records, time-out) fails with a text naming what failed. The trust store is
// a file named by SSL_CERT_FILE, as for any OpenSSL program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "nts_ke_server.h"
#include "refusing_clock.h"
#include "sntp/nts_ke.h"

namespace kelvaron {
namespace {

using test::MakeCertificate;
using test::TKeServer;
using test::TKeServerBehaviour;
using test::TTestCertificate;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// The deadline handed to start() in most tests; Exchange() waits this plus 5000 ms for a signal,
// and the refusal and destruction tests reuse it.
constexpr int TimeoutMs = 3000;

// Each member is made once, when the environment's SetUp builds this struct, and shared by every
// test. Untrusted has the same names as Local, so only the trust store tells the two apart.
struct TCertificates {
    TTestCertificate Local = MakeCertificate("DNS:localhost,IP:127.0.0.1");
    TTestCertificate NameOnly = MakeCertificate("DNS:localhost");
    TTestCertificate OtherName = MakeCertificate("DNS:other.example,IP:192.0.2.1");
    // Valid from now − 7200 s to now − 3600 s, so its validity ended an hour before the test runs.
    TTestCertificate Expired = MakeCertificate("DNS:localhost,IP:127.0.0.1", -7200, -3600);
    // Valid from now + 3600 s to now + 7200 s, so it only becomes valid an hour after the test
    // starts.
    TTestCertificate NotYetValid = MakeCertificate("DNS:localhost,IP:127.0.0.1", 3600, 7200);
    TTestCertificate Untrusted = MakeCertificate("DNS:localhost,IP:127.0.0.1");  // not in the trust store
};

// A QCoreApplication for the sockets' events, and a trust store holding
// every certificate but the untrusted one.
class NtsKeEnvironment : public ::testing::Environment {
public:
    // Runs once before any test. argc and argv are static because QCoreApplication keeps referring
    // to them for as long as it lives.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "sntp_nts_ke_tests";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QCoreApplication>(argc, argv);
        Certificates = std::make_unique<TCertificates>();
        // mkstemp replaces the X's in place, so afterwards pattern holds the real file name. Its
        // descriptor is closed at once, and the file is filled through an ofstream instead.
        char pattern[] = "/tmp/kelvaron-nts-trust.XXXXXX";
        const int fd = ::mkstemp(pattern);
        // ASSERT_GE in a void function returns from SetUp, leaving TrustFile empty and the
        // environment variables unset.
        ASSERT_GE(fd, 0);
        ::close(fd);
        TrustFile = pattern;
        std::ofstream out(TrustFile);
        // Untrusted is left out on purpose; the Untrusted refusal case depends on it being absent.
        for (const TTestCertificate* c : {&Certificates->Local, &Certificates->NameOnly, &Certificates->OtherName,
                                          &Certificates->Expired, &Certificates->NotYetValid}) {
            out << c->CertificatePem;
        }
        // Closing flushes the PEM text before any exchange reads it. The environment variables set
        // next reduce OpenSSL's default verify paths to this file: SSL_CERT_DIR points at a
        // directory that does not exist.
        out.close();
        ::setenv("SSL_CERT_FILE", TrustFile.c_str(), 1);
        ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
    }
    // Undoes SetUp in reverse: the trust file is removed, then the certificates, and the
    // application goes last.
    void TearDown() override {
        ::unlink(TrustFile.c_str());
        Certificates.reset();
        App.reset();
    }
    // Static inline members, so Certs() and the tests can reach them without an environment
    // instance.
    static inline std::unique_ptr<QCoreApplication> App;
    static inline std::unique_ptr<TCertificates> Certificates;
    static inline std::string TrustFile;
};
// gtest takes ownership of the environment. The variable exists only so that the registration runs
// during static initialisation.
const auto* const ntsKeEnvironment = ::testing::AddGlobalTestEnvironment(new NtsKeEnvironment);

// Valid only between the environment's SetUp and TearDown; before that the pointer is still null.
const TCertificates& Certs() { return *NtsKeEnvironment::Certificates; }

// Signals counts succeeded and failed together, so a test expecting exactly one signal also
// catches a late second signal of either kind.
struct TResult {
    std::optional<TNtsSession> Session;
    std::optional<QString> Error;
    int Signals = 0;
};

// Runs the exchange to its end, and a little beyond to catch a second signal.
TResult Exchange(TNtsKeyExchange& exchange, const QString& host, quint16 port, int timeoutMs = TimeoutMs) {
    // The result is filled by the slots below, which capture it and the loop by reference.
    TResult result;
    QEventLoop loop;
    // The loop is the context object of both connections. They are therefore cut when the loop is
    // destroyed at return, so a later signal from the exchange cannot reach the dead locals.
    QObject::connect(&exchange, &TNtsKeyExchange::succeeded, &loop, [&](const TNtsSession& session) {
        result.Session = session;
        ++result.Signals;
        loop.quit();
    });
    QObject::connect(&exchange, &TNtsKeyExchange::failed, &loop, [&](const QString& message) {
        result.Error = message;
        ++result.Signals;
        loop.quit();
    });
    exchange.start(host, port, timeoutMs);
    // Any signal counted here would have been emitted synchronously inside start(), before the
    // caller could run its event loop.
    EXPECT_EQ(result.Signals, 0) << "no signal from within start()";
    // A safety cap of timeoutMs + 5000 ms. If no signal comes, the loop still ends, and both
    // optionals stay empty.
    QTimer::singleShot(timeoutMs + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    // A second, 50 ms run of the same loop. A second emission arriving then raises Signals to 2,
    // which the callers' EXPECT_EQ(…, 1) reject.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// Encodes a type-length-value record with a big-endian 16-bit type and body length. For example,
// Record(7, {0x2b, 0x67}) gives 00 07 00 02 2b 67.
Bytes Record(std::uint16_t type, const Bytes& body) {
    Bytes out{static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(body.size() >> 8),
              static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Concatenates the records in the order given, so a test controls the exact sequence the server
// sends.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Runs once with a DNS name and once with an address, checking both kinds of subject alternative
// name in Local. Each pass gets a fresh server and a fresh exchange.
TEST(NtsKeyExchange, AgreesOnTheServersKeysAndKeepsItsCookies) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        TKeServer server({.Certificate = Certs().Local});
        TNtsKeyExchange exchange;
        const TResult result = Exchange(exchange, QString::fromLatin1(host), server.Port());
        ASSERT_TRUE(result.Session) << host << ": " << result.Error.value_or(QString()).toStdString();
        EXPECT_EQ(result.Signals, 1);
        // The server keeps the request it received, which must equal BuildNtsKeRequest byte for
        // byte.
        EXPECT_EQ(server.Request(), BuildNtsKeRequest());
        // Both sides export their keys from the same TLS session, so the client's keys must equal
        // the ones the server recorded.
        EXPECT_EQ(result.Session->Keys().ClientToServer, server.Keys().ClientToServer) << host;
        EXPECT_EQ(result.Session->Keys().ServerToClient, server.Keys().ServerToClient) << host;
        EXPECT_NE(result.Session->Keys().ClientToServer, result.Session->Keys().ServerToClient);
        EXPECT_EQ(result.Session->CookieCount(), TKeServer::DefaultCookies().size());
        EXPECT_EQ(result.Session->NtpServer(), host) << "no server named: the key-exchange host";
        EXPECT_EQ(result.Session->NtpPort(), 123);
        // Once its signal has been emitted, the exchange no longer reports itself as running.
        EXPECT_FALSE(exchange.isRunning());
    }
}

TEST(NtsKeyExchange, TakesTheNtpServerAndPortTheAnswerNames) {
    const Bytes answer = Cat({Record(0x8001, {0, 0}), Record(0x8004, {0, 15}), Record(5, Bytes(40, 7)),
                              Record(6, {'1', '2', '7', '.', '0', '.', '0', '.', '3'}), Record(7, {0x2b, 0x67}),
                              Record(0x8000, {})});
    TKeServer server({.Certificate = Certs().Local, .Answer = answer});
    TNtsKeyExchange exchange;
    const TResult result = Exchange(exchange, QStringLiteral("localhost"), server.Port());
    ASSERT_TRUE(result.Session) << result.Error.value_or(QString()).toStdString();
    EXPECT_EQ(result.Session->NtpServer(), "127.0.0.3");
    EXPECT_EQ(result.Session->NtpPort(), 11111);
    // Only one cookie record is in the answer, so the session holds exactly one.
    EXPECT_EQ(result.Session->CookieCount(), 1u);
}

// Certificate is a function rather than a pointer. The TRefusal values are built when the suite is
// registered, before SetUp has made the certificates, so Certs() may only run inside the test
// body.
struct TRefusal {
    const char* Name;
    const char* Host;
    const TTestCertificate* (*Certificate)();
    bool Alpn;
    bool Tls12Only;
    Bytes Answer;
    // Says is a substring the failure text must contain, next to the host:port prefix checked in
    // the test.
    const char* Says;
};

class NtsKeyExchangeRefusal : public ::testing::TestWithParam<TRefusal> {};

TEST_P(NtsKeyExchangeRefusal, FailsNamingWhatFailed) {
    const TRefusal& c = GetParam();
    // The server is configured only through the case's fields; Silent stays false, so every
    // refusal comes from what the server sends or fails to negotiate.
    TKeServer server({.Certificate = *c.Certificate(), .Alpn = c.Alpn, .Tls12Only = c.Tls12Only, .Answer = c.Answer});
    TNtsKeyExchange exchange;
    const TResult result = Exchange(exchange, QString::fromLatin1(c.Host), server.Port());
    EXPECT_FALSE(result.Session);
    ASSERT_TRUE(result.Error);
    EXPECT_EQ(result.Signals, 1);
    const std::string message = result.Error->toStdString();
    // The message must name the host exactly as given to start() and the port actually used.
    EXPECT_THAT(message, HasSubstr("NTS key exchange with " + std::string(c.Host) + ":" + std::to_string(server.Port())));
    EXPECT_THAT(message, HasSubstr(c.Says));
}

// A plain function, so it can fill TRefusal's function-pointer field directly.
const TTestCertificate* Local() { return &Certs().Local; }
// Building blocks for the answers in the refusal cases: the protocol record with body 0, algorithm
// 15 and a 64-byte cookie.
const Bytes Protocol = Record(0x8001, {0, 0});
const Bytes Aead = Record(0x8004, {0, 15});
const Bytes Cookie = Record(5, Bytes(64, 1));
const Bytes End = Record(0x8000, {});

// The last lambda turns each case's Name into the test name. 0x8123 is 0x8000 | 0x0123, so the
// message reports type 291 as critical. ClosedEarly sends no end record before the server closes.
// Tls12 caps the server at TLS 1.2, and the client rejects that during the handshake.
INSTANTIATE_TEST_SUITE_P(
    Refusals, NtsKeyExchangeRefusal,
    ::testing::Values(
        TRefusal{"OtherName", "localhost", [] { return &Certs().OtherName; }, true, false, {}, "certificate was refused (hostname mismatch)"},
        TRefusal{"OtherAddress", "127.0.0.1", [] { return &Certs().NameOnly; }, true, false, {}, "certificate was refused (IP address mismatch)"},
        TRefusal{"Untrusted", "localhost", [] { return &Certs().Untrusted; }, true, false, {}, "certificate was refused (self-signed certificate)"},
        TRefusal{"Expired", "localhost", [] { return &Certs().Expired; }, true, false, {}, "certificate was refused (certificate has expired)"},
        TRefusal{"NotYetValid", "localhost", [] { return &Certs().NotYetValid; }, true, false, {}, "certificate was refused (certificate is not yet valid)"},
        TRefusal{"NoAlpn", "localhost", Local, false, false, {}, "did not agree to the protocol ntske/1"},
        TRefusal{"Tls12", "localhost", Local, true, true, {}, "TLS handshake failed"},
        TRefusal{"UnknownAlgorithmOnly", "localhost", Local, true, false, Cat({Protocol, Record(0x8004, {0, 30}), Cookie, End}), "AEAD algorithm 30"},
        TRefusal{"NoAlgorithm", "localhost", Local, true, false, Cat({Protocol, Record(0x8004, {}), Cookie, End}), "none of the offered AEAD algorithms"},
        TRefusal{"ErrorRecord", "localhost", Local, true, false, Cat({Record(0x8002, {0, 1}), End}), "error 1 (Bad Request)"},
        TRefusal{"UnknownCritical", "localhost", Local, true, false, Cat({Protocol, Aead, Cookie, Record(0x8123, {}), End}), "unrecognised type 291 marked critical"},
        TRefusal{"ClosedEarly", "localhost", Local, true, false, Cat({Protocol, Aead}), "closed"}),
    [](const auto& param) { return std::string(param.param.Name); });

// OpenSSL's default verify paths: a certificate in the directory named by
// SSL_CERT_DIR (under its subject hash) is trusted as one in SSL_CERT_FILE.
TEST(NtsKeyExchange, TrustsTheDirectoryNamedBySslCertDir) {
    // A fresh certificate that is not in the environment's trust file, so only the directory can
    // vouch for it.
    const TTestCertificate certificate = MakeCertificate("DNS:localhost");
    char pattern[] = "/tmp/kelvaron-nts-certs.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // mkdtemp rewrites pattern in place. The file name is the subject hash plus ".0", the name
    // under which OpenSSL's hashed-directory lookup finds it.
    const std::string dir = pattern, file = dir + "/" + test::TrustDirectoryName(certificate);
    std::ofstream(file) << certificate.CertificatePem;
    TKeServer server({.Certificate = certificate});

    ::setenv("SSL_CERT_DIR", dir.c_str(), 1);
    // The same exchange object serves both runs. The first runs with the directory set, the second
    // after SSL_CERT_DIR is back at the environment's nonexistent path, so the later tests see the
    // usual setting.
    TNtsKeyExchange exchange;
    const TResult trusted = Exchange(exchange, QStringLiteral("localhost"), server.Port());
    ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
    const TResult refused = Exchange(exchange, QStringLiteral("localhost"), server.Port());
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());

    // The files are removed before anything is asserted, so a failing assertion here still leaves
    // nothing behind in /tmp.
    EXPECT_TRUE(trusted.Session) << trusted.Error.value_or(QString()).toStdString();
    ASSERT_TRUE(refused.Error) << "without the directory the certificate is a stranger";
    EXPECT_THAT(refused.Error->toStdString(), HasSubstr("certificate was refused"));
}

TEST(NtsKeyExchange, GivesUpAtTheDeadlineOnASilentServer) {
    // The server accepts the connection and then stays silent, so only the client's own deadline
    // can end the exchange.
    TKeServer server({.Certificate = Certs().Local, .Silent = true});
    TNtsKeyExchange exchange;
    // A 300 ms deadline keeps the test short; the failure text must quote that number.
    const TResult result = Exchange(exchange, QStringLiteral("localhost"), server.Port(), 300);
    ASSERT_TRUE(result.Error);
    EXPECT_THAT(result.Error->toStdString(), HasSubstr("no answer within 300 ms"));
    EXPECT_EQ(result.Signals, 1);
}

TEST(NtsKeyExchange, FailsWhenNobodyListens) {
    quint16 port = 0;
    {
        // The server is destroyed at the end of this block, so its port no longer has a listener
        // when the exchange connects.
        TKeServer closed({.Certificate = Certs().Local});
        port = closed.Port();
    }
    TNtsKeyExchange exchange;
    const TResult result = Exchange(exchange, QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(result.Error);
    EXPECT_THAT(result.Error->toStdString(), HasSubstr("refused"));
}

TEST(NtsKeyExchange, CanBeDestroyedAtAnyMoment) {
    TKeServer silent({.Certificate = Certs().Local, .Silent = true});
    TKeServer answering({.Certificate = Certs().Local});
    // Destroying the exchange after 0, 1, 5 and 20 ms hits it at different stages of connecting
    // and the handshake, against both a silent and an answering server.
    for (int waitMs : {0, 1, 5, 20}) {
        for (const TKeServer* server : {&silent, &answering}) {
            auto exchange = std::make_unique<TNtsKeyExchange>();
            int count = 0;
            // These connections have no context object, so count would also see a signal emitted
            // during or after the exchange's destruction.
            QObject::connect(exchange.get(), &TNtsKeyExchange::succeeded, [&] { ++count; });
            QObject::connect(exchange.get(), &TNtsKeyExchange::failed, [&] { ++count; });
            exchange->start(QStringLiteral("localhost"), server->Port(), TimeoutMs);
            QEventLoop loop;
            QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
            loop.exec();
            const int before = count;
            // The exchange is destroyed mid-way. The following 20 ms of event processing gives any
            // leftover socket or timer events a chance to fire.
            exchange.reset();
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
            EXPECT_EQ(count, before) << "no signal after destruction";
        }
    }
}

TEST(NtsKeyExchange, MayBeDeletedFromItsOwnSignal) {
    // Untrusted makes the exchange fail during certificate checks, so the failed slot runs from
    // inside the exchange's own processing.
    TKeServer server({.Certificate = Certs().Untrusted});
    auto* exchange = new TNtsKeyExchange;
    QEventLoop loop;
    bool failed = false;
    QObject::connect(exchange, &TNtsKeyExchange::failed, [&] {
        failed = true;
        // The exchange is deleted while it is emitting failed; the test passes if nothing touches
        // it afterwards and failed was seen.
        delete exchange;
        loop.quit();
    });
    exchange->start(QStringLiteral("localhost"), server.Port(), TimeoutMs);
    QTimer::singleShot(TimeoutMs + 2000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(failed);
}

TEST(NtsKeyExchange, ANewStartDropsTheExchangeUnderWay) {
    TKeServer silent({.Certificate = Certs().Local, .Silent = true});
    TKeServer answering({.Certificate = Certs().Local});
    TNtsKeyExchange exchange;
    // A first exchange with a 200 ms deadline toward the silent server. Exchange() starts again on
    // the same object before that deadline.
    exchange.start(QStringLiteral("localhost"), silent.Port(), 200);
    const TResult result = Exchange(exchange, QStringLiteral("localhost"), answering.Port());
    EXPECT_TRUE(result.Session) << result.Error.value_or(QString()).toStdString();
    // Exactly one signal, the success, so the first exchange's deadline produced no failure.
    EXPECT_EQ(result.Signals, 1);
}

}  // namespace
}  // namespace kelvaron
