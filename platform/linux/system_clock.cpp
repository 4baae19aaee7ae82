// The real clock setter on Linux: clock_settime(CLOCK_REALTIME) when the
// process holds CAP_SYS_TIME, otherwise the system time service
// (systemd-timedated) over the system D-Bus, which lets polkit ask the user.
#include "platform/linux/system_clock.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QString>
#include <QVariant>

#include "platform/platform.h"

namespace kelvaron {

namespace {

int ClockSetTime(const timespec& utc) {
    return clock_settime(CLOCK_REALTIME, &utc) == 0 ? 0 : errno;
}

std::mutex& CallMutex() {
    static std::mutex m;
    return m;
}

TRealtimeClockCall& InstalledCall() {
    static TRealtimeClockCall call = ClockSetTime;
    return call;
}

TRealtimeClockCall CurrentCall() {
    std::lock_guard<std::mutex> lock(CallMutex());
    return InstalledCall();
}

TSetClockResult Failure(int code) {
    return {false, code, std::strerror(code)};
}

// Polkit may show a password dialog; leave the user time to answer it.
constexpr int TimeServiceTimeoutMs = 120000;

std::string DBusErrorText(const QString& name, const QString& message) {
    return (message.isEmpty() ? name : message).toStdString();
}

QDBusMessage TimeServiceCall(const timespec& utc) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(TimedateService), QString::fromLatin1(TimedatePath),
        QString::fromLatin1(TimedateInterface), QStringLiteral("SetTime"));
    const qlonglong usecUtc =
        static_cast<qlonglong>(utc.tv_sec) * 1000000 + static_cast<qlonglong>(utc.tv_nsec / 1000);
    const bool relative = false;
    const bool interactive = true;
    call << QVariant::fromValue(usecUtc) << QVariant(relative) << QVariant(interactive);
    call.setInteractiveAuthorizationAllowed(true);
    return call;
}

TSetClockResult TimeServiceResult(const QDBusMessage& reply, int directError) {
    if (reply.type() == QDBusMessage::ReplyMessage) return {true, 0, {}};
    std::string text = DBusErrorText(reply.errorName(), reply.errorMessage());
    if (text.empty()) text = "The system time service did not answer";
    return {false, directError, text};
}

TSetClockResult NoBus(const QDBusConnection& bus, int directError) {
    const QDBusError error = bus.lastError();
    std::string text = DBusErrorText(error.name(), error.message());
    if (text.empty()) text = "The system bus is not available";
    return {false, directError, text};
}

// The process may not set the clock itself (`directError`, EPERM): ask
// timedated. Its refusal (for instance while automatic synchronisation is on)
// comes back as the result's text; the code stays that of the direct attempt.
TSetClockResult AskTimeService(const timespec& utc, int directError) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return NoBus(bus, directError);
    return TimeServiceResult(bus.call(TimeServiceCall(utc), QDBus::Block, TimeServiceTimeoutMs), directError);
}

class TLinuxClockSetter final : public TClockSetter {
public:
    TSetClockResult SetUtc(TDateTime instant) override {
        const std::optional<timespec> utc = UtcToRealtime(instant);
        if (!utc) return Failure(EINVAL);
        const int error = CurrentCall()(*utc);
        if (error == 0) return {true, 0, {}};
        if (error != EPERM) return Failure(error);
        return AskTimeService(*utc, error);
    }

    // The time service's call without blocking: polkit's prompt may stay
    // open for minutes, and the window must go on meanwhile. The answer
    // comes through the event loop.
    void SetUtcAsync(TDateTime instant, std::function<void(const TSetClockResult&)> done) override {
        const std::optional<timespec> utc = UtcToRealtime(instant);
        if (!utc) {
            done(Failure(EINVAL));
            return;
        }
        const int error = CurrentCall()(*utc);
        if (error == 0) {
            done({true, 0, {}});
            return;
        }
        if (error != EPERM) {
            done(Failure(error));
            return;
        }
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            done(NoBus(bus, error));
            return;
        }
        const QDBusPendingCall pending = bus.asyncCall(TimeServiceCall(*utc), TimeServiceTimeoutMs);
        auto* watcher = new QDBusPendingCallWatcher(pending);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done), error](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             done(TimeServiceResult(finished->reply(), error));
                         });
    }
};

}  // namespace

TRealtimeClockCall ReplaceRealtimeClockCall(TRealtimeClockCall call) {
    if (!call) call = ClockSetTime;
    std::lock_guard<std::mutex> lock(CallMutex());
    std::swap(call, InstalledCall());
    return call;
}

std::optional<timespec> UtcToRealtime(TDateTime utc) {
    // Keep within the years the date decoder serves (1 to 9999) before
    // scaling to milliseconds, so that nothing overflows.
    const double first = static_cast<double>(DayNumberFromCivil(1, 1, 1)) - 1.0;
    const double end = static_cast<double>(DayNumberFromCivil(10000, 1, 1));
    if (!std::isfinite(utc) || utc <= first || utc >= end) return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDateTime(utc, year, month, day, hour, minute, second, msec);
    if (year < 1 || year > 9999) return std::nullopt;
    // Counted from the calendar fields: a TDateTime before 1899-12-30 keeps
    // its time of day as a positive fraction of a negative day number.
    const std::int64_t seconds = (DayNumberFromCivil(year, month, day) - UnixEpochDayNumber) * 86400 +
                                 hour * 3600 + minute * 60 + second;
    timespec result{};
    result.tv_sec = static_cast<std::time_t>(seconds);
    result.tv_nsec = static_cast<long>(msec) * 1000000L;
    return result;
}

std::shared_ptr<TClockSetter> MakeSystemClockSetter() {
    return std::make_shared<TLinuxClockSetter>();
}

}  // namespace kelvaron
