// The window, driven through its handlers offscreen, against scripted SNTP
// servers on loopback (127.0.0.1, its fallback 127.0.0.3, and ::1) on a port
// the system gives. The UTC wall clock, the boot clock, name resolution, the
// zone, the program's exit and the clock setter are the test's; the real
// clock setter is never reached, and no name is looked up by the system.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/window/Unit1.h"
#include "app/window/clock_presenter.h"
#include "app/window/error_report.h"
#include "app/locale_settings.h"
#include "app/settings.h"
#include "astro/calendar.h"
#include "astro/display.h"
#include "astro/panel.h"
#include "base/datetime.h"
#include "base/format.h"
#include "moonpicture/mooncomp.h"
#include "local_zone.h"
#include "ntp_responder.h"
#include "nts_fake_server.h"
#include "platform/platform.h"
#include "sntp/server_clock.h"
#include "sntp/sntp_transport.h"
#include "tests/platform/clock_guard.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace kelvaron {
namespace {

using test::Answer;
using test::TBytes;
using test::TNtpResponder;
using test::TReplyFields;
using test::TResponderDatagram;

constexpr int ShortTimeoutMs = 300;
constexpr std::uint32_t Ntp2024_01_15_102030 = 3914302830u;  // 2024-01-15T10:20:30Z

TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    return EncodeDate(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                      static_cast<std::uint16_t>(day)) +
           EncodeTime(static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(minute),
                      static_cast<std::uint16_t>(second), static_cast<std::uint16_t>(ms));
}

// The system clock now as a UTC TDateTime.
TDateTime RealNow() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return 25569.0 + static_cast<double>(ms) / MSecsPerDay;
}

// A UTC TDateTime (from 1970 on) as nanoseconds since 1970.
std::int64_t UnixNanosOf(TDateTime utc) {
    return std::llround((utc - 25569.0) * MSecsPerDay) * 1000000;
}

// The system clock now, in nanoseconds since 1970, at its full resolution.
std::int64_t SystemNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The names the test's resolver knows; it is asked instead of the system's.
const QString ServerHostName = QStringLiteral("ntp.example.test");
const QString UnknownHostName = QStringLiteral("no-such-host.invalid");
const QString SilentResolverName = QStringLiteral("silent-resolver.example.test");
constexpr std::uint8_t FallbackHost = 3;  // 127.0.0.3

// Answers from the event loop, as the system's resolver does; a name of the
// silent resolver is never answered.
void TestLookUp(const QString& host, TLookUpDone done) {
    if (host == SilentResolverName) return;
    TLookUpResult result;
    if (host == ServerHostName) {
        result.Addresses = {QHostAddress(QHostAddress::LocalHost)};
    } else {
        result.Error = QStringLiteral("Cannot resolve \"%1\": Name or service not known").arg(host);
    }
    QTimer::singleShot(0, qApp, [done, result] { done(result); });
}

// Runs the event loop for `ms` milliseconds.
void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Answers the modal boxes that the code under test opens: records each box's
// title and text, keeps it open for `HoldMs` (its event loop delivers the
// window's ticks meanwhile), then presses the button named next in `Answers`,
// or the box's default button.
class TBoxAnswerer : public QObject {
public:
    struct TSeen {
        QString Title;
        QString Text;
    };
    std::vector<TSeen> Seen;
    std::deque<QString> Answers;
    int HoldMs = 0;

    TBoxAnswerer() {
        FPoll.setInterval(10);
        connect(&FPoll, &QTimer::timeout, this, [this] { Look(); });
        FPoll.start();
    }

private:
    void Look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box == FHandled) return;
        FHandled = box;
        Seen.push_back({box->windowTitle(), box->text()});
        QString answer;
        if (!Answers.empty()) {
            answer = Answers.front();
            Answers.pop_front();
        }
        QTimer::singleShot(HoldMs, box, [box, answer] {
            QAbstractButton* button = box->defaultButton();
            for (QAbstractButton* b : box->buttons()) {
                if (!answer.isEmpty() && b->text() == answer) button = b;
            }
            if (button == nullptr) button = box->buttons().value(0);
            button->click();
        });
    }

    QTimer FPoll;
    QMessageBox* FHandled = nullptr;
};

// A clock setter that records what it is asked and answers as told.
class TRecordingSetter final : public TClockSetter {
public:
    struct TCall {
        TDateTime Value;
        TDateTime CalledAt;  // the real clock when the call came
    };
    std::vector<TCall> Calls;
    TSetClockResult Result{true, 0, {}};
    // Holds each answer (an authorization prompt the user has not answered
    // yet) until Answer().
    bool Hold = false;
    std::function<void(const TSetClockResult&)> Held;
    TSetClockResult SetUtc(TDateTime utc) override {
        Calls.push_back({utc, RealNow()});
        return Result;
    }
    void SetUtcAsync(TDateTime utc, std::function<void(const TSetClockResult&)> done) override {
        Calls.push_back({utc, RealNow()});
        if (Hold) {
            Held = std::move(done);
            return;
        }
        done(Result);
    }
    void Answer(const TSetClockResult& result) {
        auto done = std::move(Held);
        Held = nullptr;
        if (done) done(result);
    }
};

// The test's UTC wall clock, shared with the responders' threads.
using TTestClock = std::function<std::int64_t()>;

// Replies as `fields` say while `silent` is false, and not at all otherwise.
// The server's clock is the test's wall clock, ShiftMs ahead, unless `fields`
// fix its timestamps.
test::TResponderScript Switchable(TReplyFields fields, std::shared_ptr<std::atomic<bool>> silent, TTestClock clock) {
    return [fields, silent, clock](const TBytes& request) {
        if (*silent) return std::vector<TResponderDatagram>{};
        TReplyFields reply = fields;
        const TNtpTimestamp now = NtpTimestampFromUnixNanos(clock() + fields.ShiftMs * 1000000);
        if (!reply.Receive) reply.Receive = now;
        if (!reply.Transmit) reply.Transmit = now;
        return std::vector<TResponderDatagram>{{test::MakeReply(request, reply), false}};
    };
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        SetDefaultFormatSettings(TFormatSettings{});
        SetPanelFormatSettings(TFormatSettings{});
        QApplication::setWindowIcon(QIcon());
        WriteServerFile("127.0.0.1\n");
    }

    void TearDown() override {
        FForm.reset();
        SetDefaultFormatSettings(TFormatSettings{});
        SetPanelFormatSettings(TFormatSettings{});
    }

    // The server on 127.0.0.1 at a port of the system's choosing, answering
    // as `fields` say until Silence().
    void StartServer(TReplyFields fields = {}) {
        FServer = std::make_unique<TNtpResponder>(Switchable(fields, FSilent, TestClock()));
        FPort = FServer->Port();
    }
    // The fallback address's server, on the same port, a minute ahead so that
    // its time tells it from the named server's.
    void StartFallbackServer() {
        TReplyFields fields;
        fields.ShiftMs = 60000;
        FFallback = std::make_unique<TNtpResponder>(
            Switchable(fields, std::make_shared<std::atomic<bool>>(false), TestClock()), false, FPort, FallbackHost);
    }
    TTestClock TestClock() const {
        return [utc = FUtc, real = FRealUtc] {
            if (real) return SystemNanos();
            return utc->load();
        };
    }
    void Silence() { *FSilent = true; }
    void Resume() { *FSilent = false; }
    std::size_t Requests() const { return FServer ? FServer->Requests().size() : 0; }
    std::size_t FallbackRequests() const { return FFallback ? FFallback->Requests().size() : 0; }

    void WriteServerFile(const QByteArray& content) {
        QFile file(ServerFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }
    QString ServerFile() const { return FDir.filePath(QStringLiteral("server.txt")); }

    // The wall clock stands still unless the test moves it; the boot clock
    // runs with real time (so that an exchange's time-out passes) plus what
    // the test adds.
    TWindowServices Services() {
        TWindowServices s;
        s.Sntp.UtcNow = [clock = TestClock()] { return UtcFromUnixNanos(clock()); };
        s.Sntp.BootNow = [this] { return BootFromNanos(SteadyNanos() + FBootShiftNanos); };
        s.Sntp.LookUp = TestLookUp;
        // The system's arrival stamps only with the system's clock.
        s.Sntp.NewTransport = [real = FRealUtc] { return MakeUdpTransport(real); };
        s.ZoneOffsetMinutesAt = [](TDateTime utc) { return LocalTimeOffsetMinutes(utc); };
        s.Exit = [this](int code) { FExitCodes.push_back(code); };
        s.ServerFilePath = ServerFile();
        s.DefaultServerHost = QStringLiteral("127.0.0.1");
        s.FallbackServerAddress = QStringLiteral("127.0.0.%1").arg(FallbackHost);
        s.ServerPort = FPort;
        s.ReceiveTimeoutMs = ShortTimeoutMs;
        s.PollSeconds = FPollSeconds;
        return s;
    }

    TForm1& Create() { return Create(Services()); }
    TForm1& Create(TWindowServices services) {
        FForm = std::make_unique<TForm1>(std::move(services));
        // The test gives the ticks itself; only box tests let Timer1 run.
        FForm->Timer1()->stop();
        Settle();
        return *FForm;
    }

    // Runs the event loop until no exchange and no clock setting is pending
    // (or the program has ended).
    void Settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (FForm && !FForm->Ended() && (FForm->ServerClock().Pending() || FForm->SettingClock()) &&
               std::chrono::steady_clock::now() < until) {
            Spin(5);
        }
    }

    // Ticks `count` times, both clocks `stepMs` further each time; each
    // exchange a tick starts runs to its end before the next tick.
    void Tick(int count = 1, std::int64_t stepMs = 1000) {
        for (int i = 0; i < count; ++i) {
            *FUtc += stepMs * 1000000;
            FBootShiftNanos += stepMs * 1000000;
            FForm->Timer1Timer();
            Settle();
        }
    }
    void Click() {
        FForm->Button1Click();
        Settle();
    }
    void SetUtc(TDateTime utc) { *FUtc = UnixNanosOf(utc); }

    QLabel* Label(const char* name) const { return FForm->findChild<QLabel*>(QLatin1String(name)); }
    QString Text(const char* name) const { return Label(name)->text(); }

    QTemporaryDir FDir;
    std::shared_ptr<std::atomic<bool>> FSilent = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<TNtpResponder> FServer;
    std::unique_ptr<TNtpResponder> FFallback;
    quint16 FPort = 123;
    // The wall clock: the test's own, or the system's for the tests that
    // compare the clock setter's values with it.
    std::shared_ptr<std::atomic<std::int64_t>> FUtc =
        std::make_shared<std::atomic<std::int64_t>>(UnixNanosOf(At(2024, 1, 15, 10, 20, 33)));
    bool FRealUtc = false;
    std::int64_t FBootShiftNanos = 0;
    int FPollSeconds = DefaultPollSeconds;
    std::vector<int> FExitCodes;
    TBoxAnswerer FBoxes;
    std::unique_ptr<TForm1> FForm;
};

// --- The form -------------------------------------------------------------

struct ControlCase {
    const char* Name;
    const char* Class;
    const char* Caption;  // nullptr: not a text control
    int Left, Top, Width, Height;
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.Name; }

const ControlCase Controls[] = {
    {"Label1", "QLabel", "Local time:", 16, 16, 58, 15},
    {"Label2", "QLabel", "Internet time:", 15, 45, 71, 15},
    {"valAuthentication", "QLabel", "", 280, 45, 1, 1},
    {"Label3", "QLabel", "", 18, 65, 1, 1},
    {"Button1", "QPushButton", "Set Kelvaron", 16, 88, 121, 25},
    {"Button3", "QPushButton", "&Close", 144, 88, 75, 25},
    {"Button2", "QPushButton", "&About", 224, 89, 75, 25},
    {"CheckBox1", "QCheckBox", "&Southern Hemisphere", 302, 89, 135, 19},
    {"Moon1", "kelvaron::TMoon", nullptr, 344, 112, 64, 64},
    {"lblJulian", "QLabel", "Julian date:", 16, 120, 59, 15},
    {"valJulian", "QLabel", "", 118, 120, 1, 1},
    {"lblUTC", "QLabel", "Universal time:", 16, 137, 78, 15},
    {"valUTC", "QLabel", "", 118, 137, 1, 1},
    {"lblLocal", "QLabel", "Local time:", 16, 154, 58, 15},
    {"valLocal", "QLabel", "", 118, 154, 1, 1},
    {"lblAgeOfMoon", "QLabel", "Age of the moon:", 16, 185, 93, 15},
    {"valAgeOfMoon", "QLabel", "", 118, 185, 1, 1},
    {"lblPhase", "QLabel", "Moon phase:", 16, 202, 69, 15},
    {"valPhase", "QLabel", "", 118, 202, 1, 1},
    {"lblMoonDistance", "QLabel", "Moon's distance:", 16, 219, 90, 15},
    {"valMoonDistance", "QLabel", "", 118, 219, 1, 1},
    {"lblMoonSubtend", "QLabel", "Moon subtends:", 16, 236, 86, 15},
    {"valMoonSubtend", "QLabel", "", 118, 236, 1, 1},
    {"lblSunDistance", "QLabel", "Sun's distance:", 16, 267, 78, 15},
    {"valSunDistance", "QLabel", "", 118, 267, 1, 1},
    {"lblSunSubtend", "QLabel", "Sun subtends:", 16, 284, 74, 15},
    {"valSunSubtend", "QLabel", "", 118, 284, 1, 1},
    {"lblLastNew", "QLabel", "Last new moon:", 16, 315, 84, 15},
    {"valNewMoon", "QLabel", "", 118, 315, 1, 1},
    {"lblFirstQuart", "QLabel", "First quarter:", 16, 332, 66, 15},
    {"valFirstQuart", "QLabel", "", 118, 332, 1, 1},
    {"lblfullMoon", "QLabel", "Full moon:", 16, 349, 57, 15},
    {"valFullMoon", "QLabel", "", 118, 349, 1, 1},
    {"lblLastQuart", "QLabel", "Last quarter:", 16, 366, 65, 15},
    {"valLastQuart", "QLabel", "", 118, 366, 1, 1},
    {"lblNextNewMoon", "QLabel", "Next new moon:", 16, 383, 88, 15},
    {"valNextNewMoon", "QLabel", "", 118, 383, 1, 1},
    {"lblLastLunation", "QLabel", "Last lunation:", 280, 307, 71, 15},
    {"valLastLunation", "QLabel", "", 383, 315, 1, 1},
    {"lblNextLunation", "QLabel", "Next lunation:", 280, 383, 75, 15},
    {"valNextLunation", "QLabel", "", 383, 383, 1, 1},
};

