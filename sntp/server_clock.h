// The server's clock as the window and `kelvaron query` see it: which server
// is asked (the host, and once the numeric fallback address after an error
// with it), how often, the last usable reply carried forward, and what a
// failed exchange means. It answers "the server's time now, in UTC, or none".
//
// Everything runs in UTC on the environment's clocks: the server's time is
// the last usable reply's transmit time, carried forward on the boot clock
// (which counts suspend), so neither a change of the zone's offset nor a
// sleep of the computer makes a difference that no clock has.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/datetime.h"
#include "platform/platform.h"
#include "sntp/IdSNTP.h"
#include "sntp/sntp_transport.h"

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
};

enum class TExchangeResult {
    Usable,         // a usable reply
    NoUsableReply,  // no reply, a short one or a rejected one
    Failed,         // errors with the host and the fallback address alike
};

// What one exchange came to.
struct TExchangeReport {
    TExchangeResult Result = TExchangeResult::Failed;
    QString Host;          // the host of the attempt reported here
    bool Fallback = false; // the fallback address was asked after an error
    QString HostError;     // the error with the first host, when there was one
    QString Error;         // with Failed: the last error
    TSntpExchange Exchange;  // what the reported attempt saw
};

// What a query of the server's clock shows.
enum class TServerClockVerdict {
    ServerTime,      // the server's time is known now
    NoServerTime,    // not now: show none, ask again at the pace
    ServerNotFound,  // give up: "Error server not found"
};

class TServerClock {
public:
    TServerClock(TServerClockSettings settings, TSntpEnvironment environment);

    const TServerClockSettings& Settings() const { return FSettings; }
    void setHost(const QString& host) { FSettings.Host = host; }

    // One exchange now, whatever the pace: the host, and after an error with
    // it (never after a missing or unusable reply) once the fallback address.
    // An error while switching to the fallback address is raised.
    const TExchangeReport& ExchangeNow();

    // True when a tick should exchange: none yet, or the last one ended at
    // least PollSeconds ago on the boot clock (less a slack for the timer's
    // jitter, so that an early tick does not put the exchange off a whole
    // interval). Counted from the end, so that exchanges that wait out their
    // time-out (a server gone) leave the window time to answer in between.
    bool ExchangeDue() const;

    // At a tick (`force` false: exchanges only when due) or at start and
    // before setting the clock (`force` true): exchanges as due, then
    // decides.
    // - A usable reply: ServerTime.
    // - No usable reply from a forced exchange, or before any usable reply:
    //   ServerNotFound.
    // - No usable reply after earlier success: NoServerTime, until the
    //   server has given no usable reply for OutageLimitSeconds and at least
    //   OutageLimitExchanges exchanges, then ServerNotFound.
    // - Errors with both addresses: NoServerTime (the network may come back).
    // - No exchange due: ServerTime while the last exchange was usable,
    //   NoServerTime otherwise.
    TServerClockVerdict Query(bool force);
    // Whether the last Query exchanged, and what came of it.
    bool Exchanged() const { return FExchanged; }
    const TExchangeReport& LastReport() const { return FReport; }

    // The server's time now in UTC: the last usable reply's transmit time,
    // cut to whole milliseconds, carried forward on the boot clock. None when
    // the last exchange brought no usable reply, or before any.
    std::optional<TDateTime> ServerTimeUtc() const;

    // The environment's UTC wall clock now, to the millisecond.
    TDateTime UtcNow() const;

    // Sets the computer's clock to ServerTimeUtc(). None without a server
    // time; the clock is then left alone.
    std::optional<TSetClockResult> SetClockToServerTime() const;

    // One exchange with `host` that sets the clock from its reply
    // (TIdSNTP::SynchronizeClock), no fallback; its errors are raised.
    bool SynchronizeClockWith(const QString& host) const;

    static constexpr int OutageLimitSeconds = 60;
    static constexpr int OutageLimitExchanges = 3;
    static constexpr std::int64_t PollSlackMs = 100;

private:
    std::unique_ptr<TIdSNTP> NewClient() const;
    bool OutageOver() const;

    TServerClockSettings FSettings;
    TSntpEnvironment FEnvironment;

    bool FEverExchanged = false;
    std::int64_t FExchangeEndBoot = 0;
    TExchangeReport FReport;
    bool FExchanged = false;

    // The last usable reply: the server's time then, and when it came.
    bool FEverUsable = false;
    bool FLastUsable = false;
    TDateTime FReplyServerUtc = 0.0;
    std::int64_t FReplyBoot = 0;
    int FExchangesWithoutReply = 0;
};

}  // namespace kelvaron
