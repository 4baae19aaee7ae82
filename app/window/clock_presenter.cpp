/*
 * Turns UTC instants and the server clock's state into the window's texts. Every local time passes
 * through LocalOf, which uses the zone offset function given to the constructor; that function is
 * the only state kept. Server times reach the lines only through ShownServerTime, so an NTS server
 * that failed authentication shows neither a time nor a difference. AuthenticationStateOf copies
 * the clock's state into a plain struct, and AuthenticationText words that struct as a line and a
 * detail. StepQuestionText and OutcomeText word what setting the clock asks and reports.
 */
#include "app/window/clock_presenter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/format.h"

namespace kelvaron {

namespace {

QString FormatWith(const std::string& pattern, TDateTime t) {
    // The pattern is applied by FormatDateTime, and its std::string result is read into a QString
    // as UTF-8.
    return QString::fromStdString(FormatDateTime(pattern, t));
}

}  // namespace

const QString TClockPresenter::SuccessMessage = QStringLiteral("Systemzeit wurde erfolgreich ge\u00e4ndert!");

TClockPresenter::TClockPresenter(std::function<int(TDateTime utc)> zoneOffsetMinutesAt)
    : FZoneOffsetMinutesAt(std::move(zoneOffsetMinutesAt)) {}

TDateTime TClockPresenter::LocalOf(TDateTime utc) const {
    // The offset is the minutes to add to local time to obtain UTC, so it is subtracted, divided
    // by MinsPerDay to become a fraction of a day. Example: an offset of -60 at 12:00 UTC gives
    // 12:00 + 1/24 day, which is 13:00 local.
    return utc - static_cast<double>(FZoneOffsetMinutesAt(utc)) / MinsPerDay;
}

QString TClockPresenter::SeparatedText(TDateTime local) {
    const TFormatSettings& s = DefaultFormatSettings();
    // Both patterns come from DefaultFormatSettings, so the text follows whatever those settings
    // hold.
    return FormatWith(s.ShortDateFormat, local) + QStringLiteral(" <> ") + FormatWith(s.LongTimeFormat, local);
}

QString TClockPresenter::DateAndTimeText(TDateTime utc) const {
    const TDateTime local = LocalOf(utc);
    const TFormatSettings& s = DefaultFormatSettings();
    QString text = FormatWith(s.ShortDateFormat, local);
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(local, hour, minute, second, msec);
    // Only an exact midnight, down to the millisecond, drops the time part; 00:00:00.001 still
    // shows it.
    if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
        text += QLatin1Char(' ') + FormatWith(s.LongTimeFormat, local);
    }
    return text;
}

QString TClockPresenter::LocalTimeLine(TDateTime utc) const {
    return QStringLiteral("Local time: ") + SeparatedText(LocalOf(utc));
}

QString TClockPresenter::ServerTimeLine(const TServerClock& clock) const {
    // Refusal is checked first, so the refusal code is shown whatever ShownServerTime would give.
    if (clock.Verdict() == TServerClockVerdict::Refused) {
        return QStringLiteral("Server time: the server refused access (%1); it is asked no more")
            .arg(clock.RefusalCode());
    }
    // Without a server time now the line says so by having no value: never
    // a stale time, nor one of no exchange, nor one that failed its
    // authentication.
    const std::optional<TUtcInstant> server = ShownServerTime(clock);
    return QStringLiteral("Server time: ") + (server ? SeparatedText(LocalOf(DateTimeOf(*server))) : QString());
}

QString TClockPresenter::TimeDifferenceLine(const TServerClock& clock) const {
    // Both clocks in UTC, so that a change of the zone's offset between them
    // makes no difference; from the instants, not from times cut to the
    // millisecond.
    const std::optional<TUtcInstant> server = ShownServerTime(clock);
    if (!server) return QStringLiteral("Timediff: ");
    // The local clock minus the server, so a positive value means the local clock is ahead;
    // TimeDifferenceText drops the sign.
    return TimeDifferenceText(clock.UtcNowInstant() - *server);
}