// The ratio the design is scaled by, worked out here from the rule: the form
// was designed in a font whose lines are 15 pixels high, and each caption's
// width in that font is its designed width; the scale is the largest ratio of
// the form's font to those.
double ExpectedScale(const TForm1& form) {
    double scale = QFontMetricsF(form.font()).height() / 15.0;
    for (const ControlCase& c : Controls) {
        if (c.Caption == nullptr || *c.Caption == '\0' || std::string(c.Class) != "QLabel") continue;
        QLabel caption(QString::fromUtf8(c.Caption));
        caption.setFont(form.font());
        scale = std::max(scale, static_cast<double>(caption.sizeHint().width()) / c.Width);
    }
    return scale;
}

int Scaled(int designed, double scale) { return static_cast<int>(std::lround(designed * scale)); }

class WindowControls : public WindowTest, public ::testing::WithParamInterface<ControlCase> {};

// Before the first query: the report of the missing "server.txt" is
// answered, so every control shows its design state, scaled to the font.
TEST_P(WindowControls, NameKindCaptionAndGeometryAsDesigned) {
    const ControlCase& c = GetParam();
    QFile::remove(ServerFile());
    FBoxes.Answers = {TErrorReport::ContinueText};
    TForm1& form = Create();
    const double scale = ExpectedScale(form);
    QWidget* w = form.findChild<QWidget*>(QLatin1String(c.Name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &form);
    EXPECT_STREQ(w->metaObject()->className(), c.Class);
    EXPECT_EQ(w->pos(), QPoint(Scaled(c.Left, scale), Scaled(c.Top, scale)));
    if (auto* label = qobject_cast<QLabel*>(w)) {
        EXPECT_EQ(label->text(), QString::fromUtf8(c.Caption));
        // Labels size themselves to their text; without one they are 1 x 1.
        // Each caption fits its designed width scaled, so that none runs into
        // the value beside it.
        EXPECT_EQ(label->size(), *c.Caption == '\0' ? QSize(1, 1) : label->sizeHint());
        EXPECT_LE(label->width(), std::max(Scaled(c.Width, scale), 1));
        EXPECT_EQ(label->accessibleDescription(), QLatin1String(c.Name));
    } else if (std::string(c.Name) == "Moon1") {
        // The picture's box scales with the design; the picture is drawn for its size.
        EXPECT_EQ(w->size(), QSize(Scaled(c.Width, scale), Scaled(c.Height, scale)));
    } else {
        EXPECT_EQ(w->size(), QSize(Scaled(c.Width, scale), Scaled(c.Height, scale)).expandedTo(w->sizeHint()));
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.Caption));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Form, WindowControls, ::testing::ValuesIn(Controls),
                         [](const ::testing::TestParamInfo<ControlCase>& p) { return std::string(p.param.Name); });

TEST_F(WindowTest, WindowTimerTabOrderAndPictureAsDesigned) {
    StartServer();
    TWindowServices services = Services();
    FForm = std::make_unique<TForm1>(services);
    // The first exchange runs in the background; its end, before the tick.
    Settle();
    TForm1& form = *FForm;
    const double scale = ExpectedScale(form);
    EXPECT_EQ(form.objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kelvaron 2.0 "));
    EXPECT_EQ(form.font(), QApplication::font());  // the user's font, kept
    EXPECT_EQ(form.pos(), QPoint(432, 260));       // it fits on the test's 1920 x 1200 screen
    EXPECT_EQ(form.size(), QSize(Scaled(437, scale), Scaled(416, scale)));
    EXPECT_EQ(form.minimumSize(), form.size());
    EXPECT_NE(form.minimumSize(), form.maximumSize());  // sizeable

    // The first tick one interval after FormCreate, which made one exchange.
    QTimer* timer = form.Timer1();
    EXPECT_EQ(timer->objectName(), QStringLiteral("Timer1"));
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_GT(timer->remainingTime(), 500);
    EXPECT_EQ(Requests(), 1u);
    timer->stop();

    QStringList order;
    QWidget* w = form.Button1();
    for (int i = 0; i < 4; ++i, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
        order << w->objectName();
    }
    EXPECT_EQ(order, (QStringList{"Button1", "Button2", "CheckBox1", "Button3"}));
    EXPECT_FALSE(form.CheckBox1()->isChecked());

    TMoon* moon = form.Moon1();
    EXPECT_EQ(moon->MoonSize(), TMoon::ms64);
    EXPECT_EQ(moon->MoonStyle(), TMoon::msColor);  // FormCreate's change
    EXPECT_EQ(moon->Rotation(), TMoon::rot_none);
    EXPECT_TRUE(moon->ShowApollo11());
    EXPECT_FALSE(moon->Transparent());
    EXPECT_EQ(moon->Color(), clBlack);
    EXPECT_EQ(moon->MoonColor(), clBlack);
    EXPECT_EQ(moon->RotationAngle(), 0);
    EXPECT_EQ(moon->minimumSize(), QSize(Scaled(64, scale), Scaled(64, scale)));
    EXPECT_EQ(moon->maximumSize(), QSize(Scaled(64, scale), Scaled(64, scale)));
}

// --- The query --------------------------------------------------------------

TEST_F(WindowTest, FirstQueryWritesTheLabelsAndTheTickTheDifference) {
    TReplyFields reply;
    reply.Receive = TNtpTimestamp{Ntp2024_01_15_102030, 0};
    reply.Transmit = TNtpTimestamp{Ntp2024_01_15_102030, 0};
    StartServer(reply);
    TForm1& form = Create();
    EXPECT_EQ(form.ServerName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Text("Label1"), QStringLiteral("15/1/2024 10:20:33"));
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: 15/1/2024 <> 10:20:30"));
    EXPECT_EQ(Text("Label3"), QString());
    EXPECT_EQ(Text("valUTC"), QStringLiteral("10:20:33 15 January 2024"));
    EXPECT_TRUE(FBoxes.Seen.empty());

    Tick();
    EXPECT_EQ(Requests(), 1u);  // the last exchange is a second old
    // The reply's time carried a second (and the few milliseconds of the
    // test) forward: 10:20:31.00x against 10:20:34.
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: 15/1/2024 <> 10:20:31"));
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 02 seconds"));
    EXPECT_EQ(Text("Label1"), QStringLiteral("Local time: 15/1/2024 <> 10:20:34"));
}

TEST_F(WindowTest, TextsFollowTheUsersLocale) {
    TReplyFields reply;
    reply.Receive = TNtpTimestamp{Ntp2024_01_15_102030, 0};
    reply.Transmit = TNtpTimestamp{Ntp2024_01_15_102030, 0};
    StartServer(reply);
    InstallLocaleFormatSettings(QLocale(QLocale::German, QLocale::Germany));
    Create();
    EXPECT_EQ(Text("Label1"), QStringLiteral("15.01.24 10:20:33"));
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: 15.01.24 <> 10:20:30"));
    EXPECT_EQ(Text("valUTC"), QStringLiteral("10:20:33 15 Januar 2024"));
    Tick();
    EXPECT_EQ(Text("Label1"), QStringLiteral("Local time: 15.01.24 <> 10:20:34"));
}

TEST_F(WindowTest, AtMidnightTheFirstLineIsTheDateAlone) {
    StartServer();
    SetUtc(At(2024, 1, 15));
    Create();
    EXPECT_EQ(Text("Label1"), QStringLiteral("15/1/2024"));
}

TEST_F(WindowTest, AnUnresolvableNameFallsBackWithoutAMessage) {
    StartServer();
    StartFallbackServer();
    WriteServerFile(UnknownHostName.toUtf8() + "\n");
    TForm1& form = Create();
    EXPECT_TRUE(FBoxes.Seen.empty());
    EXPECT_EQ(form.ServerName(), UnknownHostName);
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(FallbackRequests(), 1u);
    EXPECT_TRUE(form.ServerClock().LastReport().Fallback);
    EXPECT_TRUE(form.ServerClock().ServerTimeUtc().has_value());
    EXPECT_TRUE(Text("Label2").startsWith(QStringLiteral("Server time: ")));
    EXPECT_GT(Text("Label2").size(), QStringLiteral("Server time: ").size());
    EXPECT_FALSE(form.Ended());
}

// A resolver that does not answer within the time-out is an error of the
// exchange like any other: the fallback address follows, and the window is
// filled from it.
TEST_F(WindowTest, AResolverThatDoesNotAnswerFallsBackToo) {
    StartServer();
    StartFallbackServer();
    WriteServerFile(SilentResolverName.toUtf8() + "\n");
    const auto start = std::chrono::steady_clock::now();
    TForm1& form = Create();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(FBoxes.Seen.empty());
    EXPECT_EQ(FallbackRequests(), 1u);
    EXPECT_TRUE(form.ServerClock().LastReport().HostError.contains(QStringLiteral("no answer within")));
    EXPECT_TRUE(form.ServerClock().ServerTimeUtc().has_value());
    // The look-up itself takes four time-outs; the window waited one.
    EXPECT_LT(tookMs, ShortTimeoutMs * 4);
}

TEST_F(WindowTest, NoUsableReplyAtStartEndsTheProgramBeforeTheWindowShows) {
    StartServer();
    StartFallbackServer();
    Silence();
    TForm1& form = Create();
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_EQ(FBoxes.Seen[0].Text, QStringLiteral("Error server not found"));
    EXPECT_EQ(FExitCodes, std::vector<int>{1});
    EXPECT_TRUE(form.Ended());
    EXPECT_EQ(form.ExitCode(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Timer1()->isActive());
    // Three requests, none answered; a missing reply never leads to the
    // fallback address.
    EXPECT_EQ(Requests(), 3u);
    EXPECT_EQ(FallbackRequests(), 0u);
    // Nothing more happens once the program has ended.
    form.Timer1Timer();
    Click();
    EXPECT_EQ(Requests(), 3u);
    EXPECT_EQ(FExitCodes, std::vector<int>{1});
}

// Both attempts fail with errors at start: no server time, so neither line
// has a value (no difference to a time no exchange gave).
TEST_F(WindowTest, BothAttemptsFailingShowNoServerTimeAndNoDifference) {
    StartServer();
    WriteServerFile(UnknownHostName.toUtf8() + "\n");
    TWindowServices services = Services();
    services.FallbackServerAddress = QStringLiteral("also-") + UnknownHostName;
    TForm1& form = Create(services);
    EXPECT_TRUE(FBoxes.Seen.empty());
    EXPECT_FALSE(form.Ended());
    EXPECT_EQ(Requests(), 0u);
    EXPECT_FALSE(form.ServerClock().ServerTimeUtc().has_value());
    EXPECT_EQ(Text("Label1"), QStringLiteral("Local time:"));
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: "));
    EXPECT_EQ(Text("valUTC"), QStringLiteral("10:20:33 15 January 2024"));
    Tick();
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: "));
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff: "));
    EXPECT_EQ(Text("Label1"), QStringLiteral("Local time: 15/1/2024 <> 10:20:34"));
    EXPECT_EQ(Text("valUTC"), QStringLiteral("10:20:34 15 January 2024"));
}

// --- Outages after success ------------------------------------------------------

// The server stops answering after the window had its time: the lines lose
// their values (never a stale difference), the local time and the panel go
// on, the server is asked again at the pace, and its return fills the lines
// again.
TEST_F(WindowTest, AFailureAfterSuccessShowsNoValueAndRecovers) {
    TReplyFields reply;
    reply.ShiftMs = 0;
    StartServer(reply);
    TForm1& form = Create();
    Tick(5);
    EXPECT_NE(Text("Label3"), QStringLiteral("Timediff: "));
    Silence();
    Tick(DefaultPollSeconds - 5);
    EXPECT_EQ(Requests(), 4u);  // the first, then three unanswered
    EXPECT_FALSE(form.Ended());
    EXPECT_TRUE(FBoxes.Seen.empty());
    const QString localLine = Text("Label1");
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: "));
        EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff: "));
        Tick();
        EXPECT_NE(Text("Label1"), localLine);  // the local clock goes on
    }
    Resume();
    Tick(DefaultPollSeconds);
    EXPECT_TRUE(Text("Label2").size() > QStringLiteral("Server time: ").size()) << Text("Label2").toStdString();
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 00 seconds"));
    EXPECT_FALSE(form.Ended());
}

// A server that answers no more: after 60 s and three exchanges without a
// usable reply, "Error server not found" and exit code 1.
TEST_F(WindowTest, AnOutageOfAMinuteEndsTheProgram) {
    StartServer();
    TForm1& form = Create();
    Silence();
    int ticks = 0;
    while (!form.Ended() && ticks < 200) {
        Tick();
        ++ticks;
    }
    ASSERT_TRUE(form.Ended());
    EXPECT_GE(ticks, 60);
    EXPECT_LE(ticks, 60 + DefaultPollSeconds);
    EXPECT_EQ(Requests(), 1u + 4 * 3);  // exchanges at 16, 32, 48 and 64 s, three requests each
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_EQ(FBoxes.Seen[0].Text, QStringLiteral("Error server not found"));
    EXPECT_EQ(FExitCodes, std::vector<int>{1});
}

// One reply in five is lost on its way back, over 100 ticks at a pace of one
// second: each exchange sends again, and the window shows the server's time
// throughout.
TEST_F(WindowTest, OneLostReplyInFiveIsSurvived) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    const test::TResponderScript answer = Switchable({}, FSilent, TestClock());
    FServer = std::make_unique<TNtpResponder>([seen, answer](const TBytes& request) {
        if (++*seen % 5 == 0) return std::vector<TResponderDatagram>{};
        return answer(request);
    });
    FPort = FServer->Port();
    FPollSeconds = 1;
    TForm1& form = Create();
    for (int tick = 0; tick < 100; ++tick) {
        Tick();
        ASSERT_FALSE(form.Ended()) << tick;
        ASSERT_GT(Text("Label2").size(), QStringLiteral("Server time: ").size()) << tick;
    }
    EXPECT_GE(Requests(), 101u + 20u);  // every lost reply cost a request more
    EXPECT_TRUE(FBoxes.Seen.empty());
}

