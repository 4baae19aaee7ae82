// The window's program: the application object with the report of unhandled
// errors, the window wired to the system's clocks and settings, the event loop.
#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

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
    TApplication app(argc, argv, report);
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
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kelvaron/MAINICON.png")));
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
