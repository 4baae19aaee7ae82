#include "sntp/nts_ke.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sntp/nts_records.h"
#include "sntp/nts_trust.h"

namespace kelvaron {

namespace {

const char ExporterLabel[] = "EXPORTER-network-time-security";
const unsigned char Alpn[] = {7, 'n', 't', 's', 'k', 'e', '/', '1'};

struct TSslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct TSslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// The reason at the top of OpenSSL's error queue, or `fallback`.
QString OpenSslReason(const char* fallback) {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return QString::fromLatin1(fallback);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    const char* reason = ERR_reason_error_string(code);
    return QString::fromLatin1(reason != nullptr ? reason : text);
}

}  // namespace

// The TLS context with the trust store, made on a pool thread: reading the
// system's store (OpenSSL's default file holds every root certificate, and
// Windows' root store is decoded certificate by certificate) takes
// a good part of a second on a slow machine. The exchange that asked may be
// gone when it is ready; `Owner` (guarded by `Mutex`) says whom to tell.
struct TNtsKeyExchange::TContextJob {
    std::mutex Mutex;
    TNtsKeyExchange* Owner = nullptr;
    std::unique_ptr<SSL_CTX, TSslCtxFree> Ctx;
    QString Error;
};

struct TNtsKeyExchange::TTls {
    std::unique_ptr<SSL_CTX, TSslCtxFree> Ctx;
    std::unique_ptr<SSL, TSslFree> Ssl;
    BIO* Incoming = nullptr;  // owned by Ssl
    BIO* Outgoing = nullptr;  // owned by Ssl
    bool Connected = false;
    bool RequestSent = false;
    std::vector<std::uint8_t> Received;
};

namespace {

// RFC 8915 section 3: TLS 1.3 or later only; ALPN "ntske/1"; the
// certificate verified against the default trust store (on Windows with the
// system's root store added).
std::unique_ptr<SSL_CTX, TSslCtxFree> MakeContext(QString& error) {
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, TSslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(ctx.get()) != 1 || SSL_CTX_set_alpn_protos(ctx.get(), Alpn, sizeof Alpn) != 0) {
        error = "TLS cannot be set up: " + OpenSslReason("no context");
        return nullptr;
    }
#ifdef _WIN32
    // Windows keeps its trusted roots in its own store, not in files. One
    // that cannot be opened leaves the default paths: a server they do not
    // vouch for then fails as untrusted.
    AddWindowsRootCertificates(SSL_CTX_get_cert_store(ctx.get()));
#endif
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx;
}

}  // namespace

TNtsKeyExchange::TNtsKeyExchange(QObject* parent)
    : QObject(parent), Socket_(new QTcpSocket(this)), Deadline_(new QTimer(this)) {
    Deadline_->setSingleShot(true);
    connect(Socket_, &QTcpSocket::connected, this, &TNtsKeyExchange::OnConnected);
    connect(Socket_, &QTcpSocket::readyRead, this, &TNtsKeyExchange::OnReadyRead);
    connect(Socket_, &QTcpSocket::errorOccurred, this, &TNtsKeyExchange::OnSocketError);
    connect(Deadline_, &QTimer::timeout, this, &TNtsKeyExchange::OnDeadline);
}

TNtsKeyExchange::~TNtsKeyExchange() {
    DropJob();
    // The socket is a child: disconnect first so that closing it in the
    // base class's destructor calls no handler of this half-destroyed object.
    Socket_->disconnect(this);
    Socket_->abort();
}

bool TNtsKeyExchange::isRunning() const { return Tls_ != nullptr; }

void TNtsKeyExchange::DropJob() {
    if (!Job_) return;
    std::lock_guard lock(Job_->Mutex);
    Job_->Owner = nullptr;
    Job_.reset();
}

void TNtsKeyExchange::abort() {
    ++Generation_;
    Stop();
    Socket_->abort();
}

void TNtsKeyExchange::start(const QString& host, quint16 port, int timeoutMs) {
    abort();
    Host_ = host;
    Port_ = port;
    TimeoutMs_ = timeoutMs;
    Deadline_->start(timeoutMs);
    Tls_ = std::make_unique<TTls>();

    auto job = std::make_shared<TContextJob>();
    job->Owner = this;
    Job_ = job;
    QThreadPool::globalInstance()->start([job] {
        QString error;
        auto ctx = MakeContext(error);
        std::lock_guard lock(job->Mutex);
        job->Ctx = std::move(ctx);
        job->Error = error;
        // While the lock is held the owner cannot be destroyed (its
        // destructor takes the lock first); once posted, the call is
        // dropped with the owner.
        if (job->Owner != nullptr) {
            QMetaObject::invokeMethod(
                job->Owner, [owner = job->Owner, job] { owner->OnContextReady(job); }, Qt::QueuedConnection);
        }
    });
    Socket_->connectToHost(host, port);
}

