// Authenticated NTP as the exchange's protocol: each request spends one
// cookie of the session a key exchange left, and only a reply that echoes
// the request's Unique Identifier and authenticates under the
// server-to-client key is handed on as a reply. Everything else that comes
// (altered, replayed, with another identifier, without authenticator) is no
// time and the exchange waits on; what was wrong with it is kept for the
// report. An NTS NAK ends the exchange without a time, and leaves the
// session without cookies, so that a key exchange comes next.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>

#include "sntp/exchange.h"
#include "sntp/nts_ntp.h"
#include "sntp/nts_service.h"

namespace kelvaron {

class TNtsExchangeProtocol final : public TNtsProtocol {
public:
    explicit TNtsExchangeProtocol(std::shared_ptr<TNtsSession> session);

    // Raises ESntpError when the session has no cookie left.
    TRequest NewRequest() override;
    TDatagramOutcome Examine(const QByteArray& datagram, const TRequest& request, bool fromServer) override;

    QString LastProblem() const override { return FLastProblem; }
    bool SawNak() const override { return FSawNak; }
    // Cookies the accepted reply brought.
    std::size_t NewCookies() const { return FNewCookies; }

private:
    std::shared_ptr<TNtsSession> FSession;
    std::map<std::uint64_t, TNtsRequest> FRequests;  // by the transmit field
    QString FLastProblem;
    bool FSawNak = false;
    std::size_t FNewCookies = 0;
};

}  // namespace kelvaron
