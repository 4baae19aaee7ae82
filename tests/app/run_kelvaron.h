// Runs the built program as a separate process with a fixed zone and the C
// locale, for the tests of its commands.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kelvaron::test {

struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// `kelvaron ARGS...` in the zone `zone`; a run that does not end normally
// within the time has exit code -1.
inline TRun RunKelvaron(const QStringList& args, const QString& zone = QStringLiteral("UTC"),
                        int timeoutMs = 120000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), zone);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KELVARON_EXECUTABLE), args);
    TRun run;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        run.Err = QStringLiteral("did not finish normally");
        return run;
    }
    run.ExitCode = process.exitCode();
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace kelvaron::test
