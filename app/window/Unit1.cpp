#include "app/window/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/window/clock_presenter.h"
#include "app/window/error_report.h"
#include "app/window/window_geometry.h"
#include "app/server_file.h"
#include "app/settings.h"
#include "astro/display.h"
#include "astro/panel.h"
#include "moonpicture/mooncomp.h"
#include "platform/platform.h"
#include "sntp/clock_setting.h"
#include "sntp/server_clock.h"
#include "ui_Unit1.h"

namespace kelvaron {

namespace {

// Unwinds a handler after the program was ended; not an error.
struct TProgramEnd {};

constexpr int TimerIntervalMs = 1000;
// How long the icon waits for the window's first paint at most.
constexpr int FirstPaintWaitMs = 500;
constexpr int DesignLeft = 432;
constexpr int DesignTop = 260;
constexpr int DesignClientWidth = 437;
constexpr int DesignClientHeight = 416;

const QString MessageTitle = QStringLiteral("Kelvaron");

// Counts a box of the window as open from before it shows until its event
// loop has returned.
class TBoxOpen {
public:
    explicit TBoxOpen(int& depth) : FDepth(depth) { ++FDepth; }
    ~TBoxOpen() { --FDepth; }
    TBoxOpen(const TBoxOpen&) = delete;
    TBoxOpen& operator=(const TBoxOpen&) = delete;

private:
    int& FDepth;
};

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }


}  // namespace

TWindowServices TWindowServices::System() {
    TWindowServices s;
    s.Sntp = TSntpEnvironment::System();
    s.ZoneOffsetMinutesAt = [](TDateTime utc) { return LocalTimeOffsetMinutes(utc); };
    s.Exit = [](int code) { QCoreApplication::exit(code); };
    s.ServerFilePath = kelvaron::ServerFilePath();
    s.DefaultServerHost = kelvaron::DefaultServerHost();
    s.FallbackServerAddress = kelvaron::FallbackServerAddress();
    s.ReadSouthern = ReadSouthernHemisphere;
    s.WriteSouthern = WriteSouthernHemisphere;
    return s;
}

