/*
 * Runs a real TLS key-exchange server on a loopback port for client tests, with certificates made
 * on the fly. MakeCertificate issues a self-signed P-256 CA certificate for given names and
 * validity, and TrustDirectoryName gives the hashed file name under which OpenSSL's directory
 * lookup finds it. TKeServer loads one certificate, listens, and serves one connection at a time
 * on its own thread: it reads until a whole request has arrived, exports both NTS keys, stores
 * request and keys under Mutex_ for the test, and writes the configured answer. Destruction wakes
 * the blocked thread with socket shutdowns before joining it.
 */
#include "nts_ke_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "sntp/nts_records.h"

namespace kelvaron::test {

namespace {

// Adapts an OpenSSL free function to a unique_ptr deleter, so keys, certificates and BIO chains
// are released on every exit, a throw from Require included.
template <typename T, void (*Free)(T*)>
struct TFree {
    void operator()(T* p) const { Free(p); }
};
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TCert = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;

// Turns a failed OpenSSL step into an exception naming that step.
void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// Copies the whole content of a memory BIO into a string.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void AddExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject in the context, as it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Require(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

// ALPN protocol list in wire form: a length byte, 7, then ntske/1.
const unsigned char Alpn[] = {7, 'n', 't', 's', 'k', 'e', '/', '1'};

// Picks ntske/1 when the client offers it and aborts the handshake with a fatal alert otherwise.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in, unsigned int inLength,
               void*) {
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, outLength, Alpn, sizeof Alpn, in, inLength) != OPENSSL_NPN_NEGOTIATED) {
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

// Writes the type as given, critical bit included, unlike the test-side helper; the length is the
// body size, high byte first.
std::vector<std::uint8_t> Record(std::uint16_t type, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
                                  static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

// The two offsets count seconds from now, so a negative notAfterSeconds gives an expired
// certificate.
TTestCertificate MakeCertificate(const std::string& altNames, long notBeforeSeconds, long notAfterSeconds) {
    TKey key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "key");
    TCert cert(X509_new());
    Require(cert && X509_set_version(cert.get(), 2) == 1, "version");
    // A process-wide atomic counter gives each certificate its own serial and name, even with
    // tests on several threads.
    static std::atomic<long> serial{1};
    const long number = serial++;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterSeconds);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // A name of its own: the trust store finds an issuer by its name.
    const std::string common = "Kelvaron test " + std::to_string(number);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1, 0);
    Require(X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key.get()) == 1, "names");
    // CA:TRUE lets the certificate serve as its own trust anchor; altNames is in OpenSSL's
    // extension configuration syntax.
    AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), NID_subject_alt_name, altNames);
    Require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    TBio certBio(BIO_new(BIO_s_mem())), keyBio(BIO_new(BIO_s_mem()));
    Require(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "PEM");
    Require(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM key");
    return {BioText(certBio.get()), BioText(keyBio.get())};
}

std::string TrustDirectoryName(const TTestCertificate& certificate) {
    TBio bio(BIO_new_mem_buf(certificate.CertificatePem.data(), static_cast<int>(certificate.CertificatePem.size())));
    TCert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    Require(cert != nullptr, "PEM read");
    char name[32];
    // Eight hex digits of the subject name hash, then .0: the file name OpenSSL's hashed trust
    // directory looks up.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
    return name;
}

std::vector<std::vector<std::uint8_t>> TKeServer::DefaultCookies() {
    return {std::vector<std::uint8_t>(64, 0xc1), std::vector<std::uint8_t>(64, 0xc2), std::vector<std::uint8_t>(64, 0xc3)};
}

