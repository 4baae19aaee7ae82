// The server's clock as the window and `kelvaron query` see it: which server
// is asked (the host, and once the numeric fallback address after an error
// with it), how often, the last usable exchange carried forward, what a
// failed exchange or a kiss-o'-death means. It answers "the server's time
// now, in UTC, or none".
//
// Nothing waits: an exchange is started, runs on the scheduler and the
// transport's signals, and reports its end through OnExchangeEnded. The
// server's time now is the local clock at the reply's arrival plus the
// exchange's offset (NTP's estimate, which takes half the round trip into
// account), carried forward on the boot clock (which counts suspend), so
// neither a step of the wall clock, nor a change of the zone's offset, nor a
// sleep of the computer makes a difference that no clock has.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/datetime.h"
#include "sntp/exchange.h"
#include "sntp/nts_service.h"
#include "sntp/scheduler.h"
#include "sntp/sntp_transport.h"
#include "sntp/time_types.h"

namespace kelvaron {

struct TServerClockSettings {
    QString Host;
    // Asked once after an error with Host; empty: no fallback.
    QString FallbackAddress;
    quint16 Port = 123;
    int ReceiveTimeoutMs = 2000;
    // The least age, in seconds, of the last exchange before a tick makes a
    // new one. RFC 4330 (section 10) asks clients not to poll a server more
    // often than every 15 s, and servers drop clients that do.
    int PollSeconds = 16;
    bool StratumCheck = true;
    // When set, an exchange (look-up and fallback included) ends at the
    // latest this long after it started. (An NTS exchange without it: see
    // TServerClock::NtsGraceAfterTimeout.)
    std::optional<int> WholeExchangeMs;

    // Network Time Security (RFC 8915): Host is then the key-exchange
    // server, asked on NtsKePort. The time comes only from authenticated
    // replies: FallbackAddress is ignored, and nothing falls back to plain
    // SNTP. The NTP requests go to the server and port the key exchange
    // named, unless NtsNtpPortSet: then to that server on Port (for a server
    // whose NTP port the key exchange does not name correctly, and for
    // tests).
    bool Nts = false;
    quint16 NtsKePort = 4460;
    bool NtsNtpPortSet = false;
};

enum class TExchangeResult {
    Usable,         // a usable reply
    NoUsableReply,  // no reply, a short one or a rejected one
    Failed,         // errors with the host and the fallback address alike
    Refused,        // the server refused access: kiss DENY or RSTR
    SlowDown,       // the server asked us to ask less often: kiss RATE
};

// What one exchange came to.
struct TExchangeReport {
    TExchangeResult Result = TExchangeResult::Failed;
    QString Host;          // the host of the attempt reported here
    bool Fallback = false; // the fallback address was asked after an error
    QString HostError;     // the error with the first host, when there was one
    QString Error;         // with Failed: the last error
    TSntpExchange Exchange;  // what the reported attempt saw

    // Network Time Security: the time came from an authenticated reply.
    bool Authenticated = false;
    QString KeServer;      // "host:port" of the key exchange; empty for plain SNTP
    QString NtpServer;     // where the NTP requests went (as the key exchange named it)
    quint16 NtpPort = 0;
    bool KeyExchanged = false;  // this exchange made a key exchange
    // Network Time Security, no usable reply: what was wrong with the
    // replies that came (failed authentication, another Unique Identifier,
    // an NTS NAK). Empty when nothing came.
    QString NtsProblem;
};

// TLS 1.3 with the system's trust store on the calling thread's event loop,
// through the NTS code (NtsService()); when that cannot be had, the key
// exchange fails with the reason.
TNtsKeyExchangeStart SystemNtsKeyExchange();

// What the server clock's state means for the window.
enum class TServerClockVerdict {
    ServerTime,      // the server's time is known now
    NoServerTime,    // not now: show none, ask again at the pace
    ServerNotFound,  // give up: "Error server not found"
    Refused,         // the server refused access: asked no more
};

class TServerClock {
public:
    using TEnded = std::function<void(const TExchangeReport&, TServerClockVerdict)>;

    // Without a scheduler in `environment`, Qt timers of the calling
    // thread's event loop.
    TServerClock(TServerClockSettings settings, TSntpEnvironment environment);
    ~TServerClock();
    TServerClock(const TServerClock&) = delete;
    TServerClock& operator=(const TServerClock&) = delete;

    const TServerClockSettings& Settings() const { return FSettings; }
    void setHost(const QString& host);
    // Plain SNTP, or Network Time Security with the key exchange on
    // `kePort`; a change drops the keys and cookies of the last key exchange.
    void setNts(bool nts, quint16 kePort = 4460);
    // Called from the event loop when an exchange has ended.
    void setOnExchangeEnded(TEnded ended) { FEnded = std::move(ended); }
    // Called once, after OnExchangeEnded, when the exchange in flight (or
    // else the next one) has ended.
    void WhenExchangeEnds(TEnded ended) { FOnce = std::move(ended); }

    // Starts an exchange unless one is in flight or the server refused
    // access: with `force`, now (at start and before setting the clock),
    // else only when one is due. True when one started.
    bool StartExchange(bool force);
    bool Pending() const { return FAttempt != nullptr; }