// --- "server.txt" -------------------------------------------------------------

TEST_F(WindowTest, MissingServerFileIsReportedAndTheFirstTickAsksTheDefault) {
    StartServer();
    QFile::remove(ServerFile());
    FBoxes.Answers = {TErrorReport::ContinueText};
    TForm1& form = Create();
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_EQ(FBoxes.Seen[0].Title, QStringLiteral("Kelvaron"));
    EXPECT_EQ(FBoxes.Seen[0].Text, QStringLiteral("Cannot open ") + ServerFile() +
                                       QStringLiteral(": No such file or directory"));
    EXPECT_FALSE(form.Ended());
    EXPECT_TRUE(FExitCodes.empty());
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(Text("Label1"), QStringLiteral("Local time:"));
    EXPECT_EQ(Text("Label2"), QStringLiteral("Internet time:"));
    EXPECT_EQ(Text("valJulian"), QString());
    EXPECT_EQ(form.Moon1()->MoonStyle(), TMoon::msClassic);
    EXPECT_EQ(form.ServerName(), QStringLiteral("127.0.0.1"));  // DefaultServerHost

    Tick();
    EXPECT_EQ(Requests(), 1u);
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: 15/1/2024 <> 10:20:34"));
    EXPECT_FALSE(Text("valJulian").isEmpty());
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 00 seconds"));
}

TEST_F(WindowTest, EndingTheProgramFromTheReportExitsWithZero) {
    StartServer();
    QFile::remove(ServerFile());
    FBoxes.Answers = {TErrorReport::EndText};
    TForm1& form = Create();
    EXPECT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_TRUE(form.Ended());
    EXPECT_EQ(form.ExitCode(), 0);
    EXPECT_EQ(FExitCodes, std::vector<int>{0});
    EXPECT_EQ(Requests(), 0u);
}

struct ServerFileCase {
    const char* Name;
    QByteArray Content;
    QString ServerName;
    bool FromFallback;  // the name is an error, so the fallback address answers
};

void PrintTo(const ServerFileCase& c, std::ostream* os) { *os << c.Name; }

class WindowServerFile : public WindowTest, public ::testing::WithParamInterface<ServerFileCase> {};

// The first line is the server's name as it stands; names that cannot be
// resolved end at the fallback address (127.0.0.3, a minute ahead), without a
// box, and which server answered shows in the requests each one got.
TEST_P(WindowServerFile, FirstLineIsTheServerNameUnchanged) {
    const ServerFileCase& c = GetParam();
    StartServer();
    StartFallbackServer();
    WriteServerFile(c.Content);
    TForm1& form = Create();
    EXPECT_TRUE(FBoxes.Seen.empty()) << FBoxes.Seen.front().Text.toStdString();
    EXPECT_EQ(form.ServerName(), c.ServerName);
    EXPECT_EQ(Requests(), c.FromFallback ? 0u : 1u);
    EXPECT_EQ(FallbackRequests(), c.FromFallback ? 1u : 0u);
    EXPECT_EQ(form.ServerClock().LastReport().Fallback, c.FromFallback);
    EXPECT_EQ(Text("Label2"), c.FromFallback ? QStringLiteral("Server time: 15/1/2024 <> 10:21:33")
                                             : QStringLiteral("Server time: 15/1/2024 <> 10:20:33"));
    EXPECT_FALSE(form.Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Contents, WindowServerFile,
    ::testing::Values(ServerFileCase{"Empty", "", QString(), true},
                      // The address parser reads a numeric address with blanks after it.
                      ServerFileCase{"TrailingBlanks", "127.0.0.1  \n", QStringLiteral("127.0.0.1  "), false},
                      ServerFileCase{"Name", "ntp.example.test\n", QStringLiteral("ntp.example.test"), false},
                      ServerFileCase{"CrLf", "127.0.0.1\r\nignored\r\n", QStringLiteral("127.0.0.1"), false},
                      ServerFileCase{"TwoLines", "127.0.0.1\n::1\n", QStringLiteral("127.0.0.1"), false},
                      ServerFileCase{"NoLineBreak", "127.0.0.1", QStringLiteral("127.0.0.1"), false}),
    [](const ::testing::TestParamInfo<ServerFileCase>& p) { return std::string(p.param.Name); });

TEST_F(WindowTest, AHundredMegabyteFirstLineIsReportedNotRead) {
    StartServer();
    WriteServerFile("x");
    ASSERT_EQ(::truncate(QFile::encodeName(ServerFile()).constData(), 100LL * 1024 * 1024), 0);
    FBoxes.Answers = {TErrorReport::ContinueText};
    TForm1& form = Create();
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_TRUE(FBoxes.Seen[0].Text.contains(QStringLiteral("longer than"))) << FBoxes.Seen[0].Text.toStdString();
    EXPECT_EQ(form.ServerName(), QStringLiteral("127.0.0.1"));
}

// --- Network Time Security ------------------------------------------------------

struct MalformedNtsCase {
    const char* Name;
    QByteArray Line;
};

void PrintTo(const MalformedNtsCase& c, std::ostream* os) { *os << c.Name; }

class WindowMalformedNtsLine : public WindowTest, public ::testing::WithParamInterface<MalformedNtsCase> {};

// A line that begins with "nts://" but names no server is reported with the
// file and the line, and is never asked as a plain name: no exchange at
// start, neither with the line as a host nor with the fallback address.
// Going on, the window is the one of a missing file: the first tick asks the
// built-in host, and the line beside the server time says it is plain SNTP.
TEST_P(WindowMalformedNtsLine, IsReportedAndNeverAskedAsAPlainName) {
    const MalformedNtsCase& c = GetParam();
    StartServer();
    StartFallbackServer();
    WriteServerFile(c.Line + "\n");
    FBoxes.Answers = {TErrorReport::ContinueText};
    TForm1& form = Create();
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    const QString text = FBoxes.Seen[0].Text;
    EXPECT_TRUE(text.startsWith(ServerFile() + QStringLiteral(": "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1Char('"') + QString::fromUtf8(c.Line) + QLatin1Char('"'))) << text.toStdString();
    EXPECT_FALSE(form.Ended());
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(FallbackRequests(), 0u);
    EXPECT_FALSE(form.ServerClock().EverExchanged());
    EXPECT_FALSE(form.ServerClock().Settings().Nts);
    EXPECT_EQ(form.ServerName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Text("Label2"), QStringLiteral("Internet time:"));
    EXPECT_EQ(Text("valAuthentication"), QString());

    Tick();
    EXPECT_EQ(Requests(), 1u);
    EXPECT_EQ(FallbackRequests(), 0u);
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: 15/1/2024 <> 10:20:34"));
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("Not authenticated (SNTP)"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WindowMalformedNtsLine,
    ::testing::Values(MalformedNtsCase{"NoHost", "nts://"}, MalformedNtsCase{"UpperCaseNoHost", "NTS://"},
                      MalformedNtsCase{"PortWithoutHost", "nts://:4460"},
                      MalformedNtsCase{"PortZero", "nts://127.0.0.1:0"},
                      MalformedNtsCase{"PortTooLarge", "nts://127.0.0.1:65536"},
                      MalformedNtsCase{"PortNotANumber", "nts://127.0.0.1:ntske"},
                      MalformedNtsCase{"Path", "nts://127.0.0.1/time"},
                      MalformedNtsCase{"UserInformation", "nts://user@127.0.0.1"},
                      MalformedNtsCase{"Query", "nts://127.0.0.1?x=1"},
                      MalformedNtsCase{"Ipv6WithoutBrackets", "nts://::1"},
                      MalformedNtsCase{"UnclosedBracket", "nts://[::1"}),
    [](const ::testing::TestParamInfo<MalformedNtsCase>& p) { return std::string(p.param.Name); });

// A TCP port on 127.0.0.1 on which nothing listens (it was free a moment ago).
quint16 ClosedTcpPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0)) return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// An NTS server whose key exchange fails (nothing listens on its port): no
// server time and no difference; the line beside the server time says that
// there is no authenticated time, and its tool tip why; and nothing goes out
// as plain SNTP, neither to the named address (where a plain server answers)
// nor to the fallback address, at start or at the later exchanges.
TEST_F(WindowTest, NtsServerWhoseKeyExchangeFailsShowsNoTimeAndIsNeverAskedPlainly) {
    StartServer();
    StartFallbackServer();
    const quint16 kePort = ClosedTcpPort();
    ASSERT_NE(kePort, 0);
    WriteServerFile(QStringLiteral("nts://127.0.0.1:%1\n").arg(kePort).toUtf8());
    TForm1& form = Create();
    // The key exchange's end, however the server clock reports it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!form.Ended() && !form.ServerClock().EverExchanged() && std::chrono::steady_clock::now() < until) Spin(5);
    const TServerClockSettings& settings = form.ServerClock().Settings();
    EXPECT_TRUE(settings.Nts);
    EXPECT_EQ(settings.Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(settings.NtsKePort, kePort);
    ASSERT_TRUE(form.ServerClock().EverExchanged());
    EXPECT_TRUE(FBoxes.Seen.empty());
    EXPECT_FALSE(form.Ended());
    EXPECT_FALSE(form.ServerClock().Authenticated());
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: "));
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("No authenticated time"));
    const QString why = Label("valAuthentication")->toolTip();
    EXPECT_TRUE(why.contains(QStringLiteral("NTS key exchange with 127.0.0.1:%1").arg(kePort))) << why.toStdString();

    for (int tick = 0; tick < DefaultPollSeconds + 1; ++tick) {
        Tick();
        Settle();
        EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: ")) << tick;
        EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff: ")) << tick;
        EXPECT_EQ(Text("valAuthentication"), QStringLiteral("No authenticated time")) << tick;
    }
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(FallbackRequests(), 0u);
    EXPECT_FALSE(form.Ended());
    // The key exchange reads the trust store on a thread of Qt's pool, which
    // may still be at it after the refused connection: the process must not
    // end under it (OpenSSL's clean-up at exit would leave its context
    // half-made, which the leak checker reports).
    QThreadPool::globalInstance()->waitForDone();
}

// The key exchange as the window's tests play it: the test's keys and eight
// cookies, from the event loop, naming the test's NTP server on 127.0.0.1.
struct TFakeKeyExchanges {
    int Started = 0;
    QString Host;
    quint16 Port = 0;
};

TNtsKeyExchangeStart FakeKeyExchange(std::shared_ptr<TFakeKeyExchanges> log, quint16 ntpPort) {
    return [log, ntpPort](const QString& host, quint16 port, int, TNtsKeyExchangeDone done) -> std::shared_ptr<void> {
        ++log->Started;
        log->Host = host;
        log->Port = port;
        auto alive = std::make_shared<bool>(true);
        QTimer::singleShot(0, qApp, [weak = std::weak_ptr<bool>(alive), done, ntpPort] {
            if (weak.expired()) return;
            done({std::make_shared<TNtsSession>(test::FakeNtsKeys(), test::FakeNtsCookies(8), "127.0.0.1", ntpPort),
                  {}});
        });
        return alive;
    };
}

// The window with an NTS server: server.txt names nts.example.test:4461, the
// key exchange is the test's, and the NTP server on 127.0.0.1, 42 s ahead,
// answers as Answer says (authentic, or altered the way a forger would).
class WindowNts : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WriteServerFile("nts://nts.example.test:4461\n");
        TReplyFields fields;
        fields.Version = 4;
        fields.ShiftMs = 42000;
        const test::TResponderScript plain = Switchable(fields, FSilent, TestClock());
        FServer = std::make_unique<TNtpResponder>([plain, answer = FAnswer](const TBytes& request) {
            std::vector<TResponderDatagram> replies = plain(request);
            for (TResponderDatagram& reply : replies) {
                const QByteArray dressed = test::NtsDress(
                    QByteArray(reinterpret_cast<const char*>(request.data()), static_cast<qsizetype>(request.size())),
                    QByteArray(reinterpret_cast<const char*>(reply.Bytes.data()), static_cast<qsizetype>(reply.Bytes.size())),
                    answer->load());
                reply.Bytes.assign(dressed.begin(), dressed.end());
            }
            return replies;
        });
        FPort = FServer->Port();
    }
    TForm1& CreateNts() {
        TWindowServices services = Services();
        services.NtsKeyExchange = FakeKeyExchange(FKe, FPort);
        return Create(services);
    }
    void AnswerWith(test::TNtsAnswer answer) { FAnswer->store(answer); }

    std::shared_ptr<std::atomic<test::TNtsAnswer>> FAnswer =
        std::make_shared<std::atomic<test::TNtsAnswer>>(test::TNtsAnswer::Authentic);
    std::shared_ptr<TFakeKeyExchanges> FKe = std::make_shared<TFakeKeyExchanges>();
};

