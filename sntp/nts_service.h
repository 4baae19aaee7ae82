// Network Time Security as the server clock reaches it. The NTS code and
// OpenSSL are a module of their own (modules/kelvaron-nts.so on Linux,
// kelvaron-nts.dll on Windows, in the program's folder), loaded the first
// time an NTS server is asked: a window
// or a query that never asks one does not pay for loading and relocating
// OpenSSL at every start. A program that links the NTS code in (the tests,
// the benchmarks) registers it instead, and the module is not looked for.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "sntp/exchange.h"
#include "sntp/nts_ntp.h"

namespace kelvaron {

// The protocol of an NTS exchange's authenticated requests, as the server
// clock asks it after the exchange. Only inline and pure virtual members:
// the program, which does not link the NTS code, then has the class's type
// information of its own (the sanitizers' checks of member calls need it).
class TNtsProtocol : public TExchangeProtocol {
public:
    // What was wrong with the last datagram from the server that was
    // refused (empty when none was).
    virtual QString LastProblem() const = 0;
    // The server answered with an NTS NAK.
    virtual bool SawNak() const = 0;
};

// How the server clock makes an NTS key exchange with host:port, ending
// within timeoutMs: `done` gets the session, or else the error (beginning
// "NTS key exchange with host:port"), once, from the event loop, unless the
// returned handle is dropped first (which abandons the key exchange).
struct TNtsKeyExchangeResult {
    std::shared_ptr<TNtsSession> Session;
    QString Error;
};
using TNtsKeyExchangeDone = std::function<void(const TNtsKeyExchangeResult&)>;
using TNtsKeyExchangeStart =
    std::function<std::shared_ptr<void>(const QString& host, quint16 port, int timeoutMs, TNtsKeyExchangeDone done)>;

// What the NTS code offers the server clock. The objects it makes live in
// the module; the module is never unloaded.
class TNtsService {
public:
    virtual ~TNtsService() = default;
    // TLS 1.3 with the system's trust store on the calling thread's event
    // loop, as TNtsKeyExchangeStart says.
    virtual std::shared_ptr<void> StartKeyExchange(const QString& host, quint16 port, int timeoutMs,
                                                   TNtsKeyExchangeDone done) = 0;
    // The protocol of the authenticated requests of one exchange.
    virtual std::shared_ptr<TNtsProtocol> NewExchangeProtocol(std::shared_ptr<TNtsSession> session) = 0;
};

// The NTS code: the registered one, else the program's module,
// loaded on the first call (later calls give the same answer). nullptr when
// there is none, with why in `error`: not built with NTS, or the module
// cannot be loaded (its path and the loader's reason).
TNtsService* NtsService(QString* error = nullptr);

// For a program that links the NTS code in: its service, used from then on.
void RegisterNtsService(TNtsService* service);

// Defined with the NTS code: its one service.
TNtsService* BuiltInNtsService();

// The module's entry point, extern "C" so that its name is plain: it hands
// out BuiltInNtsService() when `version` is the program's own, else nullptr
// (a module left from another build, whose classes may differ).
inline constexpr char NtsModuleEntry[] = "KelvaronNtsService";
using TNtsModuleEntry = TNtsService* (*)(const char* version);

}  // namespace kelvaron