TForm1::TForm1(TWindowServices services, std::shared_ptr<TErrorReport> report, QWidget* parent)
    : QWidget(parent),
      FServices(std::move(services)),
      FReport(report ? std::move(report) : std::make_shared<TErrorReport>()),
      FUi(std::make_unique<Ui::TForm1>()) {
    FPresenter = std::make_unique<TClockPresenter>(FServices.ZoneOffsetMinutesAt);
    MakeServerClock(BaseClockSettings());
    FUi->setupUi(this);
    FUi->Moon1->Loaded();
    ScaleDesignToFont();
    // Labels size themselves to their text. A screen reader reads a label's
    // text as its name; the object name goes into the description, where it
    // identifies the label without being read in place of the text.
    for (QLabel* label : findChildren<QLabel*>()) {
        label->setAccessibleDescription(label->objectName());
        AutoSize(label);
    }
    PlaceOnScreen();
    // The panel's value labels in the order of its rows, found once rather
    // than by name on every tick.
    for (const TPanelRow& row : PanelRows) {
        FPanelLabels.push_back(findChild<QLabel*>(
            QLatin1String(row.ValueLabel.data(), static_cast<qsizetype>(row.ValueLabel.size()))));
    }

    FTimer1 = new QTimer(this);
    FTimer1->setObjectName(QStringLiteral("Timer1"));
    FTimer1->setInterval(TimerIntervalMs);
    connect(FTimer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(FUi->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(FUi->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(FUi->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    // Toggled, not clicked: the picture follows the box however it changes
    // (mouse, keyboard, a screen reader's toggle action, or code).
    connect(FUi->CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    // The hemisphere the user chose last time, before the first picture.
    if (FServices.ReadSouthern) {
        if (const std::optional<bool> southern = FServices.ReadSouthern()) CheckBox1()->setChecked(*southern);
    }

    Handle([this] { FormCreate(); });
    if (!FEnded) FTimer1->start();
}

TServerClockSettings TForm1::BaseClockSettings() const {
    TServerClockSettings clock;
    clock.Host = FServices.DefaultServerHost;
    clock.FallbackAddress = FServices.FallbackServerAddress;
    clock.Port = FServices.ServerPort;
    clock.ReceiveTimeoutMs = FServices.ReceiveTimeoutMs;
    clock.PollSeconds = FServices.PollSeconds;
    return clock;
}

void TForm1::MakeServerClock(const TServerClockSettings& clock) {
    FClock = std::make_unique<TServerClock>(clock, FServices.Sntp);
    if (FServices.NtsKeyExchange) FClock->setNtsKeyExchange(FServices.NtsKeyExchange);
    FClock->setOnExchangeEnded([this](const TExchangeReport& ended, TServerClockVerdict verdict) {
        const bool failed = ended.Result == TExchangeResult::Failed;
        Handle([this, verdict, failed] { ExchangeEnded(verdict, failed); });
    });
    // "Set Kelvaron": the named server, the built-in host (plain, without
    // the fallback address), the question before a large step, the setter.
    TServerClockSettings builtIn = BaseClockSettings();
    builtIn.FallbackAddress.clear();
    TClockSetting::TCallbacks setting;
    setting.Confirm = [this](const TStepQuestion& question, std::function<void(bool)> answer) {
        AskAboutStep(question, answer);
    };
    setting.Finished = [this](const TClockSettingOutcome& outcome) { SettingFinished(outcome); };
    FSetting = std::make_unique<TClockSetting>(*FClock, builtIn, FServices.Sntp, setting);
}

// The workflow and the clock go first: nothing of theirs may call back into
// a window being destroyed.
TForm1::~TForm1() {
    FSetting.reset();
    FClock.reset();
}

// The form keeps the user's font, and its design is scaled to that font the
// way form designers scale a form loaded at another text size: positions,
// sizes and the client area, the picture's box included, by the ratio of the
// font's metrics to the design font's (window_geometry). Right to left (a
// right-to-left locale, or -reverse), the controls' places are mirrored.
void TForm1::ScaleDesignToFont() {
    FDesignScale = DesignScaleFor(*this);
    const QSize client = ScaleDesign(*this, FDesignScale, QSize(DesignClientWidth, DesignClientHeight));
    if (layoutDirection() == Qt::RightToLeft) MirrorForRightToLeft(*this, client.width());
    setMinimumSize(client);
    resize(client);
}

// At the designed place, unless the window, its frame included, would not
// fit on the screen there; then moved as little as keeps it inside the
// screen's available area, in device pixels. Larger than that area, the
// window is capped at it and its controls scroll.
void TForm1::PlaceOnScreen() { KeepOnScreen(*this, QPoint(DesignLeft, DesignTop), minimumSize()); }

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A theme changed while the window runs: the caption's blue follows the
    // new background.
    if (event->type() == QEvent::PaletteChange && FUi) ColourFullMoonCaption();
}

void TForm1::ColourFullMoonCaption() {
    QLabel* fullMoon = FUi->lblfullMoon;
    const QColor color = FBlueMoon ? BlueOn(palette().color(QPalette::Window))
                                   : palette().color(QPalette::WindowText);
    if (fullMoon->palette().color(QPalette::WindowText) != color) {
        QPalette labelPalette = fullMoon->palette();
        labelPalette.setColor(QPalette::WindowText, color);
        fullMoon->setPalette(labelPalette);
    }
}

QLabel* TForm1::Label1() const { return FUi->Label1; }
QLabel* TForm1::Label2() const { return FUi->Label2; }
QLabel* TForm1::Label3() const { return FUi->Label3; }
QLabel* TForm1::valAuthentication() const { return FUi->valAuthentication; }
QPushButton* TForm1::Button1() const { return FUi->Button1; }
QPushButton* TForm1::Button2() const { return FUi->Button2; }
QPushButton* TForm1::Button3() const { return FUi->Button3; }
QCheckBox* TForm1::CheckBox1() const { return FUi->CheckBox1; }
TMoon* TForm1::Moon1() const { return FUi->Moon1; }

template <class F>
void TForm1::Handle(F&& body) {
    if (FEnded) return;
    QString message;
    try {
        body();
        return;
    } catch (const TProgramEnd&) {
        return;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    bool goOn = true;
    {
        const TBoxOpen open(FBoxDepth);
        goOn = FReport->Show(message, this);
    }
    if (!goOn) Finish(0);
}

void TForm1::Finish(int code) {
    FEnded = true;
    FExitCode = code;
    FTimer1->stop();
    FServices.Exit(code);
}

void TForm1::EndProgram(int code) {
    Finish(code);
    throw TProgramEnd{};
}

QString TForm1::ServerName() const { return FClock->Settings().Host; }

void TForm1::FormCreate() {
    FClock->setHost(FServices.DefaultServerHost);
    const TServerName name = ParseServerName(ReadServerName(FServices.ServerFilePath));
    // A line that begins with "nts://" but names no server is reported like
    // a file that cannot be read: taken as a plain name it would be asked
    // without the authentication the user wrote.
    if (!name.Error.isEmpty()) {
        throw EWindowError(QStringLiteral("%1: %2").arg(FServices.ServerFilePath, name.Error).toStdString());
    }
    // With Network Time Security only the named server is asked, and only
    // its authenticated replies count: the server clock asks no fallback
    // address and never plain SNTP then.
    FClock->setHost(name.Host);
    FClock->setNts(name.Nts, name.KePort);
    QueryServerTime(true);
    Moon1()->setMoonStyle(TMoon::msColor);
    Moon1()->setRotation(CheckBox1()->isChecked() ? TMoon::rot_180 : TMoon::rot_none);
}

void TForm1::ShowWhenReady() {
    if (FEnded) return;
    if (FClock->Pending()) {
        FShowWhenReady = true;
        return;
    }
    show();
}

void TForm1::QueryServerTime(bool forceExchange) { FClock->StartExchange(forceExchange); }

void TForm1::ExchangeEnded(TServerClockVerdict verdict, bool failed) {
    // An exchange that came to an end, or a server time carried forward,
    // writes the local date and time (the tick's own line replaces it); two
    // failed attempts leave the line as it was.
    const TDateTime utc = FClock->UtcNow();
    if (!failed || verdict == TServerClockVerdict::ServerTime) {
        SetCaption(Label1(), FPresenter->DateAndTimeText(utc));
    }
    if (verdict == TServerClockVerdict::ServerNotFound) {
        // Replies that failed the authentication: the box opens over a
        // window that no longer shows the last authenticated time, nor
        // calls anything authenticated. (A plain server's last time stays
        // behind the box, as it always has.)
        if (FClock->Settings().Nts) {
            SetCaption(Label2(), FPresenter->ServerTimeLine(*FClock));
            ShowAuthentication();
            if (!Label3()->text().isEmpty()) SetCaption(Label3(), FPresenter->TimeDifferenceLine(*FClock));
        }
        ServerNotFound();
    }
    if (FShowWhenReady) {
        FShowWhenReady = false;
        // The window is on the screen once its first paint is; the icon
        // (on X11 an image of every size it offers, for the window manager)
        // can wait until then.
        FAwaitingFirstPaint = true;
        // Watched from before it shows: a platform may expose (and paint) a
        // window while showing it.
        create();
        if (windowHandle() != nullptr) windowHandle()->installEventFilter(this);
        show();
        // A window that is not exposed (on a workspace not shown) gets its
        // icon all the same.
        QTimer::singleShot(FirstPaintWaitMs, this, [this] { SetPendingIcon(); });
    }
    SetCaption(Label2(), FPresenter->ServerTimeLine(*FClock));
    ShowAuthentication();
    // The difference as soon as it is known (or no longer), not a tick later.
    if (!Label3()->text().isEmpty()) SetCaption(Label3(), FPresenter->TimeDifferenceLine(*FClock));
    UpdateAstroPanel(utc);
}

void TForm1::ShowAuthentication() {
    const TAuthenticationText text =
        TClockPresenter::AuthenticationText(TClockPresenter::AuthenticationStateOf(*FClock));
    SetCaption(valAuthentication(), text.Line);
    valAuthentication()->setToolTip(text.Detail);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The expose paints the window and puts it on the screen before it
    // returns; the icon follows from the event loop.
    if (FAwaitingFirstPaint && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        QMetaObject::invokeMethod(this, [this] { SetPendingIcon(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::SetIcon(const QIcon& icon) {
    if (FAwaitingFirstPaint) {
        FPendingIcon = icon;
        return;
    }
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);
}

void TForm1::SetPendingIcon() {
    if (!FAwaitingFirstPaint) return;
    FAwaitingFirstPaint = false;
    if (windowHandle() != nullptr) windowHandle()->removeEventFilter(this);
    if (FPendingIcon) SetIcon(*std::exchange(FPendingIcon, std::nullopt));
}

void TForm1::ServerNotFound() {
    ShowMessage(QStringLiteral("Error server not found"));
    EndProgram(1);
}

void TForm1::Timer1Timer() {
    // A box of the window is open (its own event loop delivers the tick),
    // or has just closed and its loop has yet to return: no second box, no
    // query; the next tick after it goes on.
    if (FBoxDepth > 0 || QApplication::activeModalWidget() != nullptr) return;
    Handle([this] {
        // Starts an exchange when one is due; its end comes later.
        QueryServerTime();
        const TDateTime utc = FClock->UtcNow();
        SetCaption(Label2(), FPresenter->ServerTimeLine(*FClock));
        // The authentication line changes only when an exchange ends
        // (ExchangeEnded), not with the passing second.
        SetCaption(Label3(), FPresenter->TimeDifferenceLine(*FClock));
        SetCaption(Label1(), FPresenter->LocalTimeLine(utc));
        UpdateAstroPanel(utc);
    });
}

QString TForm1::TimeDifferenceText(TDateTime localTime, TDateTime serverTime) {
    return TClockPresenter::TimeDifferenceText(localTime, serverTime);
}

bool TForm1::SettingClock() const { return FSetting->Running(); }

void TForm1::Button1Click() {
    Handle([this] {
        // Disabled until it ends, so it cannot run twice.
        if (FSetting->Running()) return;
        Button1()->setEnabled(false);
        FSetting->Start();
    });
}

void TForm1::AskAboutStep(const TStepQuestion& question, const std::function<void(bool)>& answer) {
    if (FEnded) return;
    int button = QMessageBox::No;
    {
        const TBoxOpen open(FBoxDepth);
        QMessageBox box(QMessageBox::Question, MessageTitle, FPresenter->StepQuestionText(question),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        button = box.exec();
    }
    if (FEnded) return;
    answer(button == QMessageBox::Yes);
}

void TForm1::SettingFinished(const TClockSettingOutcome& outcome) {
    if (FEnded) return;
    Button1()->setEnabled(true);
    Handle([this, outcome] {
        switch (outcome.End) {
            case TClockSettingEnd::ServerNotFound:
                // The exchange's own end has said "Error server not found".
                return;
            case TClockSettingEnd::SetterFailed:
                throw EWindowError(TClockPresenter::OutcomeText(outcome).toStdString());
            case TClockSettingEnd::Set:
            case TClockSettingEnd::SetBuiltInOnly:
            case TClockSettingEnd::NothingSet:
            case TClockSettingEnd::Declined:
                ShowMessage(TClockPresenter::OutcomeText(outcome));
                return;
        }
    });
}

void TForm1::Button2Click() {
    Handle([this] {
        ShowMessage(QStringLiteral(
            "Kelvaron 2.0\n\n"
            "Compares the computer's clock with an SNTP server, and shows the Moon and the Sun "
            "for the current moment.\n\n"
            "Made by the Kelvaron developers."));
    });
}

void TForm1::Button3Click() {
    Handle([this] { close(); });
}

void TForm1::CheckBox1Click() {
    Handle([this] {
        const bool southern = CheckBox1()->isChecked();
        Moon1()->setRotation(southern ? TMoon::rot_180 : TMoon::rot_none);
        if (FServices.WriteSouthern) FServices.WriteSouthern(southern);
    });
}

void TForm1::UpdateAstroPanel(TDateTime utc) {
    const int offset = FServices.ZoneOffsetMinutesAt(utc);
    const TDateTime local = utc - static_cast<double>(offset) / MinsPerDay;
    const TPanelValues v = ComputePanelValues(local, offset, PanelFormatSettings());
    for (std::size_t i = 0; i < std::size(PanelRows); ++i) {
        SetCaption(FPanelLabels[i], Q(v.*PanelRows[i].Text));
    }
    // Pure blue in a lunation with a blue moon; on a dark background a blue
    // light enough to read. Worked out when the lunation's marker changes (and
    // when the palette does), not at every tick.
    if (v.BlueMoon != FBlueMoon) {
        FBlueMoon = v.BlueMoon;
        ColourFullMoonCaption();
    }
    // The hint is kept on the label; like the rest of the window's hints it
    // is not shown.
    FUi->lblfullMoon->setProperty("Hint", Q(v.FullMoonHint));

    if (v.PhasePercent != FLastPhasePercent) {
        Moon1()->setDate(v.UniversalTime);
        SetIcon(Moon1()->CreateMoonIcon().ToQIcon());
        FLastPhasePercent = v.PhasePercent;
    }
}

// Most of the panel's texts stay the same from one tick to the next; an
// unchanged text is not laid out again.
void TForm1::SetCaption(QLabel* label, const QString& text) {
    if (label->text() == text) return;
    label->setText(text);
    AutoSize(label);
}

void TForm1::AutoSize(QLabel* label) {
    if (label->text().isEmpty()) {
        label->resize(1, 1);
    } else {
        label->resize(label->sizeHint());
    }
}

int TForm1::ShowMessage(const QString& text) {
    const TBoxOpen open(FBoxDepth);
    QMessageBox box(QMessageBox::NoIcon, MessageTitle, text, QMessageBox::Ok, this);
    return box.exec();
}

}  // namespace kelvaron
