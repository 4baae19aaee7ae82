// The Network Time Security key exchange (RFC 8915 section 4) as an
// asynchronous object: TLS 1.3 with OpenSSL over a QTcpSocket (memory BIOs,
// driven by the socket's signals), ALPN "ntske/1", the server's certificate
// checked against OpenSSL's default trust store (SSL_CERT_FILE and
// SSL_CERT_DIR count) and the host name or address, keys from the TLS
// exporter (section 5.1). Nothing blocks: the caller's event loop runs it,
// the trust store is read on a thread of Qt's global pool, and a deadline
// bounds it all.
//
// Windows: the trust store is OpenSSL's default one (SSL_CERT_FILE and
// SSL_CERT_DIR count there too) with the system's root store "ROOT" added
// (sntp/nts_trust.h).
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "sntp/nts_ntp.h"

class QTcpSocket;
class QTimer;

namespace kelvaron {

class TNtsKeyExchange final : public QObject {
    Q_OBJECT
public:
    explicit TNtsKeyExchange(QObject* parent = nullptr);
    // May be destroyed at any moment, also from a slot of its own signals;
    // an exchange under way is dropped without a signal.
    ~TNtsKeyExchange() override;

    // Starts a key exchange with host:port (a name, or an IPv4 or IPv6
    // address, which the certificate must then name), aborting one under
    // way. Exactly one of succeeded() and failed() follows, from the event
    // loop (never from within start()), at the latest after timeoutMs.
    void start(const QString& host, quint16 port = NtsDefaultKePort, int timeoutMs = 5000);
    // Drops an exchange under way without a signal.
    void abort();
    bool isRunning() const;

signals:
    // The keys and cookies; the NTP server is the one the answer named, else
    // the key-exchange host, on the named port, else 123.
    void succeeded(const kelvaron::TNtsSession& session);
    // What failed, beginning with "NTS key exchange with host:port".
    void failed(const QString& message);

private:
    struct TTls;
    struct TContextJob;
    void OnContextReady(const std::shared_ptr<TContextJob>& job);
    void DropJob();
    void OnConnected();
    void OnReadyRead();
    void OnSocketError();
    void OnDeadline();
    void Pump();
    bool Flush();
    void Fail(const QString& what);
    void Succeed(const TNtsSession& session);
    void Stop();

    QTcpSocket* Socket_;
    QTimer* Deadline_;
    std::unique_ptr<TTls> Tls_;
    std::shared_ptr<TContextJob> Job_;  // the TLS context being made
    QString Host_;
    quint16 Port_ = NtsDefaultKePort;
    int TimeoutMs_ = 0;
    quint64 Generation_ = 0;  // results of an older exchange are dropped
};

}  // namespace kelvaron
