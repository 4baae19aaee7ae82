// Network Time Security in the Windows build, against a real chronyd that
// serves it on 127.0.0.1 (key exchange on port 4460, NTP on 123) with a
// certificate for localhost made by the caller. Run by wine_checks.py
// inside `unshare -r -n`, from the folder of the unpacked zip, so that it
// loads the zip's Qt and OpenSSL DLLs; SSL_CERT_FILE names the certificate
// (a Windows path: Z:/...). Not a CTest test: it needs that server.
//   - a key exchange and 20 authenticated requests with its cookies, the
//     best offset within 1 ms of chronyd's clock (this machine's);
//   - without SSL_CERT_FILE the server is untrusted;
//   - in a second run, with the certificate in the system's root store
//     instead (NtsWineRootStore), the server is trusted through it.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QUdpSocket>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sntp/nts_ke.h"

namespace kelvaron {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// No test may reach the real clock setter.
class TRefusingSetter final : public TClockSetter {
public:
    TSetClockResult SetUtc(TDateTime) override {
        ADD_FAILURE() << "the probe reached the process-wide clock setter";
        return {false, ERROR_ACCESS_DENIED, "Refused by the probe"};
    }
};
const bool GuardInstalled = [] {
    ReplaceClockSetter(std::make_shared<TRefusingSetter>());
    return true;
}();

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "nts_probe";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { App.reset(); }
    std::unique_ptr<QCoreApplication> App;
};
const auto* const appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

struct TKeResult {
    std::optional<TNtsSession> Session;
    QString Error;
};

TKeResult KeyExchange() {
    TKeResult result;
    TNtsKeyExchange exchange;
    QEventLoop loop;
    QObject::connect(&exchange, &TNtsKeyExchange::succeeded, &loop, [&](const TNtsSession& session) {
        result.Session = session;
        loop.quit();
    });
    QObject::connect(&exchange, &TNtsKeyExchange::failed, &loop, [&](const QString& message) {
        result.Error = message;
        loop.quit();
    });
    exchange.start(QStringLiteral("localhost"), NtsDefaultKePort, 10000);
    loop.exec();
    return result;
}

std::int64_t NowUnixNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct TExchange {
    Bytes Reply;
    std::int64_t SentNanos = 0;
    std::int64_t ReceivedNanos = 0;
};

// One datagram to 127.0.0.1:123 and the first answer within two seconds.
TExchange SendAndReceive(const Bytes& request) {
    TExchange exchange;
    QUdpSocket socket;
    EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    exchange.SentNanos = NowUnixNanos();
    EXPECT_EQ(socket.writeDatagram(reinterpret_cast<const char*>(request.data()), static_cast<qint64>(request.size()),
                                   QHostAddress::LocalHost, 123),
              static_cast<qint64>(request.size()));
    if (socket.waitForReadyRead(2000)) {
        exchange.ReceivedNanos = NowUnixNanos();
        Bytes buffer(2048);
        const qint64 n = socket.readDatagram(reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(buffer.size()));
        if (n > 0) buffer.resize(static_cast<std::size_t>(n)), exchange.Reply = buffer;
    }
    return exchange;
}

// SSL_CERT_FILE as the caller set it (chronyd's certificate), put back
// after each test.
class NtsWine : public ::testing::Test {
protected:
    void SetUp() override {
        const char* file = std::getenv("SSL_CERT_FILE");
        ASSERT_NE(file, nullptr) << "SSL_CERT_FILE must name chronyd's certificate";
        CertFile_ = file;
    }
    void TearDown() override { qputenv("SSL_CERT_FILE", QByteArray::fromStdString(CertFile_)); }
    static void ForgetCertFile() { qunsetenv("SSL_CERT_FILE"); }
    std::string CertFile_;
};

