// The window's geometry on every screen and in every font: offscreen, on the
// twelve screens of offscreen_grid.json (1024 x 768, 1280 x 1024 and
// 1920 x 1080, each at device pixel ratios 1, 1.25, 1.5 and 2), with the
// design scaled to fonts of 9, 12, 14 and 16 points; and the arithmetic of
// device pixels on its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/window/Unit1.h"
#include "app/window/error_report.h"
#include "app/window/window_geometry.h"
#include "astro/display.h"
#include "astro/panel.h"
#include "base/format.h"
#include "moonpicture/mooncomp.h"
#include "ntp_responder.h"
#include "sntp/ntp_packet.h"
#include "sntp/server_clock.h"
#include "sntp/sntp_transport.h"
#include "sntp/time_types.h"

namespace kelvaron {
namespace {

// --- Device pixels on their own ----------------------------------------------

// Qt's mapping of a logical coordinate to device pixels.
int Dev(int logical, double ratio) { return static_cast<int>(std::lround(logical * ratio)); }

struct TFitCase {
    const char* Name;
    QRect Available;  // device pixels
    double Ratio;
    QPoint Designed;
    QSize Client;
    QMargins Frame;
};

// Whatever the ratio, the frame's device pixels lie inside the area when the
// window fits; at the designed place when that fits, else no further than one
// logical pixel from the area's edge it was moved to; too large, it is made
// as large as fits.
TEST(FitOnScreenTest, InsideInDevicePixelsMovedAsLittleAsNeeded) {
    const TFitCase cases[] = {
        {"fits where designed", QRect(0, 0, 1920, 1080), 1.0, QPoint(432, 260), QSize(437, 416), QMargins()},
        // The case of a 1024 x 768 screen at 1.5: 683 logical pixels wide,
        // where a window ending at logical 683 ends at device pixel 1025.
        {"fractional ratio, right and bottom", QRect(0, 0, 1024, 768), 1.5, QPoint(432, 260), QSize(524, 499),
         QMargins()},
        {"fractional ratio with a frame", QRect(0, 0, 1280, 1024), 1.25, QPoint(432, 260), QSize(640, 700),
         QMargins(2, 17, 2, 4)},
        {"a frame pushes it up", QRect(0, 0, 1280, 1024), 1.0, QPoint(432, 260), QSize(827, 787),
         QMargins(1, 22, 1, 1)},
        {"a panel at the top", QRect(0, 24, 1024, 744), 1.25, QPoint(10, 5), QSize(400, 300), QMargins()},
        {"too tall", QRect(0, 0, 1024, 768), 1.0, QPoint(432, 260), QSize(827, 787), QMargins(1, 22, 1, 1)},
        {"too large at 2", QRect(0, 0, 1024, 768), 2.0, QPoint(432, 260), QSize(600, 450), QMargins()},
    };
    for (const TFitCase& c : cases) {
        const TScreenFit fit = FitOnScreen(c.Available, c.Ratio, c.Designed, c.Client, c.Frame);
        const auto frameDev = [&](int m) { return static_cast<int>(std::ceil(m * c.Ratio - 1e-9)); };
        const int left = Dev(fit.Place.x(), c.Ratio);
        const int top = Dev(fit.Place.y(), c.Ratio);
        const int right = left + frameDev(c.Frame.left()) + Dev(fit.Client.width(), c.Ratio) + frameDev(c.Frame.right());
        const int bottom = top + frameDev(c.Frame.top()) + Dev(fit.Client.height(), c.Ratio) + frameDev(c.Frame.bottom());
        const QRect& a = c.Available;
        SCOPED_TRACE(c.Name);
        EXPECT_GE(left, a.left());
        EXPECT_GE(top, a.top());
        EXPECT_LE(right, a.left() + a.width());
        EXPECT_LE(bottom, a.top() + a.height());
        const int step = static_cast<int>(std::ceil(c.Ratio));
        if (fit.Client == c.Client) {
            EXPECT_TRUE(fit.Fits);
            // Along each axis: where designed, or against the edge it was moved to.
            EXPECT_TRUE(fit.Place.x() == c.Designed.x() || right > a.left() + a.width() - step ||
                        left < a.left() + step)
                << fit.Place.x();
            EXPECT_TRUE(fit.Place.y() == c.Designed.y() || bottom > a.top() + a.height() - step ||
                        top < a.top() + step)
                << fit.Place.y();
        } else {
            EXPECT_FALSE(fit.Fits);
            // Too large: as large as fits, one logical pixel more would not.
            EXPECT_TRUE(fit.Client.width() == c.Client.width() ||
                        right + Dev(fit.Client.width() + 1, c.Ratio) - Dev(fit.Client.width(), c.Ratio) >
                            a.left() + a.width());
            EXPECT_TRUE(fit.Client.height() == c.Client.height() ||
                        bottom + Dev(fit.Client.height() + 1, c.Ratio) - Dev(fit.Client.height(), c.Ratio) >
                            a.top() + a.height());
        }
    }
}

// The available area in device pixels is never larger than the screen's, and
// loses at most one device pixel per side where the logical size is not whole.
TEST(DeviceAvailableTest, NeverMoreThanTheScreenHas) {
    struct TCase {
        QSize Native;
        double Ratio;
    };
    for (const TCase& c : {TCase{{1024, 768}, 1.5}, TCase{{1024, 768}, 1.25}, TCase{{1280, 1024}, 1.25},
                           TCase{{1920, 1080}, 2.0}, TCase{{1366, 768}, 1.5}}) {
        // As Qt gives it: the size divided by the ratio, rounded.
        const QSize logical(static_cast<int>(std::lround(c.Native.width() / c.Ratio)),
                            static_cast<int>(std::lround(c.Native.height() / c.Ratio)));
        const QRect device = DeviceAvailable(QRect(QPoint(100, 0), logical), QPoint(100, 0), c.Ratio);
        EXPECT_EQ(device.topLeft(), QPoint(0, 0));
        EXPECT_LE(device.width(), c.Native.width()) << c.Native.width() << " at " << c.Ratio;
        EXPECT_LE(device.height(), c.Native.height()) << c.Native.height() << " at " << c.Ratio;
        EXPECT_GE(device.width(), c.Native.width() - 1) << c.Native.width() << " at " << c.Ratio;
        EXPECT_GE(device.height(), c.Native.height() - 1) << c.Native.height() << " at " << c.Ratio;
    }
}

// --- The window on the grid ----------------------------------------------------

constexpr std::uint32_t Ntp2024_01_15_102030 = 3914302830u;  // 2024-01-15T10:20:30Z
constexpr std::int64_t Unix2024_01_15_102030 = 1705314030;

std::int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Goes on after any error, without a box.
class TSilentReport final : public TErrorReport {
public:
    bool Show(const QString&, QWidget*) override { return true; }
};

class WindowGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        SetDefaultFormatSettings(TFormatSettings{});
        SetPanelFormatSettings(TFormatSettings{});
        test::TReplyFields reply;
        reply.Receive = TNtpTimestamp{Ntp2024_01_15_102030, 0};
        reply.Transmit = TNtpTimestamp{Ntp2024_01_15_102030, 0};
        FServer = std::make_unique<test::TNtpResponder>(test::Answer(reply));
        QFile file(FDir.filePath(QStringLiteral("server.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.1\n");
        FOldFont = QApplication::font();
    }
    void TearDown() override {
        QApplication::setFont(FOldFont);
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    std::unique_ptr<TForm1> Create() {
        TWindowServices s;
        s.Sntp.UtcNow = [] { return UtcFromUnixNanos(Unix2024_01_15_102030 * 1000000000); };
        s.Sntp.BootNow = [] { return BootFromNanos(SteadyNanos()); };
        // The server is named by its address: the look-up only reads it back,
        // from the event loop as a resolver answers.
        s.Sntp.LookUp = [](const QString& host, TLookUpDone done) {
            TLookUpResult result;
            result.Addresses = {QHostAddress(host)};
            QTimer::singleShot(0, qApp, [done, result] { done(result); });
        };
        s.Sntp.NewTransport = [] { return MakeUdpTransport(false); };
        s.ZoneOffsetMinutesAt = [](TDateTime) { return 0; };
        s.Exit = [](int code) { ADD_FAILURE() << "the window ended with " << code; };
        s.ServerFilePath = FDir.filePath(QStringLiteral("server.txt"));
        s.DefaultServerHost = QStringLiteral("127.0.0.1");
        s.FallbackServerAddress = QStringLiteral("127.0.0.1");
        s.ServerPort = FServer->Port();
        s.ReceiveTimeoutMs = 1000;
        auto form = std::make_unique<TForm1>(std::move(s), std::make_shared<TSilentReport>());
        form->Timer1()->stop();
        return form;
    }

    QTemporaryDir FDir;
    std::unique_ptr<test::TNtpResponder> FServer;
    QFont FOldFont;
};

// The screen's own size in device pixels, from its name in offscreen_grid.json.
QSize NativeSize(const QScreen& screen) {
    const QStringList parts = screen.name().split(QLatin1Char('@')).value(0).split(QLatin1Char('x'));
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

// On each screen and in each font: the window's device pixels lie inside the
// screen whenever the scaled design fits there, at the designed place
// (432, 260 from the screen's corner) when it fits there; where the design
// does not fit, the window fits, and every label can be scrolled into view.
TEST_F(WindowGeometry, OnEveryScreenInEveryFont) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 12);
    int scrolled = 0;
    for (const int points : {9, 12, 14, 16}) {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        for (QScreen* screen : screens) {
            const std::string where = screen->name().toStdString() + " at " + std::to_string(points) + " pt";
            SCOPED_TRACE(where);
            const double ratio = screen->devicePixelRatio();
            const QSize native = NativeSize(*screen);
            ASSERT_TRUE(native.isValid());
            const QPoint origin = screen->geometry().topLeft();
            const QPoint designed = origin + QPoint(432, 260);
            std::unique_ptr<TForm1> form = Create();
            const QSize client = form->minimumSize();
            // Put where it would be on this screen, as on a desktop whose
            // screen it is.
            KeepOnScreen(*form, designed, client);
            form->show();
            QApplication::processEvents();
            ASSERT_EQ(form->screen(), screen);

            const QRect window = form->frameGeometry();
            const int left = Dev(window.x() - origin.x(), ratio);
            const int top = Dev(window.y() - origin.y(), ratio);
            const int right = left + Dev(window.width(), ratio);
            const int bottom = top + Dev(window.height(), ratio);
            EXPECT_GE(left, 0);
            EXPECT_GE(top, 0);
            EXPECT_LE(right, native.width());
            EXPECT_LE(bottom, native.height());

            const bool fits = Dev(client.width(), ratio) <= native.width() && Dev(client.height(), ratio) <= native.height();
            const bool fitsWhereDesigned = Dev(432, ratio) + Dev(client.width(), ratio) <= native.width() &&
                                           Dev(260, ratio) + Dev(client.height(), ratio) <= native.height();
            QScrollArea* scroll = ContentScrollArea(*form);
            if (fitsWhereDesigned) {
                EXPECT_EQ(window.topLeft(), designed);
            }
            if (fits) {
                EXPECT_EQ(scroll, nullptr);
                EXPECT_EQ(form->size(), client);
                continue;
            }
            ASSERT_NE(scroll, nullptr);
            ++scrolled;
            QWidget* viewport = scroll->viewport();
            for (QLabel* label : form->findChildren<QLabel*>()) {
                if (label->text().isEmpty()) continue;
                scroll->ensureWidgetVisible(label, 0, 0);
                const QRect seen(label->mapTo(viewport, QPoint(0, 0)), label->size());
                EXPECT_TRUE(viewport->rect().contains(seen))
                    << label->objectName().toStdString() << " at " << seen.x() << "," << seen.y() << " in "
                    << viewport->width() << " x " << viewport->height();
            }
        }
    }
    // The small screens at the larger ratios and fonts do need the scroll area.
    EXPECT_GT(scrolled, 0);
}

// Right to left, the whole form is mirrored: the picture left of the buttons'
// row, each value of the panel left of its caption, the check box left of the
// buttons; every label stays inside the form.
TEST_F(WindowGeometry, RightToLeftMirrorsTheForm) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QApplication::setLayoutDirection(direction);
        std::unique_ptr<TForm1> form = Create();
        form->show();
        // The panel is filled when the first exchange has ended, which the
        // event loop completes.
        QElapsedTimer waited;
        waited.start();
        while ((form->ServerClock().Pending() || form->Label2()->text() == QStringLiteral("Internet time:")) &&
               waited.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_FALSE(form->ServerClock().Pending());
        const bool rtl = direction == Qt::RightToLeft;
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        const QWidget* moon = form->Moon1();
        const QRect buttons = form->Button1()->geometry().united(form->Button2()->geometry()).united(form->Button3()->geometry());
        EXPECT_EQ(moon->geometry().right() < buttons.left(), rtl);
        EXPECT_EQ(form->CheckBox1()->geometry().right() < buttons.left(), rtl);
        for (const TPanelRow& row : PanelRows) {
            const auto* caption = form->findChild<QLabel*>(QLatin1String(row.CaptionLabel.data(), static_cast<qsizetype>(row.CaptionLabel.size())));
            const auto* value = form->findChild<QLabel*>(QLatin1String(row.ValueLabel.data(), static_cast<qsizetype>(row.ValueLabel.size())));
            ASSERT_TRUE(caption != nullptr && value != nullptr);
            ASSERT_FALSE(value->text().isEmpty()) << value->objectName().toStdString();
            if (rtl) {
                EXPECT_LT(value->geometry().right(), caption->x()) << caption->objectName().toStdString();
            } else {
                EXPECT_LT(caption->geometry().right(), value->x()) << caption->objectName().toStdString();
            }
        }
        for (const QLabel* label : form->findChildren<QLabel*>()) {
            EXPECT_TRUE(form->rect().contains(label->geometry())) << label->objectName().toStdString();
        }
    }
}

}  // namespace
}  // namespace kelvaron