void TNtsKeyExchange::OnContextReady(const std::shared_ptr<TContextJob>& job) {
    if (job != Job_ || !Tls_) return;
    std::unique_ptr<SSL_CTX, TSslCtxFree> ctx;
    QString error;
    {
        std::lock_guard lock(job->Mutex);
        ctx = std::move(job->Ctx);
        error = job->Error;
    }
    DropJob();
    if (!ctx) return Fail(error);

    std::unique_ptr<SSL, TSslFree> ssl(SSL_new(ctx.get()));
    if (!ssl) return Fail("TLS cannot be set up: " + OpenSslReason("no connection"));
    const QByteArray name = Host_.toUtf8();
    if (QHostAddress address; address.setAddress(Host_)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), name.constData()) != 1) {
            return Fail("TLS cannot be set up for the address " + Host_);
        }
    } else {
        SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set_tlsext_host_name(ssl.get(), name.constData()) != 1 || SSL_set1_host(ssl.get(), name.constData()) != 1) {
            return Fail("TLS cannot be set up for the name " + Host_);
        }
    }
    BIO* incoming = BIO_new(BIO_s_mem());
    BIO* outgoing = BIO_new(BIO_s_mem());
    if (incoming == nullptr || outgoing == nullptr) {
        BIO_free(incoming);
        BIO_free(outgoing);
        return Fail(QStringLiteral("TLS cannot be set up: no memory buffers"));
    }
    SSL_set_bio(ssl.get(), incoming, outgoing);
    SSL_set_connect_state(ssl.get());
    Tls_->Ctx = std::move(ctx);
    Tls_->Ssl = std::move(ssl);
    Tls_->Incoming = incoming;
    Tls_->Outgoing = outgoing;
    if (Tls_->Connected) Pump();
}

void TNtsKeyExchange::OnConnected() {
    if (!Tls_) return;
    Tls_->Connected = true;
    if (Tls_->Ssl) Pump();
}

void TNtsKeyExchange::OnReadyRead() {
    if (!Tls_ || !Tls_->Ssl) return;  // the server speaks first only after our hello; keep it buffered
    const QByteArray data = Socket_->readAll();
    if (!data.isEmpty() && BIO_write(Tls_->Incoming, data.constData(), static_cast<int>(data.size())) != data.size()) {
        return Fail(QStringLiteral("TLS: the received data cannot be buffered"));
    }
    Pump();
}

void TNtsKeyExchange::OnSocketError() {
    if (!Tls_) return;
    // A server that closes after its answer: read what is left first.
    if (Tls_->Ssl && Socket_->bytesAvailable() > 0) OnReadyRead();
    if (!Tls_) return;
    Fail(Socket_->errorString());
}

void TNtsKeyExchange::OnDeadline() {
    if (Tls_) Fail(QStringLiteral("no answer within %1 ms").arg(TimeoutMs_));
}

bool TNtsKeyExchange::Flush() {
    char buffer[4096];
    while (BIO_ctrl_pending(Tls_->Outgoing) > 0) {
        const int n = BIO_read(Tls_->Outgoing, buffer, sizeof buffer);
        if (n <= 0) break;
        if (Socket_->write(buffer, n) != n) {
            Fail("the request cannot be sent: " + Socket_->errorString());
            return false;
        }
    }
    return true;
}

