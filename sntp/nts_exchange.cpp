/*
 * Adapts an NTS session to the exchange's request and reply interface. NewRequest asks the session
 * for a request, keeps it in FRequests under its cookie, and returns the datagram bytes with that
 * cookie. Examine finds the stored request by the cookie of the request it is given, and the
 * session checks the received bytes against it. Only an authentic reply becomes
 * TDatagramVerdict::Reply. A NAK goes through the plain SNTP judgement. Anything else is answered
 * as WrongOriginate, so the exchange keeps waiting, and the session's problem text is kept in
 * FLastProblem.
 */
#include "sntp/nts_exchange.h"

#include <span>
#include <utility>

#include "sntp/sntp_transport.h"

namespace kelvaron {

TNtsExchangeProtocol::TNtsExchangeProtocol(std::shared_ptr<TNtsSession> session) : FSession(std::move(session)) {}

TExchangeProtocol::TRequest TNtsExchangeProtocol::NewRequest() {
    // This is checked before BuildRequest, so no request is built and FRequests stays unchanged
    // when the exception is thrown.
    if (FSession->NeedsKeyExchange()) {
        throw ESntpError("Cannot send an NTS request: no cookie is left (a new key exchange is needed)");
    }
    TNtsRequest request = FSession->BuildRequest();
    TRequest sent{QByteArray(reinterpret_cast<const char*>(request.Datagram.data()),
                             static_cast<qsizetype>(request.Datagram.size())),
                  request.Cookie};
    // Kept so that Examine can check a reply against the exact request it answers. A repeated
    // cookie replaces the earlier entry.
    FRequests[request.Cookie] = std::move(request);
    return sent;
}

TDatagramOutcome TNtsExchangeProtocol::Examine(const QByteArray& datagram, const TRequest& request, bool fromServer) {
    const auto found = FRequests.find(request.Cookie);
    // A cookie this object never issued yields no time, but it does not end the exchange.
    if (found == FRequests.end()) return {TDatagramVerdict::WrongOriginate, {}};
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                                              static_cast<std::size_t>(datagram.size()));
    const TNtsReplyOutcome outcome = FSession->CheckReply(found->second, bytes, fromServer);
    switch (outcome.Verdict) {
        case TNtsReplyVerdict::NotForUs:
            return {outcome.Datagram, {}};
        case TNtsReplyVerdict::Authentic:
            // Only an authentic reply updates the count that NewCookies() reports.
            FNewCookies = outcome.NewCookies;
            return {TDatagramVerdict::Reply, outcome.Reply};
        case TNtsReplyVerdict::NtsNak: {
            // Unauthenticated by design (RFC 8915 section 5.7), so it is
            // handed on only as the stratum-0 reply it is: a kiss-o'-death,
            // which ends the exchange and is never a time.
            FSawNak = true;
            FLastProblem = QString::fromStdString(outcome.Problem);
            // The plain SNTP reading yields the verdict and the stratum-0 reply, which
            // ReplyRejection then refuses as KissOfDeath.
            TDatagramOutcome nak = ExamineDatagram(bytes.data(), bytes.size(), request.Cookie, fromServer);
            return nak;
        }
        case TNtsReplyVerdict::Replayed:
        case TNtsReplyVerdict::Malformed:
        case TNtsReplyVerdict::UniqueIdMismatch:
        case TNtsReplyVerdict::NotAuthentic:
            break;
    }
    FLastProblem = QString::fromStdString(outcome.Problem);
    // No time: the exchange goes on waiting for an authentic reply.
    return {TDatagramVerdict::WrongOriginate, {}};
}

}  // namespace kelvaron