std::optional<TUtcInstant> TClockPresenter::ShownServerTime(const TServerClock& clock) {
    // With NTS set, an unauthenticated clock yields nothing even when ServerTimeNow has a value;
    // without NTS, ServerTimeNow's result is passed on as it is, nullopt included.
    if (clock.Settings().Nts && !clock.Authenticated()) return std::nullopt;
    return clock.ServerTimeNow();
}

TAuthenticationState TClockPresenter::AuthenticationStateOf(const TServerClock& clock) {
    const TExchangeReport& report = clock.LastReport();
    TAuthenticationState state;
    state.Nts = clock.Settings().Nts;
    state.Ended = clock.EverExchanged();
    state.ServerTime = ShownServerTime(clock).has_value();
    state.Authenticated = clock.Authenticated();
    state.Refused = clock.Verdict() == TServerClockVerdict::Refused;
    // Before a report names the key exchange server, the configured host and NTS-KE port stand in
    // its place.
    state.KeServer = report.KeServer.isEmpty()
                         ? QStringLiteral("%1:%2").arg(clock.Settings().Host).arg(clock.Settings().NtsKePort)
                         : report.KeServer;
    state.NtpServer = report.NtpServer;
    state.NtpPort = report.NtpPort;
    // A general error takes precedence over the NTS-specific problem.
    state.Problem = report.Error.isEmpty() ? report.NtsProblem : report.Error;
    return state;
}

TAuthenticationText TClockPresenter::AuthenticationText(const TAuthenticationState& s) {
    // Nothing to qualify yet, or the server time line already says that the
    // server refused (and is long enough to reach this line's place).
    if (!s.Ended || s.Refused) return {};
    if (!s.Nts) {
        // Plain SNTP with no time shown gets no qualifying line, since the server time line is
        // already empty.
        if (!s.ServerTime) return {};
        return {QStringLiteral("Not authenticated (SNTP)"),
                QStringLiteral("Plain SNTP: the server's reply is not authenticated, so anyone on the way "
                               "could have changed it. Write nts://host in server.txt for an authenticated time.")};
    }
    if (s.ServerTime && s.Authenticated) {
        // An IPv6 address in brackets, so that the port stands apart.
        const QString ntp = s.NtpServer.contains(QLatin1Char(':')) ? QLatin1Char('[') + s.NtpServer + QLatin1Char(']')
                                                                   : s.NtpServer;
        return {QStringLiteral("Authenticated (NTS)"),
                QStringLiteral("Authenticated with Network Time Security: key exchange with %1, NTP with %2:%3")
                    .arg(s.KeServer, ntp)
                    .arg(s.NtpPort)};
    }
    // Reached for NTS whenever no authenticated time is shown; an empty Problem is replaced by a
    // generic reason.
    return {QStringLiteral("No authenticated time"),
            QStringLiteral("No authenticated time from %1: %2")
                .arg(s.KeServer, s.Problem.isEmpty() ? QStringLiteral("no reply passed the authentication")
                                                     : s.Problem)};
}

namespace {

// The clock part from whole milliseconds, after the days when `withDays`.
QString DifferenceText(std::int64_t ms, std::int64_t days, bool withDays) {
    // Hours come only from the part within a day, because whole days are shown separately.
    // Example: 90061500 ms leaves 3661500 ms, which reads 01 hours 01 minutes 01 seconds; the
    // remaining 500 ms are cut.
    const std::int64_t msOfDay = ms % 86400000;
    const auto hours = static_cast<int>(msOfDay / 3600000);
    const auto minutes = static_cast<int>(msOfDay / 60000 % 60);
    const auto seconds = static_cast<int>(msOfDay / 1000 % 60);
    QString text = QString::asprintf(" %02d hours %02d minutes %02d seconds", hours, minutes, seconds);
    if (withDays) text = QString::number(days) + QStringLiteral(" day(s) ") + text;
    return QStringLiteral("Timediff: ") + text;
}

}  // namespace

