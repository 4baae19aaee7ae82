// The window's texts about the two clocks, without a widget: the local time
// line, the server time line, the time difference, and what "Set Kelvaron"
// asks and reports. Local time is made here, from UTC, with the zone's offset
// in force at each instant.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "base/datetime.h"
#include "sntp/clock_setting.h"
#include "sntp/server_clock.h"
#include "sntp/time_types.h"

namespace kelvaron {

// What the window knows about the authentication of the server time.
struct TAuthenticationState {
    bool Nts = false;            // the server is asked with Network Time Security
    bool Ended = false;          // an exchange has ended
    bool ServerTime = false;     // a server time is shown now
    bool Authenticated = false;  // it came from an authenticated reply
    bool Refused = false;        // the server refused access
    QString KeServer;            // "host:port" of the key exchange
    QString NtpServer;           // where the NTP requests went
    quint16 NtpPort = 0;
    QString Problem;             // why the last exchange brought no time
};

// The line beside "Server time:" that says whether the time is
// authenticated (its text is what a screen reader reads), and the detail
// behind it (the label's tool tip).
struct TAuthenticationText {
    QString Line;
    QString Detail;
};

class TClockPresenter {
public:
    // Minutes to add to local time to obtain UTC, in force at a UTC instant.
    explicit TClockPresenter(std::function<int(TDateTime utc)> zoneOffsetMinutesAt);

    // A UTC instant as the local time in force then.
    TDateTime LocalOf(TDateTime utc) const;

    // Label1 after an exchange: the short date, and the long time unless it
    // is exactly midnight.
    QString DateAndTimeText(TDateTime utc) const;
    // Label1 at a tick: "Local time: " + short date + " <> " + long time.
    QString LocalTimeLine(TDateTime utc) const;
    // Label2: "Server time: " and the server's time now, or nothing after it
    // when there is none; says so when the server refused access.
    QString ServerTimeLine(const TServerClock& clock) const;
    // Label3: "Timediff: " and the difference, or nothing after it without a
    // server time.
    QString TimeDifferenceLine(const TServerClock& clock) const;

    // "Timediff: " and the difference without its sign: hours, minutes and
    // seconds of the difference rounded to the millisecond (halves away from
    // zero), after its whole days when there is at least one.
    static QString TimeDifferenceText(TDateTime localTime, TDateTime serverTime);
    static QString TimeDifferenceText(TNanos difference);

    // The server time the window shows now: from a Network Time Security
    // server only an authenticated one, never a time that did not pass the
    // authentication; from a plain server its time now.
    static std::optional<TUtcInstant> ShownServerTime(const TServerClock& clock);
    static TAuthenticationState AuthenticationStateOf(const TServerClock& clock);
    static TAuthenticationText AuthenticationText(const TAuthenticationState& state);

    // Short date, " <> ", long time of a local time.
    static QString SeparatedText(TDateTime local);

    // What "Set Kelvaron" asks before a large step, and what it reports.
    QString StepQuestionText(const TStepQuestion& question) const;
    static QString OutcomeText(const TClockSettingOutcome& outcome);
    static QString StepText(TNanos step);

    static const QString SuccessMessage;

private:
    std::function<int(TDateTime)> FZoneOffsetMinutesAt;
};

}  // namespace kelvaron