    // Network Time Security: the key exchanges made so far, and whether the
    // server time now (if any) came from an authenticated reply.
    int KeyExchanges() const { return FKeyExchanges; }
    bool Authenticated() const { return FLastUsable && FLastAuthenticated; }
    // The key exchange's seam: SystemNtsKeyExchange() unless replaced.
    void setNtsKeyExchange(TNtsKeyExchangeStart start) { FKeyExchangeStart = std::move(start); }
    const TNtsKeyExchangeStart& NtsKeyExchange() const { return FKeyExchangeStart; }
    // Cookies left from the last key exchange (0 before any).
    std::size_t NtsCookies() const { return FNtsSession ? FNtsSession->CookieCount() : 0; }

    // True when a tick should exchange: none yet, or the last one ended at
    // least the pace ago on the boot clock (less a slack for the timer's
    // jitter, so that an early tick does not put the exchange off a whole
    // interval). Counted from the end, so that exchanges that wait out their
    // time-out (a server gone) leave the window time to answer in between.
    bool ExchangeDue() const;
    // The pace now: PollSeconds, doubled at each RATE kiss up to 1024 s.
    int PaceSeconds() const { return FPaceSeconds; }

    // What the last ended exchange means:
    // - A usable reply: ServerTime.
    // - No usable reply from a forced exchange, or before any usable reply:
    //   ServerNotFound.
    // - No usable reply after earlier success: NoServerTime, until the
    //   server has given no usable reply for OutageLimitSeconds and at least
    //   OutageLimitExchanges exchanges, then ServerNotFound.
    // - Errors with both addresses: NoServerTime (the network may come back).
    // - DENY or RSTR: Refused, for good. RATE: the pace doubles, and the
    //   last server time (if any) stands.
    TServerClockVerdict Verdict() const { return FVerdict; }
    const TExchangeReport& LastReport() const { return FReport; }
    bool EverExchanged() const { return FEverEnded; }
    // The refusal's kiss code ("DENY", "RSTR"), once refused.
    QString RefusalCode() const { return FRefusalCode; }

    // The server's time now. None when the last exchange brought no usable
    // reply, or before any.
    std::optional<TUtcInstant> ServerTimeNow() const;
    // The same cut to whole milliseconds, as a UTC TDateTime.
    std::optional<TDateTime> ServerTimeUtc() const;
    // The offset of the last usable exchange (server less local clock).
    std::optional<TNanos> Offset() const;

    // The environment's clocks now.
    TUtcInstant UtcNowInstant() const { return FEnvironment.UtcNow(); }
    TDateTime UtcNow() const { return DateTimeOf(UtcNowInstant()); }
    TBootInstant BootNow() const { return FEnvironment.BootNow(); }

    const TSntpEnvironment& Environment() const { return FEnvironment; }
    TScheduler& Scheduler() const { return *FScheduler; }

    static constexpr int OutageLimitSeconds = 60;
    static constexpr int OutageLimitExchanges = 3;
    static constexpr std::int64_t PollSlackMs = 100;
    static constexpr int MaxPaceSeconds = 1024;
    // Without WholeExchangeMs, an NTS exchange (key exchange included) ends
    // at the latest ReceiveTimeoutMs and this after it started: the time a
    // plain exchange's last request gets.
    static constexpr std::chrono::milliseconds NtsGraceAfterTimeout{1000};

private:
    struct TAttempt;
    void StartAttempt(const QString& host, bool fallback);
    void StartKeyExchange();
    void KeyExchangeEnded(const TNtsKeyExchangeResult& result);
    void StartNtsAttempt();
    void NtsAttemptEnded(const TExchangeEnd& end);
    void AttemptEnded(const TExchangeEnd& end);
    void Conclude(TExchangeReport report);
    bool OutageOver() const;

    TServerClockSettings FSettings;
    TSntpEnvironment FEnvironment;
    std::shared_ptr<TScheduler> FScheduler;
    TEnded FEnded;
    TEnded FOnce;

    std::unique_ptr<TAttempt> FAttempt;
    bool FForced = false;
    std::optional<TBootInstant> FDeadline;
    TExchangeReport FPending;  // the report being made

    bool FEverEnded = false;
    TBootInstant FExchangeEnd{};
    TExchangeReport FReport;
    TServerClockVerdict FVerdict = TServerClockVerdict::NoServerTime;
    int FPaceSeconds = 16;
    QString FRefusalCode;
    // The host's addresses that answered last, tried at once while a new
    // look-up is pending.
    QList<QHostAddress> FKnownAddresses;

    // The last usable exchange: the server's time at the reply's arrival,
    // and that arrival on the boot clock.
    bool FEverUsable = false;
    bool FLastUsable = false;
    TUtcInstant FServerAtArrival{};
    TBootInstant FArrivalBoot{};
    TNanos FOffset{};
    int FExchangesWithoutReply = 0;

    int FKeyExchanges = 0;
    bool FLastAuthenticated = false;
    TNtsKeyExchangeStart FKeyExchangeStart;
    // The keys and cookies of the last key exchange.
    std::shared_ptr<TNtsSession> FNtsSession;
    // The NTP server's addresses that answered last, as for the plain host.
    QString FNtsKnownHost;
    QList<QHostAddress> FNtsKnownAddresses;
};

}  // namespace kelvaron
