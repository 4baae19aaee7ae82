// The picture in a window on screens of device pixel ratio 1 and 2 (the
// offscreen platform with two screens, two_screens.json): it is painted for
// the screen it is on, and painted again when the window moves to the other.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QScreen>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "moon_test_support.h"

namespace kelvaron::test {
namespace {

// Notes the widget's device pixel ratio at each of its paints.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) ratios.push_back(widget_->devicePixelRatioF());
        return false;
    }
    std::vector<qreal> ratios;

private:
    QWidget* widget_;
};

// Runs the event loop until `done` holds, for at most ten seconds.
bool ProcessEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// What the widget shows at `ratio`: its colour, then the picture drawn for
// that ratio.
QImage Expected(const TMoon& moon, qreal ratio) {
    QImage image(static_cast<int>(64 * ratio), static_cast<int>(64 * ratio), QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(0xFF000000u);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), moon.DevicePicture(ratio));
    return image;
}

QImage Grabbed(TMoon& moon) { return moon.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

class TwoScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->devicePixelRatio() == 1.0) standard_ = screen;
            if (screen->devicePixelRatio() == 2.0) double_ = screen;
        }
        ASSERT_TRUE(standard_ != nullptr && double_ != nullptr)
            << "run with QT_QPA_PLATFORM=offscreen:configfile=two_screens.json";
        window_.resize(100, 100);
        moon_ = new TMoon(&window_);
        moon_->move(10, 10);
        moon_->setMoonStyle(msColor);
        moon_->setDate(AfterLanding());
    }
    void MoveTo(QScreen* screen) { window_.move(screen->geometry().topLeft() + QPoint(20, 20)); }

    QWidget window_;
    TMoon* moon_ = nullptr;
    QScreen* standard_ = nullptr;
    QScreen* double_ = nullptr;
};

TEST_F(TwoScreensTest, MovedWindowIsPaintedForTheScreenItIsOn) {
    PaintLog log(moon_);
    MoveTo(standard_);
    window_.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !log.ratios.empty(); }));
    EXPECT_EQ(log.ratios.back(), 1.0);
    EXPECT_EQ(Grabbed(*moon_), Expected(*moon_, 1.0));

    for (QScreen* screen : {double_, standard_, double_}) {
        const qreal ratio = screen->devicePixelRatio();
        log.ratios.clear();
        MoveTo(screen);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !log.ratios.empty() && log.ratios.back() == ratio; }))
            << "no paint at ratio " << ratio << " after the move to " << screen->name().toStdString();
        QImage grabbed = Grabbed(*moon_);
        EXPECT_EQ(grabbed.size(), QSize(64, 64) * ratio);
        grabbed.setDevicePixelRatio(ratio);
        EXPECT_EQ(grabbed, Expected(*moon_, ratio)) << screen->name().toStdString();
    }
}

// On the screen of ratio 2, painting into a 1x image (as kelvaron moon
// renders its file) gives the 1x picture: the ratio is the image's.
TEST_F(TwoScreensTest, OneTimesImageOnADoubleScreenGetsTheOneTimesPicture) {
    MoveTo(double_);
    window_.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return moon_->devicePixelRatioF() == 2.0; }));
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(0xFF000000u);
    moon_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image, Expected(*moon_, 1.0));
}

}  // namespace
}  // namespace kelvaron::test