TEST_F(WindowNts, ShowsTheAuthenticatedServerTimeAndSaysSo) {
    TForm1& form = CreateNts();
    EXPECT_TRUE(FBoxes.Seen.empty());
    EXPECT_EQ(FKe->Started, 1);
    EXPECT_EQ(FKe->Host, QStringLiteral("nts.example.test"));
    EXPECT_EQ(FKe->Port, 4461);
    EXPECT_EQ(form.ServerName(), QStringLiteral("nts.example.test"));
    EXPECT_TRUE(form.ServerClock().Authenticated());
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: 15/1/2024 <> 10:21:15"));
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("Authenticated (NTS)"));
    EXPECT_EQ(Label("valAuthentication")->toolTip(),
              QStringLiteral("Authenticated with Network Time Security: key exchange with nts.example.test:4461, "
                             "NTP with 127.0.0.1:%1")
                  .arg(FPort));
    Tick();
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 42 seconds"));
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("Authenticated (NTS)"));
    // The cookies last: the next exchanges need no key exchange.
    Tick(2 * DefaultPollSeconds);
    EXPECT_EQ(Requests(), 3u);
    EXPECT_EQ(FKe->Started, 1);
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 42 seconds"));
}

struct ForgedCase {
    const char* Name;
    test::TNtsAnswer Answer;
};

void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.Name; }

const ForgedCase ForgedReplies[] = {
    {"TransmitBitFlipped", test::TNtsAnswer::TransmitBitFlipped},
    {"AuthenticatorFlipped", test::TNtsAnswer::AuthenticatorFlipped},
    {"OtherUniqueId", test::TNtsAnswer::OtherUniqueId},
    {"NoAuthenticator", test::TNtsAnswer::NoAuthenticator},
    {"PlainOnly", test::TNtsAnswer::PlainOnly},
};

class WindowNtsForged : public WindowNts, public ::testing::WithParamInterface<ForgedCase> {};

// Replies that fail the authentication after the window had an
// authenticated time: no server time and no difference from that exchange
// on (never the forged time, never the old one carried on), "No
// authenticated time" beside them; the window goes on, and shows the
// authenticated time again once the server's replies are authentic again.
TEST_P(WindowNtsForged, ShowNoServerTimeUntilAuthenticRepliesReturn) {
    TForm1& form = CreateNts();
    ASSERT_EQ(Text("valAuthentication"), QStringLiteral("Authenticated (NTS)"));
    AnswerWith(GetParam().Answer);
    const std::size_t before = Requests();
    Tick(DefaultPollSeconds);
    EXPECT_GT(Requests(), before);
    EXPECT_FALSE(form.Ended());
    EXPECT_TRUE(FBoxes.Seen.empty());
    EXPECT_FALSE(form.ServerClock().Authenticated());
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: "));
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff: "));
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("No authenticated time"));
    EXPECT_TRUE(Label("valAuthentication")->toolTip().startsWith(
        QStringLiteral("No authenticated time from nts.example.test:4461: ")))
        << Label("valAuthentication")->toolTip().toStdString();
    Tick(3);
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: "));
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff: "));

    AnswerWith(test::TNtsAnswer::Authentic);
    Tick(DefaultPollSeconds);
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: 15/1/2024 <> 10:21:50"));  // 35 s on, 42 s ahead
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 42 seconds"));
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("Authenticated (NTS)"));
}

// The same replies at start: as for a server without a usable reply, "Error
// server not found" and exit code 1 before the window shows, and no server
// time was ever written nor called authenticated.
TEST_P(WindowNtsForged, AtStartEndTheProgramWithoutATime) {
    AnswerWith(GetParam().Answer);
    TForm1& form = CreateNts();
    EXPECT_GT(Requests(), 0u);
    EXPECT_TRUE(form.Ended());
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_EQ(FBoxes.Seen[0].Text, QStringLiteral("Error server not found"));
    EXPECT_EQ(FExitCodes, std::vector<int>{1});
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: "));
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("No authenticated time"));
}

INSTANTIATE_TEST_SUITE_P(Replies, WindowNtsForged, ::testing::ValuesIn(ForgedReplies),
                         [](const ::testing::TestParamInfo<ForgedCase>& p) { return std::string(p.param.Name); });

// An NTS NAK (the server no longer knows the cookies): no time from that
// exchange, and the next one makes a new key exchange and is authenticated.
TEST_F(WindowNts, AnNtsNakLeadsToANewKeyExchange) {
    TForm1& form = CreateNts();
    AnswerWith(test::TNtsAnswer::Nak);
    Tick(DefaultPollSeconds);
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: "));
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("No authenticated time"));
    EXPECT_EQ(FKe->Started, 1);
    AnswerWith(test::TNtsAnswer::Authentic);
    Tick(DefaultPollSeconds);
    EXPECT_EQ(FKe->Started, 2);
    EXPECT_EQ(form.ServerClock().KeyExchanges(), 2);
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("Authenticated (NTS)"));
    EXPECT_FALSE(form.Ended());
}

struct AuthenticationCase {
    const char* Name;
    TAuthenticationState State;
    const char* Line;
    const char* DetailPart;  // a part of the tool tip; "" with an empty line
};

void PrintTo(const AuthenticationCase& c, std::ostream* os) { *os << c.Name; }

TAuthenticationState Ended(bool nts, bool time, bool authenticated) {
    TAuthenticationState s;
    s.Nts = nts;
    s.Ended = true;
    s.ServerTime = time;
    s.Authenticated = authenticated;
    s.KeServer = QStringLiteral("localhost:4460");
    s.NtpServer = QStringLiteral("127.0.0.1");
    s.NtpPort = 123;
    return s;
}

TAuthenticationState With(TAuthenticationState s, void (*change)(TAuthenticationState&)) {
    change(s);
    return s;
}

class AuthenticationLine : public ::testing::TestWithParam<AuthenticationCase> {};

// The line says "Authenticated" only for an NTS server's authenticated time;
// a plain server's time is said to be plain; an NTS server without an
// authenticated time says so, with the reason behind it; and where there is
// nothing to qualify (no exchange yet, a plain server without a time, a
// refusal that the server time line already states) it is empty.
TEST_P(AuthenticationLine, SaysWhetherTheServerTimeIsAuthenticated) {
    const AuthenticationCase& c = GetParam();
    const TAuthenticationText text = TClockPresenter::AuthenticationText(c.State);
    EXPECT_EQ(text.Line, QString::fromUtf8(c.Line));
    if (*c.Line == '\0') {
        EXPECT_EQ(text.Detail, QString());
    } else {
        EXPECT_TRUE(text.Detail.contains(QString::fromUtf8(c.DetailPart))) << text.Detail.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, AuthenticationLine,
    ::testing::Values(
        AuthenticationCase{"NoExchangeYet", TAuthenticationState{}, "", ""},
        AuthenticationCase{"NtsNoExchangeYet", With({}, [](TAuthenticationState& s) { s.Nts = true; }), "", ""},
        AuthenticationCase{"PlainWithTime", Ended(false, true, false), "Not authenticated (SNTP)", "Plain SNTP"},
        AuthenticationCase{"PlainWithoutTime", Ended(false, false, false), "", ""},
        AuthenticationCase{"PlainRefused", With(Ended(false, false, false), [](TAuthenticationState& s) { s.Refused = true; }), "", ""},
        AuthenticationCase{"NtsRefused", With(Ended(true, false, false), [](TAuthenticationState& s) { s.Refused = true; }), "", ""},
        AuthenticationCase{"NtsAuthenticated", Ended(true, true, true), "Authenticated (NTS)",
                           "key exchange with localhost:4460, NTP with 127.0.0.1:123"},
        AuthenticationCase{"NtsAuthenticatedIpv6",
                           With(Ended(true, true, true), [](TAuthenticationState& s) { s.NtpServer = QStringLiteral("::1"); s.NtpPort = 1123; }),
                           "Authenticated (NTS)", "NTP with [::1]:1123"},
        // A time that did not pass the authentication is never called authenticated.
        AuthenticationCase{"NtsTimeNotAuthenticated", Ended(true, true, false), "No authenticated time", "localhost:4460"},
        AuthenticationCase{"NtsAuthenticatedButNoTimeNow", Ended(true, false, true), "No authenticated time", "localhost:4460"},
        AuthenticationCase{"NtsFailedWithError",
                           With(Ended(true, false, false), [](TAuthenticationState& s) {
                               s.Problem = QStringLiteral("NTS key exchange with localhost:4460: the certificate has expired");
                           }),
                           "No authenticated time", "localhost:4460: NTS key exchange with localhost:4460: the certificate has expired"},
        AuthenticationCase{"NtsNoAuthenticReply", Ended(true, false, false), "No authenticated time",
                           "no reply passed the authentication"}),
    [](const ::testing::TestParamInfo<AuthenticationCase>& p) { return std::string(p.param.Name); });

// --- The difference ------------------------------------------------------------

struct DifferenceCase {
    const char* Name;
    double Days;  // local minus server
    const char* Text;
};

void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.Name; }

class TimeDifference : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(TimeDifference, ShowsTheSizeWithoutTheSign) {
    const DifferenceCase& c = GetParam();
    const TDateTime server = At(2024, 1, 15, 12);
    EXPECT_EQ(TForm1::TimeDifferenceText(server + c.Days, server).toStdString(), c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeDifference,
    ::testing::Values(
        DifferenceCase{"ThreeSecondsAhead", 3.0 / 86400, "Timediff:  00 hours 00 minutes 03 seconds"},
        DifferenceCase{"ThreeSecondsBehind", -3.0 / 86400, "Timediff:  00 hours 00 minutes 03 seconds"},
        DifferenceCase{"OneDayTwoHoursBehind", -(1.0 + (2 * 3600 + 3 * 60 + 4) / 86400.0),
                       "Timediff: 1 day(s)  02 hours 03 minutes 04 seconds"},
        DifferenceCase{"TwoDaysAhead", 2.0 + (5 * 3600 + 10 * 60) / 86400.0,
                       "Timediff: 2 day(s)  05 hours 10 minutes 00 seconds"},
        DifferenceCase{"FourTenthsOfASecond", 0.4 / 86400, "Timediff:  00 hours 00 minutes 00 seconds"},
        DifferenceCase{"RoundedToTheMillisecondFirst", 2.9996 / 86400,
                       "Timediff:  00 hours 00 minutes 03 seconds"},
        DifferenceCase{"Nothing", 0.0, "Timediff:  00 hours 00 minutes 00 seconds"}),
    [](const ::testing::TestParamInfo<DifferenceCase>& p) { return std::string(p.param.Name); });

// --- Nothing waits on the event loop ----------------------------------------------

struct PendingCase {
    const char* Name;
    const char* ServerFile;
    int Silent;  // requests the server leaves unanswered (-1: all)
};

void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.Name; }

