// The window's program: the application object with the report of unhandled
// errors, the window wired to the system's clocks and settings, the event loop.
#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/window/Unit1.h"
#include "app/commands.h"
#include "app/window/error_report.h"
#include "app/locale_settings.h"
#include "app/settings.h"

namespace kelvaron {

namespace {

// Whatever escapes an event handler outside the window's own handlers (a
// paint event, a timer of Qt's) reaches the same report as the window's
// errors; Qt itself must never see an exception.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv, std::shared_ptr<TErrorReport> report)
        : QApplication(argc, argv), FReport(std::move(report)) {}

    bool notify(QObject* receiver, QEvent* event) override {
        QString message;
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            message = QString::fromUtf8(error.what());
        } catch (...) {
            message = QStringLiteral("Unknown error");
        }
        if (!FReport->Show(message, activeWindow())) QCoreApplication::exit(0);
        return false;
    }

private:
    std::shared_ptr<TErrorReport> FReport;
};

// While the application object starts: Qt ends the program with abort()
// when no platform plugin can be loaded (-platform nosuchplatform, a wrong
// QT_QPA_PLATFORM), after a warning and a paragraph on stderr. Instead,
// one line: for a plugin of a name Qt does not have, with exit code 2, a
// usage error; for any other fatal error at the start (a display that
// cannot be opened), with exit code 1.
QtMessageHandler PreviousHandler = nullptr;
QString RequestedPlatform;  // -platform's value, else QT_QPA_PLATFORM's

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt's own notes on the plugin search say again what the line below says.
    if (type != QtFatalMsg && qstrcmp(context.category, "qt.qpa.plugin") == 0) return;
    if (type != QtFatalMsg) {
        PreviousHandler(type, context, message);
        return;
    }
    const QString available = QStringLiteral("Available platform plugins are: ");
    const qsizetype at = message.indexOf(available);
    if (message.contains(QStringLiteral("no Qt platform plugin could be initialized"))) {
        const QString names = at < 0 ? QString() : message.mid(at + available.size()).trimmed();
        QStringList known = names.split(QStringLiteral(", "), Qt::SkipEmptyParts);
        if (!known.isEmpty() && known.last().endsWith(QLatin1Char('.'))) known.last().chop(1);
        // "xcb:option=value": the name is before the colon.
        const QString requested = RequestedPlatform.section(QLatin1Char(':'), 0, 0);
        const bool unknown = !requested.isEmpty() && !known.contains(requested);
        const QString line =
            unknown ? QStringLiteral("kelvaron: cannot start the window: no Qt platform plugin \"%1\" (there are: %2)")
                          .arg(requested, known.join(QStringLiteral(", ")))
                    : QStringLiteral("kelvaron: cannot start the window: the Qt platform plugin %1 could not be started")
                          .arg(requested.isEmpty() ? QStringLiteral("(the default one)") : QLatin1Char('"') + requested + QLatin1Char('"'));
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(unknown ? 2 : 1);
    }
    std::fprintf(stderr, "kelvaron: cannot start the window: %s\n",
                 message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int RunWindow(int argc, char* argv[]) {
#if defined(__linux__)
    // Without a display Qt would abort with a core dump; say what is missing
    // and where the command-line use is.
    const auto names = [argc, argv](const char* option) {
        return std::any_of(argv + 1, argv + argc, [option](const char* a) { return std::strcmp(a, option) == 0; });
    };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !names("-platform") && !names("-display")) {
        std::fputs("kelvaron: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set);\n"
                   "run 'kelvaron --help' for the commands that need none\n",
                   stderr);
        return 1;
    }
#endif
    auto report = std::make_shared<TErrorReport>();
    RequestedPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            RequestedPlatform = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    PreviousHandler = qInstallMessageHandler(StartupMessageHandler);
    TApplication app(argc, argv, report);
    qInstallMessageHandler(PreviousHandler);
    // The application object took Qt's own options; anything left is not one.
    const QStringList rest = QCoreApplication::arguments().mid(1);
    if (!rest.isEmpty()) {
        std::fprintf(stderr, "kelvaron: unknown command or option '%s'\nRun 'kelvaron --help' for the commands.\n",
                     rest.first().toUtf8().constData());
        return 2;
    }
    // The names the desktop entry goes by; the per-user settings are kept
    // under them.
    QApplication::setOrganizationName(QString::fromLatin1(OrganizationName));
    QApplication::setOrganizationDomain(QString::fromLatin1(OrganizationDomain));
    QApplication::setApplicationName(QString::fromLatin1(ApplicationName));
    // The desktop entry's name, so that the desktop matches the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvaron.Kelvaron"));
    // Read as PNG without guessing: a reader that may guess loads every image
    // format plugin there is (several libraries) to ask each about the data.
    QImageReader mainIcon(QStringLiteral(":/kelvaron/MAINICON.png"), "png");
    mainIcon.setAutoDetectImageFormat(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(mainIcon.read())));
    InstallLocaleFormatSettings(QLocale());

    TWindowServices services = TWindowServices::System();
    QString warning;
    services.PollSeconds = PollSeconds(&warning);
    if (!warning.isEmpty()) std::fprintf(stderr, "kelvaron: %s\n", warning.toLocal8Bit().constData());

    TForm1 form(services, report);
    // Ended while being built: the user ended the program from the report;
    // the window never shows. It shows once the first exchange has ended,
    // unless that ends the program ("Error server not found").
    if (form.Ended()) return form.ExitCode();
    form.ShowWhenReady();
    return QApplication::exec();
}

}  // namespace kelvaron
