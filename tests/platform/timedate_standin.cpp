// Stands in for systemd-timedated on a private bus: answers SetTime(x, b, b)
// on /org/freedesktop/timedate1, appends each call's arguments to a record
// file, and accepts or refuses as told.
//   timedate_standin BUS-ADDRESS RECORD-FILE accept|refuse
// Prints "ready" once it owns org.freedesktop.timedate1.
#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QThread>

#include "tests/platform/private_bus.h"

namespace {

// Handles every message sent to the object path it is registered on. It writes a line to the
// record file, then replies.
class TStandIn final : public QDBusVirtualObject {
public:
    TStandIn(QString recordFile, bool refuse) : FRecordFile(std::move(recordFile)), FRefuse(refuse) {}

    // An empty introspection is enough, because clients call SetTime directly.
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves other interfaces and methods to the connection's default
        // handling.
        if (message.interface() != QLatin1String("org.freedesktop.timedate1") ||
            message.member() != QLatin1String("SetTime"))
            return false;
        // Only the SetTime form int64 microseconds, bool relative, bool interactive is recorded.
        // Any other argument list gets InvalidArgs and leaves no record.
        if (message.signature() != QLatin1String("xbb")) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                     QStringLiteral("SetTime takes (xbb)")));
            return true;
        }
        const QList<QVariant> args = message.arguments();
        QFile record(FRecordFile);
        // Each call appends "usec relative interactive authflag" in the four-field order that
        // TTimedateStandIn::Calls parses. If the file cannot be opened, the call is still answered
        // but goes unrecorded.
        if (record.open(QIODevice::Append)) {
            record.write(QByteArray::number(args[0].toLongLong()) + ' ' +
                         (args[1].toBool() ? "1" : "0") + ' ' + (args[2].toBool() ? "1" : "0") +
                         ' ' + (message.isInteractiveAuthorizationAllowed() ? "1" : "0") + '\n');
            record.close();
        }
        // The refusal reuses the name and text from private_bus.h, so tests can compare the error
        // text exactly.
        if (FRefuse) {
            connection.send(message.createErrorReply(
                QString::fromLatin1(kelvaron::testsupport::AutomaticSyncErrorName),
                QString::fromLatin1(kelvaron::testsupport::AutomaticSyncErrorText)));
        } else {
            connection.send(message.createReply());
        }
        return true;
    }

private:
    QString FRecordFile;
    bool FRefuse;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // args[0] is the program itself, so a valid call has four entries.
    if (args.size() != 4 || (args[3] != "accept" && args[3] != "refuse")) {
        std::fprintf(stderr, "usage: timedate_standin BUS-ADDRESS RECORD-FILE accept|refuse\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(args[1], QStringLiteral("standin"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // The object lives on main's stack and stays registered until app.exec returns.
    TStandIn standIn(args[2], args[3] == "refuse");
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/timedate1"), &standIn)) {
        std::fprintf(stderr, "cannot register the object\n");
        return 1;
    }
    // An earlier stand-in may still hold the name for a moment after it was
    // stopped.
    bool owned = false;
    // Up to 50 tries, 100 ms apart, for about five seconds in all.
    for (int attempt = 0; attempt < 50 && !owned; ++attempt) {
        owned = bus.registerService(QStringLiteral("org.freedesktop.timedate1"));
        if (!owned) QThread::msleep(100);
    }
    if (!owned) {
        std::fprintf(stderr, "cannot own org.freedesktop.timedate1: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    // stdout is a pipe here, so it is buffered. Without the flush, the parent's ReadLine would not
    // see "ready" and would time out.
    std::fflush(stdout);
    return app.exec();
}