QString TClockPresenter::TimeDifferenceText(TDateTime localTime, TDateTime serverTime) {
    const double d = std::fabs(localTime - serverTime);
    // Halves away from zero, to the millisecond, before the seconds are cut.
    const auto ms = static_cast<std::int64_t>(std::round(d * MSecsPerDay));
    // Days are the whole days of the unrounded difference, and they are shown only from one full
    // day up.
    return DifferenceText(ms, static_cast<std::int64_t>(std::trunc(d)), d >= 1.0);
}

QString TClockPresenter::TimeDifferenceText(TNanos difference) {
    constexpr std::int64_t NanosPerDay = 86400000000000;
    const std::int64_t nanos = std::llabs(difference.count());
    // The value is non-negative, so adding half a million nanoseconds before the integer division
    // rounds halves upward: 1500000 ns gives 2 ms, while 1499999 ns gives 1 ms.
    const std::int64_t ms = (nanos + 500000) / 1000000;  // halves away from zero
    return DifferenceText(ms, nanos / NanosPerDay, nanos >= NanosPerDay);
}

QString TClockPresenter::StepText(TNanos step) {
    // Nanoseconds become seconds with a sign and three decimals: -2500000000 ns reads "-2.500 s".
    return QString::asprintf("%+.3f s", static_cast<double>(step.count()) / 1e9);
}

QString TClockPresenter::StepQuestionText(const TStepQuestion& question) const {
    // The step shown is New minus Current, so a positive step moves the clock forward.
    return QStringLiteral("Set the clock to the time of %1?\n\nCurrent time: %2\nNew time: %3\n(a step of %4)")
        .arg(question.Host, SeparatedText(LocalOf(DateTimeOf(question.Current))),
             SeparatedText(LocalOf(DateTimeOf(question.New))), StepText(question.New - question.Current));
}

QString TClockPresenter::OutcomeText(const TClockSettingOutcome& o) {
    // Every case returns inside the switch except ServerNotFound, which breaks out to the fallback
    // text below.
    switch (o.End) {
        case TClockSettingEnd::Set:
            return SuccessMessage + QStringLiteral("\n\nThe clock was set to the time of %1 (a step of %2).")
                                        .arg(o.Host, StepText(o.Step));
        case TClockSettingEnd::SetBuiltInOnly:
            return SuccessMessage +
                   QStringLiteral("\n\nOnly the built-in server %1 gave its time, and the clock was set to it "
                                  "(a step of %2); %3 gave none: %4.")
                       .arg(o.BuiltInHost, StepText(o.Step), o.NamedHost, o.NamedProblem);
        case TClockSettingEnd::NothingSet:
            return QStringLiteral("The clock was not changed: no server gave its time.\n\n%1: %2\n%3: %4")
                .arg(o.NamedHost, o.NamedProblem, o.BuiltInHost, o.BuiltInProblem);
        case TClockSettingEnd::Declined:
            return QStringLiteral("The clock was not changed.");
        case TClockSettingEnd::SetterFailed:
            // The first arg fills %1 with the qualifier or with nothing, leaving %2 and %3 for the
            // error code and the error text.
            return QStringLiteral("The clock was not changed%1.\nSystem error. Code: %2.\n%3")
                .arg(o.BuiltInSet ? QStringLiteral(" to the time of %1 (only to the built-in server %2's)")
                                        .arg(o.NamedHost, o.BuiltInHost)
                                  : QString())
                .arg(o.Failure.ErrorCode)
                .arg(QString::fromStdString(o.Failure.ErrorText));
        case TClockSettingEnd::ServerNotFound:
            break;
    }
    return QStringLiteral("Error server not found");
}

}  // namespace kelvaron
