// The NTS code's side of the service: the key exchange over TLS and the
// authenticated requests, both from the objects of this module.
#include <QObject>

#include "sntp/nts_exchange.h"
#include "sntp/nts_ke.h"
#include "sntp/nts_service.h"

namespace kelvaron {

namespace {

class TBuiltInNtsService final : public TNtsService {
public:
    std::shared_ptr<void> StartKeyExchange(const QString& host, quint16 port, int timeoutMs,
                                           TNtsKeyExchangeDone done) override {
        // deleteLater: the handle may be dropped from the key exchange's own
        // signal.
        std::shared_ptr<TNtsKeyExchange> exchange(new TNtsKeyExchange, [](TNtsKeyExchange* e) {
            e->abort();
            e->deleteLater();
        });
        QObject::connect(exchange.get(), &TNtsKeyExchange::succeeded, [done](const TNtsSession& session) {
            done({std::make_shared<TNtsSession>(session), {}});
        });
        QObject::connect(exchange.get(), &TNtsKeyExchange::failed,
                         [done](const QString& message) { done({nullptr, message}); });
        exchange->start(host, port, timeoutMs);
        return exchange;
    }

    std::shared_ptr<TNtsProtocol> NewExchangeProtocol(std::shared_ptr<TNtsSession> session) override {
        return std::make_shared<TNtsExchangeProtocol>(std::move(session));
    }
};

}  // namespace

TNtsService* BuiltInNtsService() {
    static TBuiltInNtsService service;
    return &service;
}

}  // namespace kelvaron
