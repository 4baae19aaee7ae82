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
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/window/error_report.h"
#include "app/window/window_geometry.h"
#include "app/server_file.h"
#include "app/settings.h"
#include "astro/display.h"
#include "astro/panel.h"
#include "moonpicture/mooncomp.h"
#include "platform/platform.h"
#include "sntp/server_clock.h"
#include "ui_Unit1.h"

namespace kelvaron {

namespace {

// Unwinds a handler after the program was ended; not an error.
struct TProgramEnd {};

constexpr int TimerIntervalMs = 1000;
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

QString FormatWith(const std::string& pattern, TDateTime t) { return Q(FormatDateTime(pattern, t)); }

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
    TServerClockSettings clock;
    clock.Host = FServices.DefaultServerHost;
    clock.FallbackAddress = FServices.FallbackServerAddress;
    clock.Port = FServices.ServerPort;
    clock.ReceiveTimeoutMs = FServices.ReceiveTimeoutMs;
    clock.PollSeconds = FServices.PollSeconds;
    FClock = std::make_unique<TServerClock>(clock, FServices.Sntp);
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

TForm1::~TForm1() = default;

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
    FClock->setHost(ReadServerName(FServices.ServerFilePath));
    QueryServerTime(true);
    Moon1()->setMoonStyle(TMoon::msColor);
    Moon1()->setRotation(CheckBox1()->isChecked() ? TMoon::rot_180 : TMoon::rot_none);
}

void TForm1::QueryServerTime(bool forceExchange) {
    const TServerClockVerdict verdict = FClock->Query(forceExchange);
    // An exchange that came to an end, or a server time carried forward,
    // writes the local date and time (the tick's own line replaces it); two
    // failed attempts leave the line as it was.
    const bool exchangeEnded = FClock->Exchanged() && FClock->LastReport().Result != TExchangeResult::Failed;
    if (exchangeEnded || verdict == TServerClockVerdict::ServerTime) {
        SetCaption(Label1(), DateAndTimeText(LocalOf(FClock->UtcNow())));
    }
    if (verdict == TServerClockVerdict::ServerNotFound) ServerNotFound();
    // Without a server time now the line says so by having no value: never
    // a stale time, nor one of no exchange.
    const std::optional<TDateTime> server = FClock->ServerTimeUtc();
    SetCaption(Label2(), QStringLiteral("Server time: ") + (server ? SeparatedText(LocalOf(*server)) : QString()));
    UpdateAstroPanel(FClock->UtcNow());
}

TDateTime TForm1::LocalOf(TDateTime utc) const {
    return utc - static_cast<double>(FServices.ZoneOffsetMinutesAt(utc)) / MinsPerDay;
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
        QueryServerTime();
        // Both clocks in UTC, so that a change of the zone's offset between
        // them makes no difference.
        const TDateTime utc = FClock->UtcNow();
        const std::optional<TDateTime> server = FClock->ServerTimeUtc();
        SetCaption(Label3(), server ? TimeDifferenceText(utc, *server) : QStringLiteral("Timediff: "));
        SetCaption(Label1(), QStringLiteral("Local time: ") + SeparatedText(LocalOf(utc)));
    });
}

QString TForm1::TimeDifferenceText(TDateTime localTime, TDateTime serverTime) {
    const double d = std::fabs(localTime - serverTime);
    // Halves away from zero, to the millisecond, before the seconds are cut.
    const auto ms = static_cast<std::int64_t>(std::round(d * MSecsPerDay));
    const std::int64_t msOfDay = ms % 86400000;
    const auto hours = static_cast<int>(msOfDay / 3600000);
    const auto minutes = static_cast<int>(msOfDay / 60000 % 60);
    const auto seconds = static_cast<int>(msOfDay / 1000 % 60);
    QString text = QString::asprintf(" %02d hours %02d minutes %02d seconds", hours, minutes, seconds);
    if (d >= 1.0) {
        text = QString::number(static_cast<std::int64_t>(std::trunc(d))) + QStringLiteral(" day(s) ") + text;
    }
    return QStringLiteral("Timediff: ") + text;
}

void TForm1::Button1Click() {
    Handle([this] {
        QueryServerTime(true);
        // Always the built-in server, whatever "server.txt" names; its errors
        // end the handler before the clock is set again.
        FClock->SynchronizeClockWith(FServices.DefaultServerHost);
        // The server's time of the first exchange, carried forward over
        // however long the second exchange took, set in UTC.
        const std::optional<TSetClockResult> result = FClock->SetClockToServerTime();
        if (!result) throw EWindowError("No server time available; the clock was not changed.");
        if (!result->Ok) {
            throw EWindowError("System error. Code: " + std::to_string(result->ErrorCode) + ".\n" +
                               result->ErrorText);
        }
        ShowMessage(QStringLiteral("Systemzeit wurde erfolgreich ge\u00e4ndert!"));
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
        const QIcon icon = Moon1()->CreateMoonIcon().ToQIcon();
        QApplication::setWindowIcon(icon);
        setWindowIcon(icon);
        FLastPhasePercent = v.PhasePercent;
    }
}

QString TForm1::SeparatedText(TDateTime t) const {
    const TFormatSettings& s = DefaultFormatSettings();
    return FormatWith(s.ShortDateFormat, t) + QStringLiteral(" <> ") + FormatWith(s.LongTimeFormat, t);
}

QString TForm1::DateAndTimeText(TDateTime local) const {
    const TFormatSettings& s = DefaultFormatSettings();
    QString text = FormatWith(s.ShortDateFormat, local);
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(local, hour, minute, second, msec);
    if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
        text += QLatin1Char(' ') + FormatWith(s.LongTimeFormat, local);
    }
    return text;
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