TEST_F(NtsWine, OneKeyExchangeServesTwentyAuthenticatedRequests) {
    QElapsedTimer timer;
    timer.start();
    const TKeResult ke = KeyExchange();
    std::printf("key exchange: %lld ms\n", static_cast<long long>(timer.elapsed()));
    ASSERT_TRUE(ke.Session) << ke.Error.toStdString();
    TNtsSession session = *ke.Session;
    EXPECT_EQ(session.NtpServer(), "localhost");
    EXPECT_EQ(session.NtpPort(), 123);

    double bestDelay = 1e9, bestOffset = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(session.NeedsKeyExchange()) << i;
        TNtsRequest request = session.BuildRequest();
        const TExchange exchange = SendAndReceive(request.Datagram);
        ASSERT_FALSE(exchange.Reply.empty()) << "no reply to request " << i;
        const TNtsReplyOutcome outcome = session.CheckReply(request, exchange.Reply, true);
        ASSERT_EQ(outcome.Verdict, TNtsReplyVerdict::Authentic) << i << ": " << outcome.Problem;
        EXPECT_EQ(outcome.Reply.Stratum, 3);
        const double t2MinusT1 =
            NtpSecondsBetween(outcome.Reply.Receive, NtpTimestampFromUnixNanos(exchange.SentNanos));
        const double t4MinusT3 =
            NtpSecondsBetween(NtpTimestampFromUnixNanos(exchange.ReceivedNanos), outcome.Reply.Transmit);
        if (t2MinusT1 + t4MinusT3 < bestDelay) bestDelay = t2MinusT1 + t4MinusT3, bestOffset = (t2MinusT1 - t4MinusT3) / 2;
    }
    std::printf("best of 20 authenticated exchanges: offset %.3f ms, delay %.3f ms\n", bestOffset * 1e3,
                bestDelay * 1e3);
    EXPECT_NEAR(bestOffset, 0.0, 0.001) << "with a delay of " << bestDelay * 1e3 << " ms";
}

TEST_F(NtsWine, WithoutTheCertificateTheServerIsUntrusted) {
    ForgetCertFile();
    const TKeResult ke = KeyExchange();
    EXPECT_FALSE(ke.Session);
    EXPECT_THAT(ke.Error.toStdString(), HasSubstr("NTS key exchange with localhost:4460: the server's certificate was refused"));
}

// chronyd's certificate (PEM, SSL_CERT_FILE) in DER.
Bytes CertificateDer(const std::string& path) {
    Bytes der;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return der;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (certificate == nullptr) return der;
    const int size = i2d_X509(certificate, nullptr);
    der.resize(static_cast<std::size_t>(size));
    unsigned char* out = der.data();
    i2d_X509(certificate, &out);
    X509_free(certificate);
    return der;
}

// Run with the certificate among the host's CA certificates (Wine's root
// store is made from them) and without SSL_CERT_FILE: only the Windows root
// store can vouch for the server. KELVARON_NTS_CERT names the certificate.
TEST(NtsWineRootStore, TheServerIsTrustedThroughTheWindowsRootStore) {
    ASSERT_EQ(std::getenv("SSL_CERT_FILE"), nullptr) << "SSL_CERT_FILE would vouch for the server on its own";
    const char* path = std::getenv("KELVARON_NTS_CERT");
    ASSERT_NE(path, nullptr) << "KELVARON_NTS_CERT must name chronyd's certificate";
    const Bytes der = CertificateDer(path);
    ASSERT_FALSE(der.empty()) << "cannot read " << path;
    bool inRoot = false;
    HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
    ASSERT_NE(root, nullptr) << GetLastError();
    PCCERT_CONTEXT context = nullptr;
    while ((context = CertEnumCertificatesInStore(root, context)) != nullptr) {
        inRoot = inRoot || Bytes(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded) == der;
    }
    CertCloseStore(root, 0);
    ASSERT_TRUE(inRoot) << "the certificate is not in the system's root store";

    const TKeResult ke = KeyExchange();
    EXPECT_TRUE(ke.Session) << ke.Error.toStdString();
}

}  // namespace
}  // namespace kelvaron