class WhilePending : public WindowTest, public ::testing::WithParamInterface<PendingCase> {};

// The first exchange is still pending (a look-up that does not answer, a
// silent server, a resend after a lost request): the window is already
// there, ticks write the local time and the panel, and Close closes it at
// once; the exchange dropped with the window never calls back.
TEST_P(WhilePending, TicksAndCloseAreHandledAtOnce) {
    const PendingCase& c = GetParam();
    auto seen = std::make_shared<std::atomic<int>>(0);
    const test::TResponderScript answer = Switchable({}, FSilent, TestClock());
    const int silent = c.Silent;
    FServer = std::make_unique<TNtpResponder>([seen, answer, silent](const TBytes& request) {
        if (silent < 0 || ++*seen <= silent) return std::vector<TResponderDatagram>{};
        return answer(request);
    });
    FPort = FServer->Port();
    WriteServerFile(QByteArray(c.ServerFile) + "\n");
    FForm = std::make_unique<TForm1>(Services());
    TForm1& form = *FForm;
    form.Timer1()->stop();
    form.show();
    if (c.Silent > 0) {
        // The first request is lost: the resend follows half the time-out
        // later, and is lost as well.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (FServer->Requests().size() < 2 && std::chrono::steady_clock::now() < until) Spin(5);
        EXPECT_EQ(FServer->Requests().size(), 2u);
    }
    ASSERT_TRUE(form.ServerClock().Pending());
    for (int tick = 0; tick < 3; ++tick) {
        const QString before = Text("Label1");
        *FUtc += 1000000000;
        form.Timer1Timer();
        EXPECT_NE(Text("Label1"), before) << tick;
        EXPECT_TRUE(Text("Label1").startsWith(QStringLiteral("Local time: "))) << tick;
        EXPECT_FALSE(Text("valUTC").isEmpty());
        EXPECT_TRUE(form.ServerClock().Pending()) << tick;
    }
    form.Button3Click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.ServerClock().Pending());  // closed without waiting for it
    FForm.reset();
    Spin(ShortTimeoutMs * 2);
    EXPECT_TRUE(FBoxes.Seen.empty());
}

INSTANTIATE_TEST_SUITE_P(
    States, WhilePending,
    ::testing::Values(PendingCase{"LookUp", "silent-resolver.example.test", 0},
                      PendingCase{"Exchange", "127.0.0.1", -1},
                      PendingCase{"Resend", "127.0.0.1", 2}),
    [](const ::testing::TestParamInfo<PendingCase>& p) { return std::string(p.param.Name); });

// --- Kiss-o'-death -------------------------------------------------------------------

struct WindowKissCase {
    const char* Code;
    bool Stops;  // DENY and RSTR: asked no more; RATE: asked half as often
};

void PrintTo(const WindowKissCase& c, std::ostream* os) { *os << c.Code; }

class WindowKiss : public WindowTest, public ::testing::WithParamInterface<WindowKissCase> {};

// The server answers once, then kisses: DENY or RSTR stop the window asking
// it (and the fallback address is not asked instead), and the server line
// says so; RATE doubles the pace and the window goes on with the time it had.
TEST_P(WindowKiss, IsHeard) {
    const WindowKissCase& c = GetParam();
    auto kissing = std::make_shared<std::atomic<bool>>(false);
    const test::TResponderScript answer = Switchable({}, FSilent, TestClock());
    const char* code = c.Code;
    FServer = std::make_unique<TNtpResponder>([kissing, answer, code](const TBytes& request) {
        if (!*kissing) return answer(request);
        TReplyFields kiss;
        kiss.Stratum = 0;
        kiss.ReferenceId = code;
        return std::vector<TResponderDatagram>{{test::MakeReply(request, kiss), false}};
    });
    FPort = FServer->Port();
    StartFallbackServer();
    FPollSeconds = 2;
    TForm1& form = Create();
    *kissing = true;
    Tick(2);
    ASSERT_EQ(Requests(), 2u);
    Tick(10);
    EXPECT_FALSE(form.Ended());
    EXPECT_EQ(FallbackRequests(), 0u);
    if (c.Stops) {
        EXPECT_EQ(Requests(), 2u);
        EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: the server refused access (%1); it is asked no more")
                                      .arg(QString::fromLatin1(c.Code)));
        EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff: "));
    } else {
        // Kissed at 2 s: the next exchange 4 s later, then 8 s after that.
        EXPECT_EQ(Requests(), 3u);
        EXPECT_GT(Text("Label2").size(), QStringLiteral("Server time: ").size());
        EXPECT_EQ(form.ServerClock().PaceSeconds(), 8);
    }
    EXPECT_TRUE(FBoxes.Seen.empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, WindowKiss,
                         ::testing::Values(WindowKissCase{"DENY", true}, WindowKissCase{"RSTR", true},
                                           WindowKissCase{"RATE", false}),
                         [](const ::testing::TestParamInfo<WindowKissCase>& p) { return std::string(p.param.Code); });

// --- The server's time -------------------------------------------------------------

// Both clocks the test's alone, the boot clock too (the exchanges' timers
// still run in real time): the server's time carried forward is then exact,
// with no real milliseconds of the test's own in it.
TWindowServices WithTestClocks(TWindowServices s, std::shared_ptr<std::atomic<std::int64_t>> utc,
                               std::shared_ptr<std::atomic<std::int64_t>> boot) {
    s.Sntp.UtcNow = [utc] { return UtcFromUnixNanos(utc->load()); };
    s.Sntp.BootNow = [boot] { return BootFromNanos(boot->load()); };
    return s;
}

// A server 42 s ahead, whose reply takes 40 ms in real time, shows 42 s on
// every tick: the offset of the exchange, carried forward on the boot clock
// from the reply's arrival.
TEST_F(WindowTest, AServerAheadShowsItsLeadOnEveryTick) {
    const test::TResponderScript answer = [clock = TestClock()](const TBytes& request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        TReplyFields reply;
        reply.Receive = NtpTimestampFromUnixNanos(clock() + 42000 * 1000000LL);
        reply.Transmit = reply.Receive;
        return std::vector<TResponderDatagram>{{test::MakeReply(request, reply), false}};
    };
    FServer = std::make_unique<TNtpResponder>(answer);
    FPort = FServer->Port();
    FPollSeconds = 1;
    auto boot = std::make_shared<std::atomic<std::int64_t>>(1000000000000LL);
    Create(WithTestClocks(Services(), FUtc, boot));
    for (int tick = 0; tick < 20; ++tick) {
        *FUtc += 1000000000;
        *boot += 1000000000;
        FForm->Timer1Timer();
        EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 42 seconds")) << tick;
        Settle();
        EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 42 seconds")) << tick;
    }
    EXPECT_GE(Requests(), 20u);
}

struct WallStepCase {
    const char* Name;
    std::int64_t StepSeconds;
    const char* Difference;
};

void PrintTo(const WallStepCase& c, std::ostream* os) { *os << c.Name; }

class WindowWallClockStep : public WindowTest, public ::testing::WithParamInterface<WallStepCase> {};

// The wall clock alone is stepped (the boot clock runs on as before): the
// next tick shows the step as the difference; the server's time stays.
TEST_P(WindowWallClockStep, ChangesTheDifferenceAtTheNextTick) {
    StartServer();
    auto boot = std::make_shared<std::atomic<std::int64_t>>(1000000000000LL);
    TForm1& form = Create(WithTestClocks(Services(), FUtc, boot));
    *FUtc += 1000000000;
    *boot += 1000000000;
    form.Timer1Timer();
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 00 seconds"));
    const QString serverLine = Text("Label2");
    const TUtcInstant serverBefore = *form.ServerClock().ServerTimeNow();
    *FUtc += GetParam().StepSeconds * 1000000000;
    form.Timer1Timer();
    EXPECT_EQ(Text("Label3"), QString::fromLatin1(GetParam().Difference));
    EXPECT_EQ(*form.ServerClock().ServerTimeNow(), serverBefore);
    EXPECT_EQ(Text("Label2"), serverLine);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WindowWallClockStep,
    ::testing::Values(WallStepCase{"AnHourForward", 3600, "Timediff:  01 hours 00 minutes 00 seconds"},
                      WallStepCase{"AnHourBack", -3600, "Timediff:  01 hours 00 minutes 00 seconds"}),
    [](const ::testing::TestParamInfo<WallStepCase>& p) { return std::string(p.param.Name); });

// --- The pace of the exchanges ----------------------------------------------------

TEST_F(WindowTest, TicksAskTheServerOnlyEverySixteenSeconds) {
    TReplyFields reply;
    reply.Receive = TNtpTimestamp{Ntp2024_01_15_102030, 0};
    reply.Transmit = TNtpTimestamp{Ntp2024_01_15_102030, 0};
    StartServer(reply);
    Create();
    Tick(5);
    // Between exchanges the last reply's time runs on with the boot clock.
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: 15/1/2024 <> 10:20:35"));
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 02 seconds"));
    Tick(35);
    // At start, then after 16 and 32 seconds.
    EXPECT_EQ(Requests(), 3u);
    EXPECT_FALSE(FForm->Ended());
}

// Ticks that come up to 50 ms early or late, at a pace of one second: every
// tick still exchanges, as an exchange falls due a little before its time.
TEST_F(WindowTest, JitteryTicksAtAPaceOfOneSecondEachExchange) {
    StartServer();
    FPollSeconds = 1;
    Create();
    const std::int64_t jitterMs[] = {-50, 50, -50, -50, 50, 0, -50, 50};
    for (int i = 0; i < 40; ++i) Tick(1, 1000 + jitterMs[i % 8]);
    EXPECT_EQ(Requests(), 41u);
}

TEST_F(WindowTest, PollingEverySecondWhenTheSettingAsks) {
    StartServer();
    FPollSeconds = 1;
    Create();
    Tick(40);
    EXPECT_EQ(Requests(), 41u);
}

// The computer sleeps 8 hours between two ticks: the wall clock and the boot
// clock jump together, the difference stays, and the tick exchanges.
TEST_F(WindowTest, ASuspendShowsNoFalseDifferenceAndTheNextTickAsks) {
    TReplyFields reply;
    reply.ShiftMs = 3000;
    StartServer(reply);
    Create();
    Tick(3);
    // 3 s and the test's few milliseconds.
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 03 seconds"));
    const std::size_t before = Requests();
    const std::int64_t eightHours = 8LL * 3600 * 1000000000;
    *FUtc += eightHours;
    FBootShiftNanos += eightHours;
    Tick();
    EXPECT_EQ(Requests(), before + 1);
    EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 03 seconds"));
}

TEST_F(WindowTest, PollSettingFromTheEnvironment) {
    struct Case {
        const char* Value;  // nullptr: unset
        int Seconds;
        bool Warned;
    };
    const Case cases[] = {{nullptr, 16, false}, {"1", 1, false},   {"30", 30, false},  {"86400", 86400, false},
                          {"0", 16, true},      {"-5", 16, true},  {"1.5", 16, true},  {" 3", 16, true},
                          {"", 16, true},       {"abc", 16, true}, {"86401", 16, true}, {"99999999999999999999", 16, true}};
    for (const Case& c : cases) {
        if (c.Value == nullptr) {
            qunsetenv("KELVARON_POLL_SECONDS");
        } else {
            qputenv("KELVARON_POLL_SECONDS", c.Value);
        }
        QString warning;
        EXPECT_EQ(PollSeconds(&warning), c.Seconds) << (c.Value ? c.Value : "unset");
        EXPECT_EQ(!warning.isEmpty(), c.Warned) << (c.Value ? c.Value : "unset");
        if (c.Warned) {
            EXPECT_TRUE(warning.contains(QStringLiteral("KELVARON_POLL_SECONDS=\"%1\"").arg(QLatin1String(c.Value))))
                << warning.toStdString();
        }
    }
    qunsetenv("KELVARON_POLL_SECONDS");
}

// --- Boxes and ticks ----------------------------------------------------------------

// While a box of the window is open, the running timer's ticks neither query
// nor open another box; afterwards the ticks go on.
TEST_F(WindowTest, TicksWhileABoxIsOpenDoNothing) {
    StartServer();
    FPollSeconds = 1;
    TForm1& form = Create();
    form.Timer1()->start();
    FBoxes.HoldMs = 2500;
    const std::size_t before = Requests();
    FBootShiftNanos += 10LL * 1000000000;  // every tick would be due
    form.Button2Click();
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_TRUE(FBoxes.Seen[0].Text.contains(QStringLiteral("Kelvaron")));
    EXPECT_TRUE(FBoxes.Seen[0].Text.contains(QStringLiteral("Made by")));
    EXPECT_EQ(Requests(), before);
    form.Timer1()->stop();
    Tick();
    EXPECT_EQ(Requests(), before + 1);
}