void TNtsKeyExchange::Pump() {
    SSL* ssl = Tls_->Ssl.get();
    ERR_clear_error();
    if (!SSL_is_init_finished(ssl)) {
        const int result = SSL_do_handshake(ssl);
        if (!Flush()) return;
        if (result != 1) {
            const int error = SSL_get_error(ssl, result);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
            const long verified = SSL_get_verify_result(ssl);
            if (verified != X509_V_OK) {
                return Fail(QStringLiteral("the server's certificate was refused (%1)")
                                .arg(QString::fromLatin1(X509_verify_cert_error_string(verified))));
            }
            return Fail("the TLS handshake failed (" + OpenSslReason("connection closed") + ")");
        }
        const unsigned char* protocol = nullptr;
        unsigned int protocolLength = 0;
        SSL_get0_alpn_selected(ssl, &protocol, &protocolLength);
        if (protocolLength != sizeof Alpn - 1 || std::memcmp(protocol, Alpn + 1, protocolLength) != 0) {
            return Fail(QStringLiteral("the server did not agree to the protocol ntske/1 (ALPN)"));
        }
    }
    if (!Tls_->RequestSent) {
        const std::vector<std::uint8_t> request = BuildNtsKeRequest();
        if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
            return Fail("the request cannot be sent (" + OpenSslReason("TLS write failed") + ")");
        }
        Tls_->RequestSent = true;
        if (!Flush()) return;
    }
    std::uint8_t buffer[4096];
    bool closed = false;
    for (;;) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0) {
            Tls_->Received.insert(Tls_->Received.end(), buffer, buffer + n);
            if (Tls_->Received.size() > NtsKeMaxMessage) break;
            continue;
        }
        const int error = SSL_get_error(ssl, n);
        if (!Flush()) return;  // TLS 1.3 may answer (e.g. a key update) while reading
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
        if (error == SSL_ERROR_ZERO_RETURN) {
            closed = true;
            break;
        }
        return Fail("reading the answer failed (" + OpenSslReason("TLS read failed") + ")");
    }

    try {
        const std::size_t length = NtsKeMessageLength(Tls_->Received.data(), Tls_->Received.size());
        if (length == 0) {
            if (closed) Fail(QStringLiteral("the server closed the connection before the end of its answer"));
            return;
        }
        const TNtsKeAnswer answer = ParseNtsKeAnswer(Tls_->Received.data(), length);
        // RFC 8915 section 5.1: the context is the protocol, the algorithm
        // and 0 for the client-to-server key, 1 for the other.
        TNtsKeys keys;
        const unsigned char contextC2S[] = {0, NtsProtocolNtpV4, 0, static_cast<unsigned char>(answer.Aead), 0};
        const unsigned char contextS2C[] = {0, NtsProtocolNtpV4, 0, static_cast<unsigned char>(answer.Aead), 1};
        if (SSL_export_keying_material(ssl, keys.ClientToServer.data(), keys.ClientToServer.size(), ExporterLabel,
                                       sizeof ExporterLabel - 1, contextC2S, sizeof contextC2S, 1) != 1 ||
            SSL_export_keying_material(ssl, keys.ServerToClient.data(), keys.ServerToClient.size(), ExporterLabel,
                                       sizeof ExporterLabel - 1, contextS2C, sizeof contextS2C, 1) != 1) {
            return Fail("the keys cannot be exported (" + OpenSslReason("exporter failed") + ")");
        }
        const std::string ntpServer = answer.NtpServer.empty() ? Host_.toStdString() : answer.NtpServer;
        Succeed(TNtsSession(keys, answer.Cookies, ntpServer, answer.NtpPort.value_or(NtsDefaultNtpPort)));
    } catch (const ENtsError& error) {
        // The codec's text begins with "NTS key exchange: ".
        QString what = QString::fromStdString(error.what());
        what.remove(QStringLiteral("NTS key exchange: "));
        Fail(what);
    }
}

void TNtsKeyExchange::Stop() {
    Deadline_->stop();
    DropJob();
    if (Tls_ && Tls_->Ssl && SSL_is_init_finished(Tls_->Ssl.get())) {
        // close_notify, so the server sees an orderly end.
        SSL_shutdown(Tls_->Ssl.get());
        char buffer[256];
        int n = 0;
        while ((n = BIO_read(Tls_->Outgoing, buffer, sizeof buffer)) > 0) Socket_->write(buffer, n);
    }
    Tls_.reset();
    ERR_clear_error();
}

void TNtsKeyExchange::Fail(const QString& what) {
    const QString message = QStringLiteral("NTS key exchange with %1:%2: %3").arg(Host_).arg(Port_).arg(what);
    Stop();
    Socket_->abort();
    const quint64 generation = Generation_;
    QMetaObject::invokeMethod(
        this, [this, generation, message] {
            if (generation == Generation_) emit failed(message);
        },
        Qt::QueuedConnection);
}

void TNtsKeyExchange::Succeed(const TNtsSession& session) {
    Stop();
    Socket_->disconnectFromHost();
    const quint64 generation = Generation_;
    QMetaObject::invokeMethod(
        this, [this, generation, session] {
            if (generation == Generation_) emit succeeded(session);
        },
        Qt::QueuedConnection);
}

}  // namespace kelvaron
