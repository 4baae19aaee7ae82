// Test helpers for the NTS key exchange: certificates made with OpenSSL's
// API, and a small TLS key-exchange server on 127.0.0.1 that answers with
// bytes the test chooses (or stays silent), in a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sntp/nts_ntp.h"

namespace kelvaron::test {

struct TTestCertificate {
    std::string CertificatePem;
    std::string KeyPem;
};

// A self-signed P-256 certificate (CA:TRUE, as `openssl req -x509` makes
// them) for the subject alternative names `altNames` (e.g.
// "DNS:localhost,IP:127.0.0.1"), valid from now + notBeforeSeconds to now +
// notAfterSeconds.
TTestCertificate MakeCertificate(const std::string& altNames, long notBeforeSeconds = -3600,
                                 long notAfterSeconds = 86400);

// The file name under which OpenSSL looks the certificate up in a trust
// directory (SSL_CERT_DIR): its subject's hash and ".0".
std::string TrustDirectoryName(const TTestCertificate& certificate);

struct TKeServerBehaviour {
    TTestCertificate Certificate{};
    bool Alpn = true;              // select "ntske/1"; false: negotiate no protocol
    bool Tls12Only = false;        // offer TLS 1.2 and nothing newer
    bool Silent = false;           // accept the connection, then say nothing
    std::vector<std::uint8_t> Answer{};  // the records sent after the request (empty: a usable answer)
};

class TKeServer {
public:
    explicit TKeServer(TKeServerBehaviour behaviour);
    ~TKeServer();
    TKeServer(const TKeServer&) = delete;
    TKeServer& operator=(const TKeServer&) = delete;

    std::uint16_t Port() const { return Port_; }
    int Connections() const { return Connections_; }
    // From the last completed exchange: the request received and the keys
    // the server's side of TLS exports.
    std::vector<std::uint8_t> Request() const;
    TNtsKeys Keys() const;

    // The cookies of the default answer.
    static std::vector<std::vector<std::uint8_t>> DefaultCookies();

private:
    void Serve();
    void Handle(int fd);

    TKeServerBehaviour Behaviour_;
    void* Ctx_ = nullptr;  // SSL_CTX
    int ListenFd_ = -1;
    std::atomic<int> ConnectionFd_{-1};
    std::atomic<bool> Stopping_{false};
    std::atomic<int> Connections_{0};
    std::uint16_t Port_ = 0;
    mutable std::mutex Mutex_;
    std::vector<std::uint8_t> Request_;
    TNtsKeys Keys_{};
    std::thread Thread_;
};

}  // namespace kelvaron::test