// The outage ends the program while the timer runs and the box is held open
// for seconds: one box, one exit.
TEST_F(WindowTest, ServerNotFoundOpenForSecondsStaysOneBoxAndEndsWithOne) {
    StartServer();
    FPollSeconds = 1;
    TForm1& form = Create();
    Silence();
    Tick(2);  // two exchanges without a reply: no value, no end yet
    EXPECT_FALSE(form.Ended());
    FBootShiftNanos += 60LL * 1000000000;  // a minute since the last reply
    form.Timer1()->start();
    FBoxes.HoldMs = 2500;
    form.Timer1Timer();
    Settle();
    EXPECT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_EQ(Requests(), 1u + 3 * 3);
    EXPECT_EQ(FExitCodes, std::vector<int>{1});
    EXPECT_FALSE(form.Timer1()->isActive());
}

// --- Set Kelvaron ---------------------------------------------------------------------

class SetKelvaron : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The setter's values are compared with the system clock at the call.
        FRealUtc = true;
        FPrevious = ReplaceClockSetter(FSetter);
    }
    void TearDown() override {
        if (FPrevious) ReplaceClockSetter(FPrevious);
        WindowTest::TearDown();
    }

    // The named server (server.txt) on 127.0.0.1 runs 5 s ahead; the
    // built-in one on ::1 a minute ahead and takes 300 ms to answer.
    void StartBothServers() {
        TReplyFields named;
        named.ShiftMs = 5000;
        StartServer(named);
        TReplyFields builtIn;
        builtIn.ShiftMs = 60000;
        FBuiltIn = std::make_unique<TNtpResponder>(
            [builtIn](const TBytes& request) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return std::vector<TResponderDatagram>{{test::MakeReply(request, builtIn), false}};
            },
            true, FPort);
    }

    TWindowServices RealMonotonic() {
        TWindowServices s = Services();
        s.DefaultServerHost = QStringLiteral("::1");
        s.ReceiveTimeoutMs = 2000;
        return s;
    }

    static double Ms(TDateTime days) { return days * MSecsPerDay; }

    std::shared_ptr<TRecordingSetter> FSetter = std::make_shared<TRecordingSetter>();
    std::shared_ptr<TClockSetter> FPrevious;
    std::unique_ptr<TNtpResponder> FBuiltIn;

    // The step the report names, in seconds.
    static double ReportedStep(const QString& text) {
        const qsizetype at = text.indexOf(QStringLiteral("a step of "));
        if (at < 0) return std::nan("");
        return text.mid(at + 10).section(QLatin1Char(' '), 0, 0).toDouble();
    }
};

// The named server 5 s ahead: the built-in host's time is set first, then
// the named server's, from its offset at the moment of setting; the report
// names the server and the step.
TEST_F(SetKelvaron, AsksBothServersAndEndsAtTheNamedServersTimeNow) {
    StartBothServers();
    TForm1& form = Create(RealMonotonic());
    Click();
    EXPECT_EQ(Requests(), 2u);  // FormCreate and the button
    EXPECT_EQ(FBuiltIn->Requests().size(), 1u);
    ASSERT_EQ(FSetter->Calls.size(), 2u);
    // The built-in server stamps its receive time as the request comes and
    // its transmit time as it answers, 300 ms later: NTP's estimate leaves
    // that time out, so its time is set exactly (where the originate time +
    // offset + delay of a synchronisation set it 300 ms behind).
    EXPECT_NEAR(Ms(FSetter->Calls[0].Value - FSetter->Calls[0].CalledAt), 60000.0, 20.0);
    EXPECT_NEAR(Ms(FSetter->Calls[1].Value - FSetter->Calls[1].CalledAt), 5000.0, 20.0);
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    const QString& message = FBoxes.Seen[0].Text;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Systemzeit wurde erfolgreich ge\u00e4ndert!"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("the time of 127.0.0.1"))) << message.toStdString();
    EXPECT_NEAR(ReportedStep(message), 5.0, 0.05) << message.toStdString();
    EXPECT_TRUE(form.Button1()->isEnabled());
}

// "Set Kelvaron" with an NTS server (42 s ahead): every exchange is an
// authenticated one with that server, the plain built-in host (on ::1, a
// minute ahead) is never asked, and the clock is set only to the
// authenticated time. Forged replies to the button's exchange set nothing.
class SetKelvaronNts : public WindowNts {
protected:
    void SetUp() override {
        FRealUtc = true;  // before the servers' scripts take the clock
        WindowNts::SetUp();
        FPrevious = ReplaceClockSetter(FSetter);
        TReplyFields builtIn;
        builtIn.ShiftMs = 60000;
        FBuiltIn = std::make_unique<TNtpResponder>(test::Answer(builtIn), true, FPort);
    }
    void TearDown() override {
        if (FPrevious) ReplaceClockSetter(FPrevious);
        WindowNts::TearDown();
    }
    TForm1& CreateWithBuiltIn() {
        TWindowServices services = Services();
        services.DefaultServerHost = QStringLiteral("::1");
        services.NtsKeyExchange = FakeKeyExchange(FKe, FPort);
        return Create(services);
    }

    std::shared_ptr<TRecordingSetter> FSetter = std::make_shared<TRecordingSetter>();
    std::shared_ptr<TClockSetter> FPrevious;
    std::unique_ptr<TNtpResponder> FBuiltIn;
};

TEST_F(SetKelvaronNts, SetsOnlyTheAuthenticatedTimeOfTheNtsServer) {
    TForm1& form = CreateWithBuiltIn();
    Click();
    EXPECT_EQ(FBuiltIn->Requests().size(), 0u);
    const std::vector<TBytes> requests = FServer->Requests();
    EXPECT_GE(requests.size(), 2u);  // FormCreate's and the button's
    for (const TBytes& request : requests) EXPECT_GT(request.size(), NtpPacketSize);  // NTS fields after the header
    ASSERT_FALSE(FSetter->Calls.empty());
    for (const TRecordingSetter::TCall& call : FSetter->Calls) {
        EXPECT_NEAR((call.Value - call.CalledAt) * MSecsPerDay, 42000.0, 50.0);
    }
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    const QString& message = FBoxes.Seen[0].Text;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Systemzeit wurde erfolgreich ge\u00e4ndert!"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("nts.example.test"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("::1"))) << message.toStdString();
    EXPECT_FALSE(form.Ended());
}

TEST_F(SetKelvaronNts, ForgedRepliesToTheButtonSetNothing) {
    TForm1& form = CreateWithBuiltIn();
    ASSERT_EQ(Text("valAuthentication"), QStringLiteral("Authenticated (NTS)"));
    AnswerWith(test::TNtsAnswer::AuthenticatorFlipped);
    Click();
    EXPECT_TRUE(FSetter->Calls.empty());
    EXPECT_EQ(FBuiltIn->Requests().size(), 0u);
    // As for any forced exchange without a usable reply: "Error server not
    // found", over a window that shows no server time any more.
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_EQ(FBoxes.Seen[0].Text, QStringLiteral("Error server not found"));
    EXPECT_EQ(FExitCodes, std::vector<int>{1});
    EXPECT_TRUE(form.Ended());
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: "));
    EXPECT_EQ(Text("valAuthentication"), QStringLiteral("No authenticated time"));
}

// The named server gives no time (its name and the fallback address cannot
// be resolved): only the built-in host's time is set, and the report says so.
TEST_F(SetKelvaron, WhenTheNamedServerFailsOnlyTheBuiltInHostsSetHappensAndIsReported) {
    StartBothServers();
    WriteServerFile(UnknownHostName.toUtf8() + "\n");
    TWindowServices services = RealMonotonic();
    services.FallbackServerAddress = QStringLiteral("also-") + UnknownHostName;
    TForm1& form = Create(services);
    Click();
    ASSERT_EQ(FSetter->Calls.size(), 1u);
    EXPECT_NEAR(Ms(FSetter->Calls[0].Value - FSetter->Calls[0].CalledAt), 60000.0, 20.0);
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    const QString& message = FBoxes.Seen[0].Text;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Systemzeit wurde erfolgreich ge\u00e4ndert!"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Only the built-in server ::1"))) << message.toStdString();
    EXPECT_TRUE(message.contains(UnknownHostName)) << message.toStdString();
    EXPECT_NEAR(ReportedStep(message), 60.0, 0.05) << message.toStdString();
    EXPECT_FALSE(form.Ended());
}

// The built-in host cannot be resolved: the named server's time is set all
// the same.
TEST_F(SetKelvaron, WhenTheBuiltInHostFailsTheNamedServersSetStillHappens) {
    TReplyFields named;
    named.ShiftMs = 5000;
    StartServer(named);
    TWindowServices services = RealMonotonic();
    services.DefaultServerHost = UnknownHostName;
    TForm1& form = Create(services);
    Click();
    ASSERT_EQ(FSetter->Calls.size(), 1u);
    EXPECT_NEAR(Ms(FSetter->Calls[0].Value - FSetter->Calls[0].CalledAt), 5000.0, 20.0);
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_TRUE(FBoxes.Seen[0].Text.startsWith(QStringLiteral("Systemzeit wurde erfolgreich ge\u00e4ndert!")));
    EXPECT_TRUE(FBoxes.Seen[0].Text.contains(QStringLiteral("the time of 127.0.0.1"))) << FBoxes.Seen[0].Text.toStdString();
    EXPECT_FALSE(form.Ended());
}

TEST_F(SetKelvaron, WhenNoServerGivesItsTimeNothingIsSetAndTheReportSaysSo) {
    StartServer();
    WriteServerFile(UnknownHostName.toUtf8() + "\n");
    TWindowServices services = RealMonotonic();
    services.FallbackServerAddress = QStringLiteral("also-") + UnknownHostName;
    services.DefaultServerHost = QStringLiteral("other-") + UnknownHostName;
    TForm1& form = Create(services);
    Click();
    EXPECT_TRUE(FSetter->Calls.empty());
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_TRUE(FBoxes.Seen[0].Text.startsWith(QStringLiteral("The clock was not changed"))) << FBoxes.Seen[0].Text.toStdString();
    EXPECT_FALSE(form.Ended());
}

struct RefusalCase {
    const char* Name;
    TSetClockResult Result;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }

class SetKelvaronRefused : public SetKelvaron, public ::testing::WithParamInterface<RefusalCase> {};

// The setter refuses (no right to set the clock) or the authorization the
// user was asked for is refused or cancelled: the handler ends there, with
// the system's error in the report and no second prompt for the named
// server's setting. The prompt stays open a while: meanwhile the window
// ticks and repaints.
TEST_P(SetKelvaronRefused, EndsWithoutASecondPrompt) {
    StartBothServers();
    FSetter->Hold = true;
    FBoxes.Answers = {TErrorReport::ContinueText};
    TForm1& form = Create(RealMonotonic());
    form.Button1Click();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FSetter->Calls.empty() && std::chrono::steady_clock::now() < until) Spin(5);
    ASSERT_EQ(FSetter->Calls.size(), 1u);
    EXPECT_TRUE(form.SettingClock());
    EXPECT_FALSE(form.Button1()->isEnabled());
    const QString before = Text("Label1");
    Tick(1, 0);
    *FUtc += 1000000000;
    form.Timer1Timer();
    EXPECT_NE(Text("Label1"), before);
    FSetter->Answer(GetParam().Result);
    Settle();
    EXPECT_EQ(FSetter->Calls.size(), 1u);
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_TRUE(FBoxes.Seen[0].Text.contains(QStringLiteral("System error. Code: %1.\n%2")
                                                 .arg(GetParam().Result.ErrorCode)
                                                 .arg(QString::fromStdString(GetParam().Result.ErrorText))))
        << FBoxes.Seen[0].Text.toStdString();
    EXPECT_FALSE(form.Ended());
    EXPECT_TRUE(form.Button1()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetKelvaronRefused,
    ::testing::Values(RefusalCase{"NoRight", {false, 1, "Operation not permitted"}},
                      RefusalCase{"AuthorizationRefused", {false, 1, "Access denied"}},
                      RefusalCase{"AuthorizationCancelled", {false, 1, "Authorization cancelled"}}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.Name); });

struct LargeStepCase {
    const char* Name;
    std::int64_t ShiftMs;
    std::vector<QString> Answers;  // to the question, when there is one
    bool Asked;
    std::size_t Calls;
};

void PrintTo(const LargeStepCase& c, std::ostream* os) { *os << c.Name; }

class SetKelvaronStep : public SetKelvaron, public ::testing::WithParamInterface<LargeStepCase> {};

