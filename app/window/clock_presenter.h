// The window's texts about the two clocks, without a widget: the local time
// line, the server time line, the time difference, and what "Set Kelvaron"
// asks and reports. Local time is made here, from UTC, with the zone's offset
// in force at each instant.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "base/datetime.h"
#include "sntp/clock_setting.h"
#include "sntp/server_clock.h"
#include "sntp/time_types.h"

namespace kelvaron {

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
