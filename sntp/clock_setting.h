// "Set Kelvaron" below the window: the named server's exchange, the exchange
// with the built-in host, a question before a large step, and the clock set
// through the platform's setter, without waiting on the event loop. What
// came of it is reported as data; the window words it.
//
// With a Network Time Security server named, only authenticated time moves
// the clock: the step with the built-in host becomes a second authenticated
// exchange with that same server (a key exchange of its own), and a time
// that is not authenticated is never set.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "sntp/server_clock.h"
#include "sntp/time_types.h"

namespace kelvaron {

// A step of the clock the user is asked about first.
struct TStepQuestion {
    QString Host;        // the server whose time the clock would take
    TUtcInstant Current; // the computer's clock now
    TUtcInstant New;     // the server's time now
};

enum class TClockSettingEnd {
    Set,             // set to the named server's time (after the built-in host's, when it answered)
    SetBuiltInOnly,  // only the built-in host's time was set: the named server gave none
    NothingSet,      // no server gave a time
    Declined,        // the user answered No to the large step
    SetterFailed,    // the setter refused (no right, authorization refused or cancelled)
    ServerNotFound,  // the named server gave no usable reply: the program ends
};

struct TClockSettingOutcome {
    TClockSettingEnd End = TClockSettingEnd::NothingSet;
    QString Host;              // the server whose time was set last
    TNanos Step{};             // the clock's step in all
    QString NamedHost;
    QString NamedProblem;      // why the named server gave no time
    QString BuiltInHost;
    QString BuiltInProblem;    // why the built-in host gave no time
    bool BuiltInSet = false;   // the built-in host's time was set
    TSetClockResult Failure;   // with SetterFailed
};

class TClockSetting {
public:
    // A step larger than this is asked about first: NTP daemons refuse such
    // a step unless told to take it.
    static constexpr std::chrono::seconds LargeStep{1000};

    struct TCallbacks {
        // Asks the user; `answer` is called once with Yes (true) or No.
        std::function<void(const TStepQuestion& question, std::function<void(bool yes)> answer)> Confirm;
        std::function<void(const TClockSettingOutcome& outcome)> Finished;
    };

    // `named` is the window's server clock; the built-in host is asked with
    // `builtIn` (no fallback) on `environment`, unless the named server is an
    // NTS server: then that server once more, authenticated.
    TClockSetting(TServerClock& named, TServerClockSettings builtIn, TSntpEnvironment environment,
                  TCallbacks callbacks);
    ~TClockSetting();

    // Starts the workflow; false (and nothing happens) while it runs.
    bool Start();
    bool Running() const { return FRunning; }

private:
    void NamedEnded(const TExchangeReport& report, TServerClockVerdict verdict);
    void BuiltInEnded(const TExchangeReport& report);
    void Plan();
    void SetBuiltIn();
    void SetNamed();
    void Finish(TClockSettingEnd end);
    // The second exchange's clock: the built-in host, or the named NTS
    // server once more.
    void StartBuiltIn();
    bool UsableTime(const TServerClock& clock, const TExchangeReport& report) const;

    TServerClock& FNamed;
    TServerClockSettings FBuiltInSettings;
    TSntpEnvironment FEnvironment;
    TCallbacks FCallbacks;
    std::unique_ptr<TServerClock> FBuiltIn;
    bool FRunning = false;
    bool FNts = false;  // the named server is an NTS server: only authenticated time
    bool FNamedUsable = false;
    bool FBuiltInUsable = false;
    TUtcInstant FStartUtc{};
    TClockSettingOutcome FOutcome;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Why an exchange gave no time, in a few words.
QString ExchangeProblem(const TExchangeReport& report);

}  // namespace kelvaron