// A step larger than 1000 s is asked about first, naming the server, the
// current and the new time; No sets nothing. Both servers are that far
// ahead.
TEST_P(SetKelvaronStep, LargeStepsAreAskedAboutFirst) {
    const LargeStepCase& c = GetParam();
    TReplyFields named;
    named.ShiftMs = c.ShiftMs;
    StartServer(named);
    TWindowServices services = RealMonotonic();
    services.DefaultServerHost = QStringLiteral("127.0.0.1");
    for (const QString& answer : c.Answers) FBoxes.Answers.push_back(answer);
    TForm1& form = Create(services);
    Click();
    EXPECT_EQ(FSetter->Calls.size(), c.Calls);
    for (const TRecordingSetter::TCall& call : FSetter->Calls) {
        EXPECT_NEAR(Ms(call.Value - call.CalledAt), static_cast<double>(c.ShiftMs), 20.0);
    }
    ASSERT_EQ(FBoxes.Seen.size(), c.Asked ? 2u : 1u);
    if (c.Asked) {
        const QString& question = FBoxes.Seen[0].Text;
        EXPECT_TRUE(question.contains(QStringLiteral("127.0.0.1"))) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("Current time: "))) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("New time: "))) << question.toStdString();
    }
    const QString& report = FBoxes.Seen.back().Text;
    if (c.Calls == 0) {
        EXPECT_EQ(report, QStringLiteral("The clock was not changed."));
    } else {
        EXPECT_TRUE(report.startsWith(QStringLiteral("Systemzeit wurde erfolgreich ge\u00e4ndert!"))) << report.toStdString();
        EXPECT_NEAR(ReportedStep(report), static_cast<double>(c.ShiftMs) / 1000.0, 0.05) << report.toStdString();
    }
    EXPECT_FALSE(form.Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetKelvaronStep,
    ::testing::Values(LargeStepCase{"FiveSeconds", 5000, {}, false, 2},
                      LargeStepCase{"A1001SecondStepAnsweredNo", 1001000, {QStringLiteral("&No")}, true, 0},
                      LargeStepCase{"A1001SecondStepAnsweredYes", 1001000, {QStringLiteral("&Yes")}, true, 2},
                      LargeStepCase{"YearsBackAnsweredNo", -3 * 365 * 86400000LL, {QStringLiteral("&No")}, true,
                                    0}),
    [](const ::testing::TestParamInfo<LargeStepCase>& p) { return std::string(p.param.Name); });

// While it runs, the button is disabled and a second click starts nothing.
TEST_F(SetKelvaron, CannotRunTwiceAtOnce) {
    StartBothServers();
    TForm1& form = Create(RealMonotonic());
    form.Button1Click();
    EXPECT_TRUE(form.SettingClock());
    EXPECT_FALSE(form.Button1()->isEnabled());
    form.Button1Click();
    Settle();
    EXPECT_EQ(Requests(), 2u);
    EXPECT_EQ(FBuiltIn->Requests().size(), 1u);
    EXPECT_EQ(FSetter->Calls.size(), 2u);
    EXPECT_TRUE(form.Button1()->isEnabled());
    EXPECT_EQ(FBoxes.Seen.size(), 1u);
}

// The server stops answering just before "Set Kelvaron": the button's own
// exchange gets nothing, and that ends the program as at start.
TEST_F(SetKelvaron, NoUsableReplyToTheButtonsExchangeEndsTheProgram) {
    StartBothServers();
    Create(RealMonotonic());
    Silence();
    Click();
    EXPECT_TRUE(FSetter->Calls.empty());
    ASSERT_EQ(FBoxes.Seen.size(), 1u);
    EXPECT_EQ(FBoxes.Seen[0].Text, QStringLiteral("Error server not found"));
    EXPECT_EQ(FExitCodes, std::vector<int>{1});
    EXPECT_EQ(FBuiltIn->Requests().size(), 0u);
}

struct AutumnCase {
    const char* Name;
    TDateTime Utc;  // 02:30 in Berlin, the first or the second time
};

void PrintTo(const AutumnCase& c, std::ostream* os) { *os << c.Name; }

class SetKelvaronInTheAutumnHour : public SetKelvaron, public ::testing::WithParamInterface<AutumnCase> {};

// Berlin's clocks go back from 03:00 to 02:00 on 27 October 2024, so 02:30
// comes twice. The window shows 02:30 either time; the clock is set to the
// named server's instant in UTC, an hour apart between the two.
TEST_P(SetKelvaronInTheAutumnHour, SetsTheServersInstant) {
    const test::TScopedZone zone("Europe/Berlin");
    FRealUtc = false;
    SetUtc(GetParam().Utc);
    TReplyFields named;
    named.ShiftMs = 5000;
    StartServer(named);
    TWindowServices services = Services();  // the built-in server is the named one
    TForm1& form = Create(services);
    EXPECT_EQ(Text("Label1"), QStringLiteral("27/10/2024 02:30:00"));
    EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: 27/10/2024 <> 02:30:05"));
    Click();
    ASSERT_EQ(FSetter->Calls.size(), 2u);
    for (const TRecordingSetter::TCall& call : FSetter->Calls) {
        // The server's time: ours (standing still) 5 s ahead, carried
        // forward over the milliseconds the exchanges took.
        EXPECT_NEAR(Ms(call.Value - GetParam().Utc), 5000.0, 100.0);
    }
    EXPECT_FALSE(form.Ended());
}

INSTANTIATE_TEST_SUITE_P(Berlin, SetKelvaronInTheAutumnHour,
                         ::testing::Values(AutumnCase{"FirstTime", At(2024, 10, 27, 0, 30)},
                                           AutumnCase{"SecondTime", At(2024, 10, 27, 1, 30)}),
                         [](const ::testing::TestParamInfo<AutumnCase>& p) { return std::string(p.param.Name); });

// --- Zones with summer time ---------------------------------------------------------

struct ZoneChangeCase {
    const char* Name;
    const char* Zone;
    TDateTime ChangeUtc;
    const char* LocalBefore;  // Label1's last time before the change
    const char* LocalAfter;   // and its first after
};

void PrintTo(const ZoneChangeCase& c, std::ostream* os) { *os << c.Name; }

class WindowZoneChange : public WindowTest, public ::testing::WithParamInterface<ZoneChangeCase> {};

// Summer time begins or ends while the window runs, between two exchanges:
// the local time jumps, the server's line jumps with it, and the difference
// stays 0 on every tick.
TEST_P(WindowZoneChange, LeavesTheDifferenceAtNothing) {
    const ZoneChangeCase& c = GetParam();
    const test::TScopedZone zone(c.Zone);
    SetUtc(c.ChangeUtc - 5.0 / 86400);
    StartServer();
    Create();
    QStringList locals;
    for (int tick = 0; tick < 10; ++tick) {
        Tick();
        EXPECT_EQ(Text("Label3"), QStringLiteral("Timediff:  00 hours 00 minutes 00 seconds")) << tick;
        const QString local = Text("Label1").mid(QStringLiteral("Local time: ").size());
        EXPECT_EQ(Text("Label2"), QStringLiteral("Server time: ") + local) << tick;
        locals << local.section(QStringLiteral(" <> "), 1);
    }
    EXPECT_EQ(Requests(), 1u);  // the whole change carried forward
    EXPECT_EQ(locals[3], QLatin1String(c.LocalBefore));
    EXPECT_EQ(locals[4], QLatin1String(c.LocalAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Zones, WindowZoneChange,
    ::testing::Values(ZoneChangeCase{"BerlinSpring", "Europe/Berlin", At(2024, 3, 31, 1), "01:59:59", "03:00:00"},
                      ZoneChangeCase{"BerlinAutumn", "Europe/Berlin", At(2024, 10, 27, 1), "02:59:59", "02:00:00"},
                      ZoneChangeCase{"AdelaideSpring", "Australia/Adelaide", At(2024, 10, 5, 16, 30), "01:59:59",
                                     "03:00:00"},
                      ZoneChangeCase{"AdelaideAutumn", "Australia/Adelaide", At(2024, 4, 6, 16, 30), "02:59:59",
                                     "02:00:00"}),
    [](const ::testing::TestParamInfo<ZoneChangeCase>& p) { return std::string(p.param.Name); });

// --- The picture and the panel ----------------------------------------------------------

TEST_F(WindowTest, CheckBoxTurnsThePictureAndBackWithoutAQuery) {
    StartServer();
    TForm1& form = Create();
    form.CheckBox1()->click();
    EXPECT_EQ(form.Moon1()->Rotation(), TMoon::rot_180);
    form.CheckBox1()->click();
    EXPECT_EQ(form.Moon1()->Rotation(), TMoon::rot_none);
    EXPECT_EQ(Requests(), 1u);
}

struct LunationCase {
    const char* Name;
    TDateTime Local;  // UTC, the zone offset is 0
    const char* Lunation;
    bool Blue;
    const char* Hint;
};

void PrintTo(const LunationCase& c, std::ostream* os) { *os << c.Name; }

class WindowLunation : public WindowTest, public ::testing::WithParamInterface<LunationCase> {};

TEST_P(WindowLunation, FullMoonCaptionIsBlueOnlyInALunationWithABlueMoon) {
    const LunationCase& c = GetParam();
    StartServer();
    SetUtc(c.Local);
    Create();
    EXPECT_EQ(Text("valLastLunation"), QLatin1String(c.Lunation));
    const QColor color = Label("lblfullMoon")->palette().color(QPalette::WindowText);
    EXPECT_EQ(color == QColor(0, 0, 255), c.Blue) << color.name().toStdString();
    if (!c.Blue) {
        EXPECT_EQ(color, QApplication::palette().color(QPalette::WindowText));
    }
    EXPECT_EQ(Label("lblfullMoon")->property("Hint").toString(), QLatin1String(c.Hint));
}

INSTANTIATE_TEST_SUITE_P(
    August2023, WindowLunation,
    ::testing::Values(LunationCase{"Lunation1244", At(2023, 8, 1, 12), "1244", false, "Sturgeon Moon"},
                      LunationCase{"Lunation1245", At(2023, 8, 31, 12), "1245", true, "Blue Moon"},
                      LunationCase{"Lunation1246", At(2023, 9, 20, 12), "1246", false, "Harvest Moon"}),
    [](const ::testing::TestParamInfo<LunationCase>& p) { return std::string(p.param.Name); });

// New moon of 2024-01-11 11:57 UTC: the rounded percentage is 0 around it.
TEST_F(WindowTest, PictureAndIconChangeOnlyWithTheRoundedPercentage) {
    StartServer();
    SetUtc(At(2024, 1, 11, 12));
    TForm1& form = Create();
    TMoon* moon = form.Moon1();
    const TDateTime designDate = moon->Date();
    ASSERT_EQ(form.LastPhasePercent(), 0);
    EXPECT_EQ(moon->Date(), designDate);  // a first refresh at 0 % leaves both
    EXPECT_TRUE(QApplication::windowIcon().isNull());

    // Hour by hour until the percentage changes.
    int hours = 0;
    while (form.LastPhasePercent() == 0 && hours < 48) {
        ++hours;
        Tick(1, 3600 * 1000);
    }
    ASSERT_NE(form.LastPhasePercent(), 0);
    EXPECT_NEAR(moon->Date(), At(2024, 1, 11, 12) + hours / 24.0, 1e-8);
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(form.windowIcon().cacheKey(), icon.cacheKey());
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              moon->CreateMoonIcon().ToImage().convertToFormat(QImage::Format_ARGB32).scaled(32, 32));

    // A minute later the percentage is the same: neither is touched.
    const std::int32_t percent = form.LastPhasePercent();
    const TDateTime pictureDate = moon->Date();
    Tick(1, 60 * 1000);
    ASSERT_EQ(form.LastPhasePercent(), percent);
    EXPECT_EQ(moon->Date(), pictureDate);
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), icon.cacheKey());
}

// Records, in order, the exposes of a window that show it and the changes
// of its icon to one that is not empty.
class TExposeAndIconOrder : public QObject {
public:
    explicit TExposeAndIconOrder(const QWidget& window) : FWindow(window) { qApp->installEventFilter(this); }
    ~TExposeAndIconOrder() override { qApp->removeEventFilter(this); }
    std::vector<QEvent::Type> Seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched == FWindow.windowHandle() && FWindow.windowHandle()->isExposed()) {
            Seen.push_back(QEvent::Expose);
        }
        if (event->type() == QEvent::WindowIconChange && watched == &FWindow && !FWindow.windowIcon().isNull()) {
            Seen.push_back(QEvent::WindowIconChange);
        }
        return false;
    }

private:
    const QWidget& FWindow;
};

