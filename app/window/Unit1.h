// The main window: the live comparison of the computer's clock with an SNTP
// server, the button that sets the clock, and the astronomical panel beside
// the picture of the Moon. Built from resources/Unit1.ui.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/window/colours.h"
#include "base/datetime.h"
#include "sntp/clock_setting.h"
#include "sntp/server_clock.h"
#include "sntp/sntp_transport.h"

class QCheckBox;
class QColor;
class QEvent;
class QLabel;
class QPushButton;
class QTimer;

namespace Ui {
class TForm1;
}

namespace kelvaron {

class TClockPresenter;
class TClockSetting;
class TErrorReport;
class TMoon;
class TServerClock;

// Everything the window takes from outside, in one place: the clocks, name
// resolution and the socket of the exchanges, the zone, the program's exit
// and the settings. main wires the real ones; tests replace them. The clock
// setter is the platform's process-wide seam.
struct TWindowServices {
    // The UTC wall clock, the boot clock (which counts suspend) and the
    // transport of the exchanges.
    TSntpEnvironment Sntp;
    // The Network Time Security key exchange; empty: TLS 1.3 with the
    // system's trust store.
    TNtsKeyExchangeStart NtsKeyExchange;
    // Minutes to add to local time to obtain UTC, in force at a UTC instant:
    // local time is made from UTC only where a text is written.
    std::function<int(TDateTime utc)> ZoneOffsetMinutesAt;
    // Ends the program with the exit code once the current handler has
    // unwound; called at most once.
    std::function<void(int)> Exit;

    QString ServerFilePath;
    QString DefaultServerHost;
    QString FallbackServerAddress;
    quint16 ServerPort = 123;
    int ReceiveTimeoutMs = 2000;
    // The least age, in seconds, of the last exchange before a tick makes a
    // new one (see TServerClockSettings).
    int PollSeconds = 16;

    // The user's "Southern Hemisphere" as kept between runs; empty functions
    // keep nothing.
    std::function<std::optional<bool>()> ReadSouthern;
    std::function<void(bool)> WriteSouthern;

    // The system's clocks and zone, the built-in settings and the program's
    // real exit (QCoreApplication::exit).
    static TWindowServices System();
};

// Raised by the window when it cannot do what was asked and has no system
// error to pass on ("No server time available; the clock was not changed.").
class EWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window's handlers never let an exception out: whatever escapes one goes
// to the error report, which shows it and lets the user go on or end the
// program. Nothing here waits on the network or the clock setter: exchanges
// and "Set Kelvaron" complete through callbacks from the event loop, and a
// tick only reads the server clock and writes labels.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Loads the form, runs FormCreate, then starts Timer1, so that the first
    // tick comes one interval after FormCreate has returned. `report` is the
    // application's report of unhandled errors; without one the window makes
    // its own.
    explicit TForm1(TWindowServices services, std::shared_ptr<TErrorReport> report = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Shows the window once the first exchange has ended (at once when none
    // is pending): a server that gives no usable answer at start ends the
    // program before the window shows. The event loop runs meanwhile.
    void ShowWhenReady();

    // True once the program has been ended (by "Error server not found" or
    // from the error report); the window then does nothing more.
    bool Ended() const { return FEnded; }
    int ExitCode() const { return FExitCode; }

    // The handlers.
    void FormCreate();
    void Timer1Timer();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void CheckBox1Click();

    // "Timediff: " and the difference between the two clocks, without its
    // sign: hours, minutes and seconds of the difference rounded to the
    // millisecond, after its whole days when there is at least one.
    static QString TimeDifferenceText(TDateTime localTime, TDateTime serverTime);

    // True while "Set Kelvaron" runs (its button is disabled meanwhile).
    bool SettingClock() const;

    // The module state: the server asked, and the server's clock, which
    // knows the server's time now (in UTC) or knows there is none.
    QString ServerName() const;
    const TServerClock& ServerClock() const { return *FClock; }
    std::int32_t LastPhasePercent() const { return FLastPhasePercent; }
    // The ratio the design was scaled by to fit the font.
    qreal DesignScale() const { return FDesignScale; }

    // The controls, under the names of the form.
    QLabel* Label1() const;
    QLabel* Label2() const;
    QLabel* Label3() const;
    // Whether the server time is authenticated (Network Time Security), in
    // words beside "Server time:", so that a screen reader reads it too.
    QLabel* valAuthentication() const;
    QPushButton* Button1() const;
    QPushButton* Button2() const;
    QPushButton* Button3() const;
    QCheckBox* CheckBox1() const;
    TMoon* Moon1() const;
    QTimer* Timer1() const { return FTimer1; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The settings of the server clock for the built-in host and the
    // services' port and pace; FormCreate puts the server file's name in.
    TServerClockSettings BaseClockSettings() const;
    // Makes the server clock and the clock-setting workflow over it (whose
    // second exchange is with the plain built-in host, or, for an NTS
    // server, with that server again).
    void MakeServerClock(const TServerClockSettings& clock);
    void ShowAuthentication();
    // Starts a query of the server's clock: an exchange when one is due (or
    // at once with `forceExchange`); ExchangeEnded follows from the event
    // loop.
    void QueryServerTime(bool forceExchange = false);
    // An exchange came to an end: Label1 and Label2, the panel, and "Error
    // server not found" when the server gave no usable answer.
    void ExchangeEnded(TServerClockVerdict verdict, bool failed);
    void SettingFinished(const TClockSettingOutcome& outcome);
    void AskAboutStep(const TStepQuestion& question, const std::function<void(bool)>& answer);
    void UpdateAstroPanel(TDateTime utc);
    // The application's and the window's icon; held back while the window
    // waits for its first paint.
    void SetIcon(const QIcon& icon);
    void SetPendingIcon();
    void ServerNotFound();

    void ScaleDesignToFont();
    void PlaceOnScreen();
    void ColourFullMoonCaption();
    void SetCaption(QLabel* label, const QString& text);
    // Labels size themselves to their text; without one they are 1 x 1.
    static void AutoSize(QLabel* label);
    int ShowMessage(const QString& text);

    // Runs one handler: an escaping error goes to the report.
    template <class F>
    void Handle(F&& body);
    // Ends the program with `code`; EndProgram also unwinds the running
    // handler.
    void Finish(int code);
    [[noreturn]] void EndProgram(int code);

    TWindowServices FServices;
    std::shared_ptr<TErrorReport> FReport;
    std::unique_ptr<Ui::TForm1> FUi;
    QTimer* FTimer1 = nullptr;
    std::vector<QLabel*> FPanelLabels;  // in the order of PanelRows

    std::unique_ptr<TClockPresenter> FPresenter;
    std::unique_ptr<TServerClock> FClock;
    std::unique_ptr<TClockSetting> FSetting;
    std::int32_t FLastPhasePercent = 0;
    qreal FDesignScale = 1.0;
    bool FBlueMoon = false;

    bool FEnded = false;
    int FExitCode = 0;
    int FBoxDepth = 0;  // boxes of the window open now
    bool FShowWhenReady = false;
    // Shown by ShowWhenReady and not painted yet: an icon set meanwhile waits
    // until the first paint has reached the screen.
    bool FAwaitingFirstPaint = false;
    std::optional<QIcon> FPendingIcon;
};

}  // namespace kelvaron
