#include "tests/platform/private_bus.h"

#include <signal.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>

namespace kelvaron::testsupport {

namespace {

// Applies to each separate wait: the start, and each read of output.
constexpr int StartTimeoutMs = 10000;

// Reads one line from the child's standard output, waiting for it.
QByteArray ReadLine(QProcess& process) {
    // Output may arrive in pieces without a newline, so it waits again until a whole line is
    // buffered. An empty result means a wait timed out or the child's output ended.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(StartTimeoutMs)) return {};
    }
    return process.readLine().trimmed();
}

std::string Describe(QProcess& process, const char* what) {
    return std::string(what) + ": " + process.errorString().toStdString() + " " +
           process.readAllStandardError().toStdString();
}

void StopByPid(std::unique_ptr<QProcess>& process) {
    if (!process) return;
    if (process->state() != QProcess::NotRunning) {
        const qint64 pid = process->processId();
        // A pid of 0 is skipped because kill(0, ...) would signal this test's whole process group.
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!process->waitForFinished(5000) && pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

}  // namespace

TPrivateBus::~TPrivateBus() { Stop(); }

bool TPrivateBus::Start() {
    if (!FDirectory.isValid()) {
        FError = "no temporary directory";
        return false;
    }
    FDaemon = std::make_unique<QProcess>();
    FDaemon->setProgram(QStringLiteral("dbus-daemon"));
    FDaemon->setArguments({QStringLiteral("--config-file=" KELVARON_PRIVATE_BUS_CONFIG),
                           QStringLiteral("--address=unix:path=") + FDirectory.filePath("bus"),
                           QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    FDaemon->start();
    if (!FDaemon->waitForStarted(StartTimeoutMs)) {
        FError = Describe(*FDaemon, "dbus-daemon did not start");
        return false;
    }
    FAddress = QString::fromUtf8(ReadLine(*FDaemon));
    if (FAddress.isEmpty()) {
        FError = Describe(*FDaemon, "dbus-daemon printed no address");
        Stop();
        return false;
    }
    return true;
}

void TPrivateBus::Stop() { StopByPid(FDaemon); }

TTimedateStandIn::~TTimedateStandIn() { Stop(); }

bool TTimedateStandIn::Start(const TPrivateBus& bus, EAnswer answer) {
    static int counter = 0;
    FRecordFile = bus.Directory() + QStringLiteral("/settime-%1.log").arg(++counter);
    FProcess = std::make_unique<QProcess>();
    FProcess->setProgram(QStringLiteral(KELVARON_TIMEDATE_STANDIN));
    FProcess->setArguments({bus.Address(), FRecordFile,
                            answer == EAnswer::Accept ? QStringLiteral("accept")
                                                      : QStringLiteral("refuse")});
    FProcess->setProcessChannelMode(QProcess::SeparateChannels);
    FProcess->start();
    if (!FProcess->waitForStarted(StartTimeoutMs)) {
        FError = Describe(*FProcess, "the stand-in did not start");
        return false;
    }
    if (ReadLine(*FProcess) != "ready") {
        FError = Describe(*FProcess, "the stand-in did not register");
        Stop();
        return false;
    }
    return true;
}

void TTimedateStandIn::Stop() { StopByPid(FProcess); }

std::vector<TSetTimeCall> TTimedateStandIn::Calls() const {
    std::vector<TSetTimeCall> calls;
    QFile file(FRecordFile);
    if (!file.open(QIODevice::ReadOnly)) return calls;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        // Lines without exactly four fields, such as a partly written last line, are skipped.
        if (fields.size() != 4) continue;
        TSetTimeCall call;
        call.UsecUtc = fields[0].toLongLong();
        call.Relative = fields[1] == "1";
        call.Interactive = fields[2] == "1";
        call.InteractiveAuthorizationAllowed = fields[3] == "1";
        calls.push_back(call);
    }
    return calls;
}

}  // namespace kelvaron::testsupport