TKeServer::TKeServer(TKeServerBehaviour behaviour) : Behaviour_(std::move(behaviour)) {
    // With no answer given, the server replies with Next Protocol 0, AEAD 15, three default
    // cookies and End of Message, all but the cookies marked critical.
    if (Behaviour_.Answer.empty()) {
        auto add = [this](const std::vector<std::uint8_t>& r) { Behaviour_.Answer.insert(Behaviour_.Answer.end(), r.begin(), r.end()); };
        add(Record(0x8001, {0, 0}));
        add(Record(0x8004, {0, 15}));
        for (const auto& cookie : DefaultCookies()) add(Record(5, cookie));
        add(Record(0x8000, {}));
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    Ctx_ = ctx;
    Require(ctx != nullptr, "server context");
    // Tls12Only caps the protocol version; without Alpn no selection callback is set, so the
    // server answers without ALPN.
    if (Behaviour_.Tls12Only) SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    if (Behaviour_.Alpn) SSL_CTX_set_alpn_select_cb(ctx, SelectAlpn, nullptr);
    TBio certBio(BIO_new_mem_buf(Behaviour_.Certificate.CertificatePem.data(), static_cast<int>(Behaviour_.Certificate.CertificatePem.size())));
    TBio keyBio(BIO_new_mem_buf(Behaviour_.Certificate.KeyPem.data(), static_cast<int>(Behaviour_.Certificate.KeyPem.size())));
    TCert cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    TKey key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    Require(cert && key && SSL_CTX_use_certificate(ctx, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx, key.get()) == 1,
            "server certificate");

    // Binds port 0 on loopback, so the system picks a free port, which getsockname reads back.
    ListenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    Require(ListenFd_ >= 0 && ::bind(ListenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(ListenFd_, 8) == 0 &&
                ::getsockname(ListenFd_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "listening socket");
    Port_ = ntohs(address.sin_port);
    // Started last, once the context, socket and port that Serve uses are set.
    Thread_ = std::thread([this] { Serve(); });
}

TKeServer::~TKeServer() {
    // Stopping_ is set first so Serve leaves its loop; the shutdowns wake a blocked accept and a
    // blocked read on a live connection.
    Stopping_ = true;
    ::shutdown(ListenFd_, SHUT_RDWR);
    const int connection = ConnectionFd_.load();
    if (connection >= 0) ::shutdown(connection, SHUT_RDWR);
    Thread_.join();
    ::close(ListenFd_);
    // The context is freed only after the thread that uses it has ended.
    SSL_CTX_free(static_cast<SSL_CTX*>(Ctx_));
}

std::vector<std::uint8_t> TKeServer::Request() const {
    std::lock_guard lock(Mutex_);
    return Request_;
}

TNtsKeys TKeServer::Keys() const {
    std::lock_guard lock(Mutex_);
    return Keys_;
}

void TKeServer::Serve() {
    while (!Stopping_) {
        const int fd = ::accept(ListenFd_, nullptr, nullptr);
        if (fd < 0) break;
        // Published so the destructor can shut this connection; a stop that came between accept
        // and this store is caught by the check that follows.
        ConnectionFd_ = fd;
        if (Stopping_) ::shutdown(fd, SHUT_RDWR);
        ++Connections_;
        Handle(fd);
        ConnectionFd_ = -1;
        ::close(fd);
    }
}

// Silent drains bytes without starting TLS, so a client's handshake gets no reply until it gives
// up or the connection is shut.
void TKeServer::Handle(int fd) {
    if (Behaviour_.Silent) {
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        return;
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(Ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::vector<std::uint8_t> request;
        std::uint8_t buffer[1024];
        std::size_t length = 0;
        // Reads until NtsKeMessageLength reports a whole request; end of stream or a malformed or
        // oversized request leaves length 0, and the connection closes with no answer.
        while (length == 0) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            request.insert(request.end(), buffer, buffer + n);
            try {
                length = NtsKeMessageLength(request.data(), request.size());
            } catch (const ENtsError&) {
                break;
            }
        }
        if (length != 0) {
            TNtsKeys keys;
            const char label[] = "EXPORTER-network-time-security";
            // The context holds protocol 0 and AEAD 15 as the default answer negotiates, then 0
            // for client-to-server and 1 for server-to-client; the label's terminating zero is not
            // counted.
            const unsigned char c2s[] = {0, 0, 0, 15, 0}, s2c[] = {0, 0, 0, 15, 1};
            SSL_export_keying_material(ssl, keys.ClientToServer.data(), 32, label, sizeof label - 1, c2s, 5, 1);
            SSL_export_keying_material(ssl, keys.ServerToClient.data(), 32, label, sizeof label - 1, s2c, 5, 1);
            {
                // Stored before the answer is written, so a test reading Request or Keys after its
                // client has the answer sees them.
                std::lock_guard lock(Mutex_);
                Request_ = request;
                Keys_ = keys;
            }
            SSL_write(ssl, Behaviour_.Answer.data(), static_cast<int>(Behaviour_.Answer.size()));
            SSL_shutdown(ssl);
            // Until the client closes: closing with its close_notify unread
            // would reset the connection under the answer.
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
    }
    SSL_free(ssl);
    // Clears this thread's OpenSSL error queue so a failed handshake leaves nothing behind for the
    // next connection.
    ERR_clear_error();
}

}  // namespace kelvaron::test
