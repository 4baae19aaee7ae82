// A private dbus-daemon standing in for the system bus, and a stand-in for
// the system time service (org.freedesktop.timedate1) registered on it. Both
// run as child processes and are stopped by their process ids.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kelvaron::testsupport {

class TPrivateBus {
public:
    TPrivateBus() = default;
    ~TPrivateBus();
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    // Starts dbus-daemon with the configuration file beside these tests and
    // a socket in a fresh temporary directory. False with Error() on failure.
    bool Start();
    void Stop();

    const QString& Address() const { return FAddress; }
    QString Directory() const { return FDirectory.path(); }
    const std::string& Error() const { return FError; }

private:
    QTemporaryDir FDirectory;
    std::unique_ptr<QProcess> FDaemon;
    QString FAddress;
    std::string FError;
};

// One SetTime call as the stand-in received it.
struct TSetTimeCall {
    std::int64_t UsecUtc = 0;
    bool Relative = false;
    bool Interactive = false;
    bool InteractiveAuthorizationAllowed = false;  // the message header flag
};

class TTimedateStandIn {
public:
    enum class EAnswer { Accept, RefuseAutomaticSync };

    TTimedateStandIn() = default;
    ~TTimedateStandIn();
    TTimedateStandIn(const TTimedateStandIn&) = delete;
    TTimedateStandIn& operator=(const TTimedateStandIn&) = delete;

    // Starts the stand-in on `bus` and waits until it owns its name.
    bool Start(const TPrivateBus& bus, EAnswer answer);
    void Stop();

    // The calls received so far, oldest first.
    std::vector<TSetTimeCall> Calls() const;
    const std::string& Error() const { return FError; }

private:
    std::unique_ptr<QProcess> FProcess;
    QString FRecordFile;
    std::string FError;
};

// The refusal the stand-in answers with, as systemd-timedated words it.
inline constexpr const char* AutomaticSyncErrorName =
    "org.freedesktop.timedate1.AutomaticTimeSyncEnabled";
inline constexpr const char* AutomaticSyncErrorText = "Automatic time synchronization is enabled";

}  // namespace kelvaron::testsupport