// Shown when the first exchange has ended, the window is on the screen
// first; its icon (on X11 an image of every size, for the window manager)
// follows its first paint.
TEST_F(WindowTest, IconOfAWindowShownWhenReadyFollowsItsFirstPaint) {
    StartServer();
    SetUtc(At(2024, 1, 18, 12));  // near first quarter, far from 0 %
    FForm = std::make_unique<TForm1>(Services());
    FForm->Timer1()->stop();
    const TExposeAndIconOrder order(*FForm);
    FForm->ShowWhenReady();
    EXPECT_FALSE(FForm->isVisible());  // the exchange has not ended yet
    Settle();
    // The icon comes from the event loop right after the paint, not from the
    // half-second wait for a window that is never exposed.
    QCoreApplication::processEvents();

    ASSERT_TRUE(FForm->isVisible());
    ASSERT_NE(FForm->LastPhasePercent(), 0);
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(FForm->windowIcon().cacheKey(), icon.cacheKey());
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              FForm->Moon1()->CreateMoonIcon().ToImage().convertToFormat(QImage::Format_ARGB32).scaled(32, 32));
    const auto exposed = std::find(order.Seen.begin(), order.Seen.end(), QEvent::Expose);
    const auto iconChanged = std::find(order.Seen.begin(), order.Seen.end(), QEvent::WindowIconChange);
    ASSERT_NE(exposed, order.Seen.end());
    ASSERT_NE(iconChanged, order.Seen.end());
    EXPECT_LT(exposed, iconChanged);
}

// A window shown where it is never exposed (here: kept off the screen) holds
// its icon back until the wait for its first paint is over, then takes it.
TEST_F(WindowTest, IconOfAWindowNeverExposedComesAfterTheWait) {
    StartServer();
    SetUtc(At(2024, 1, 18, 12));
    FForm = std::make_unique<TForm1>(Services());
    FForm->Timer1()->stop();
    FForm->setAttribute(Qt::WA_DontShowOnScreen);
    FForm->ShowWhenReady();
    Settle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(FForm->isVisible());
    ASSERT_NE(FForm->LastPhasePercent(), 0);
    EXPECT_TRUE(QApplication::windowIcon().isNull());

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (QApplication::windowIcon().isNull() && std::chrono::steady_clock::now() < until) Spin(20);
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(FForm->windowIcon().cacheKey(), icon.cacheKey());
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              FForm->Moon1()->CreateMoonIcon().ToImage().convertToFormat(QImage::Format_ARGB32).scaled(32, 32));
}

TEST_F(WindowTest, CloseButtonClosesTheWindow) {
    StartServer();
    TForm1& form = Create();
    form.show();
    ASSERT_TRUE(form.isVisible());
    form.Button3()->click();
    EXPECT_FALSE(form.isVisible());
}

// --- The desktop: the user's font, the palette, the keyboard and screen readers, memory

struct FontCase {
    const char* Name;
    int Points;
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.Name; }

class WindowFont : public WindowTest, public ::testing::WithParamInterface<FontCase> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        FOldFont = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), GetParam().Points));
    }
    void TearDown() override {
        WindowTest::TearDown();
        QApplication::setFont(FOldFont);
    }
    QFont FOldFont;
};

// The user's font is kept, and the design is scaled to it: with the panel
// filled, no two labels overlap, every caption ends left of its value, every
// label lies inside the client area, and the client area is at least the
// design scaled.
TEST_P(WindowFont, KeepsTheFontAndScalesTheDesignToIt) {
    StartServer();
    TForm1& form = Create();
    EXPECT_EQ(form.font().pointSize(), GetParam().Points);
    EXPECT_EQ(Label("lblJulian")->font().pointSize(), GetParam().Points);
    const double scale = ExpectedScale(form);
    EXPECT_GE(form.minimumWidth(), Scaled(437, scale));
    EXPECT_GE(form.minimumHeight(), Scaled(416, scale));

    std::vector<QLabel*> labels;
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) labels.push_back(label);
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_TRUE(form.rect().contains(labels[i]->geometry())) << labels[i]->objectName().toStdString();
        for (std::size_t j = i + 1; j < labels.size(); ++j) {
            EXPECT_FALSE(labels[i]->geometry().intersects(labels[j]->geometry()))
                << labels[i]->objectName().toStdString() << " and " << labels[j]->objectName().toStdString();
        }
    }
    std::vector<std::pair<QString, QString>> pairs = {{"lblLastLunation", "valLastLunation"},
                                                      {"lblNextLunation", "valNextLunation"}};
    for (const TPanelRow& row : PanelRows) {
        pairs.emplace_back(QString::fromLatin1(row.CaptionLabel.data(), static_cast<qsizetype>(row.CaptionLabel.size())),
                           QString::fromLatin1(row.ValueLabel.data(), static_cast<qsizetype>(row.ValueLabel.size())));
    }
    for (const auto& [caption, value] : pairs) {
        const QLabel* c = form.findChild<QLabel*>(caption);
        const QLabel* v = form.findChild<QLabel*>(value);
        ASSERT_TRUE(c != nullptr && v != nullptr) << caption.toStdString();
        EXPECT_LT(c->geometry().right(), v->x()) << caption.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Points, WindowFont,
                         ::testing::Values(FontCase{"Nine", 9}, FontCase{"Twelve", 12}, FontCase{"Sixteen", 16}),
                         [](const ::testing::TestParamInfo<FontCase>& p) { return std::string(p.param.Name); });

// Made smaller than the design, the window stops at the scaled design; made
// larger, the controls keep their places.
TEST_F(WindowTest, TheScaledDesignIsTheLeastSize) {
    StartServer();
    TForm1& form = Create();
    const QSize least = form.minimumSize();
    const QPoint moon = form.Moon1()->pos();
    form.resize(least.width() / 2, least.height() / 2);
    EXPECT_EQ(form.size(), least);
    form.resize(least.width() * 2, least.height() * 2);
    EXPECT_EQ(form.size(), least * 2);
    EXPECT_EQ(form.Moon1()->pos(), moon);
}

// WCAG 2: relative luminance from linearised sRGB, contrast (L1 + 0.05) /
// (L2 + 0.05).
double TestLuminance(const QColor& c) {
    const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double TestContrast(const QColor& a, const QColor& b) {
    const double la = TestLuminance(a), lb = TestLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct PaletteCase {
    const char* Name;
    QColor Window;
    QColor Text;
    bool PureBlue;  // where pure blue reads, it stays
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.Name; }

class WindowPalette : public WindowTest, public ::testing::WithParamInterface<PaletteCase> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        FOldPalette = QApplication::palette();
        QPalette palette = FOldPalette;
        palette.setColor(QPalette::Window, GetParam().Window);
        palette.setColor(QPalette::WindowText, GetParam().Text);
        QApplication::setPalette(palette);
    }
    void TearDown() override {
        WindowTest::TearDown();
        QApplication::setPalette(FOldPalette);
    }
    QPalette FOldPalette;
};

// In the lunation of the blue moon of August 2023 the caption is blue: pure
// blue on light backgrounds, a blue that reaches 4.5 : 1 on dark ones. In
// the next lunation it takes the palette's text colour.
TEST_P(WindowPalette, TheBlueCaptionReadsOnTheBackground) {
    StartServer();
    SetUtc(At(2023, 8, 31, 12));
    TForm1& form = Create();
    const QColor blue = Label("lblfullMoon")->palette().color(QPalette::WindowText);
    EXPECT_GE(TestContrast(blue, GetParam().Window), 4.5) << blue.name().toStdString();
    EXPECT_EQ(blue == QColor(0, 0, 255), GetParam().PureBlue) << blue.name().toStdString();
    EXPECT_GT(blue.blueF(), blue.redF());
    EXPECT_EQ(blue.red(), blue.green());  // a blue, not a grey or a violet
    EXPECT_EQ(Label("lblJulian")->palette().color(QPalette::WindowText), GetParam().Text);
    Tick(1, 20LL * 24 * 3600 * 1000);  // into lunation 1246
    EXPECT_EQ(Text("valLastLunation"), QStringLiteral("1246"));
    EXPECT_EQ(Label("lblfullMoon")->palette().color(QPalette::WindowText), GetParam().Text);
    (void)form;
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, WindowPalette,
    ::testing::Values(PaletteCase{"Light", QColor(0xF0, 0xF0, 0xF0), QColor(0, 0, 0), true},
                      PaletteCase{"White", QColor(0xFF, 0xFF, 0xFF), QColor(0, 0, 0), true},
                      PaletteCase{"Darker", QColor(0x22, 0x20, 0x20), QColor(0xD0, 0xD0, 0xD0), false},
                      PaletteCase{"Black", QColor(0, 0, 0), QColor(0xFF, 0xFF, 0xFF), false}),
    [](const ::testing::TestParamInfo<PaletteCase>& p) { return std::string(p.param.Name); });

// However the box changes, the picture follows: a screen reader's toggle
// action, and code.
TEST_F(WindowTest, ThePictureFollowsTheBoxHoweverItChanges) {
    StartServer();
    TForm1& form = Create();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(form.CheckBox1());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->actionInterface(), nullptr);
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(form.CheckBox1()->isChecked());
    EXPECT_EQ(form.Moon1()->Rotation(), TMoon::rot_180);
    form.CheckBox1()->setChecked(false);
    EXPECT_EQ(form.Moon1()->Rotation(), TMoon::rot_none);
    // The keyboard: the space bar on the box.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(form.CheckBox1(), &press);
    QApplication::sendEvent(form.CheckBox1(), &release);
    EXPECT_TRUE(form.CheckBox1()->isChecked());
    EXPECT_EQ(form.Moon1()->Rotation(), TMoon::rot_180);
}

// The box is kept per user between runs: ticked in one run, it is ticked and
// the picture turned in the next, before the first query.
class WindowSettings : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(FConfig.isValid());
        UseSettingsFolder(FConfig.path());
    }
    void TearDown() override {
        WindowTest::TearDown();
        UseSettingsFolder(FConfig.path());
    }
    static void UseSettingsFolder(const QString& folder) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }
    TWindowServices WithSettings() {
        TWindowServices s = Services();
        s.ReadSouthern = ReadSouthernHemisphere;
        s.WriteSouthern = WriteSouthernHemisphere;
        return s;
    }
    QTemporaryDir FConfig;
};

TEST_F(WindowSettings, TheHemisphereIsKeptBetweenRuns) {
    StartServer();
    TForm1& first = Create(WithSettings());
    EXPECT_FALSE(first.CheckBox1()->isChecked());  // nothing stored: as designed
    first.CheckBox1()->click();
    ASSERT_TRUE(first.CheckBox1()->isChecked());
    FForm.reset();

    QFile::remove(ServerFile());  // no query at all: the box is restored first
    FBoxes.Answers = {TErrorReport::ContinueText};
    TForm1& second = Create(WithSettings());
    EXPECT_TRUE(second.CheckBox1()->isChecked());
    EXPECT_EQ(second.Moon1()->Rotation(), TMoon::rot_180);
    second.CheckBox1()->click();
    FForm.reset();
    EXPECT_EQ(ReadSouthernHemisphere(), std::optional<bool>(false));
}

// A settings folder that cannot be made (a file stands where it should be)
// and a settings file that cannot be read (a folder stands in its place): no
// box, no error, the window starts as designed and the box still works.
TEST_F(WindowSettings, UnusableSettingsAreNoError) {
    StartServer();
    QFile blocker(FConfig.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(FConfig.path()).mkpath(QStringLiteral("unreadable/Kelvaron/Kelvaron.conf")));
    for (const QString& folder : {FConfig.filePath(QStringLiteral("blocker/sub")), FConfig.filePath(QStringLiteral("unreadable"))}) {
        UseSettingsFolder(folder);
        TForm1& form = Create(WithSettings());
        EXPECT_FALSE(form.CheckBox1()->isChecked()) << folder.toStdString();
        form.CheckBox1()->click();
        EXPECT_EQ(form.Moon1()->Rotation(), TMoon::rot_180) << folder.toStdString();
        EXPECT_TRUE(FBoxes.Seen.empty()) << folder.toStdString();
        FForm.reset();
        EXPECT_EQ(ReadSouthernHemisphere(), std::nullopt) << folder.toStdString();
    }
}

// On a small screen (run by the window_small_screen tests: 1024 x 768 at a
// scale of 1.5 or 2, so 683 x 512 or 512 x 384 in the window's pixels), the
// window keeps the designed place where it fits and is moved as little as
// keeps it on the screen where it does not, compared in the screen's device
// pixels (Qt rounds the window's place and size to them one by one); larger
// than the screen, it is capped at it and starts at the screen's corner.
TEST_F(WindowTest, SmallScreenKeepsTheWindowOnIt) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    if (screen->geometry().width() >= 1024) GTEST_SKIP() << "for the small screen of window_small_screen";
    StartServer();
    TForm1& form = Create();
    const double ratio = screen->devicePixelRatio();
    const QRect window(form.pos(), form.size());
    const auto device = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
    const auto axis = [&](int place, int size, int native, int designed) {
        const int start = device(place);
        const int end = start + device(size);
        if (start < 0 || end > native) return false;
        // Where designed, or no further from the edge than one pixel of the window.
        return place == designed || end > native - device(1) || place == 0;
    };
    EXPECT_TRUE(axis(window.x(), window.width(), 1024, 432)) << window.x() << " + " << window.width() << " at " << ratio;
    EXPECT_TRUE(axis(window.y(), window.height(), 768, 260)) << window.y() << " + " << window.height() << " at " << ratio;
    EXPECT_NE(form.pos(), QPoint(432, 260));  // the design place does not fit here
}

}  // namespace
}  // namespace kelvaron
