/*
 * Checks that SystemIconSize reports the style's large-icon metric as a square size, on the
 * offscreen platform chosen in main. A proxy style forces that metric to a chosen value. Each test
 * first installs its style with QApplication::setStyle, which replaces the application's style,
 * and only then reads the size.
 */
#include <memory>

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/platform/clock_guard.h"

namespace kelvaron {
namespace {

class TLargeIconStyle final : public QProxyStyle {
public:
    // Wraps Fusion, so every metric except the large-icon size stays Fusion's.
    explicit TLargeIconStyle(int size) : QProxyStyle(QStyleFactory::create("Fusion")), FSize(size) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_LargeIconSize) return FSize;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int FSize;
};

// At 96 dpi (the offscreen platform) Qt's own styles use 32-pixel large icons.
TEST(SystemIconSize, IsThirtyTwoWithTheFusionStyle) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const TIconSize size = SystemIconSize();
    EXPECT_EQ(size.Width, 32);
    EXPECT_EQ(size.Height, 32);
}

TEST(SystemIconSize, FollowsTheStyle) {
    for (int wanted : {16, 48, 64}) {
        QApplication::setStyle(new TLargeIconStyle(wanted));  // the application owns it
        const TIconSize size = SystemIconSize();
        EXPECT_EQ(size.Width, wanted);
        EXPECT_EQ(size.Height, wanted);
    }
}

// A style answering 0 must not give a zero size: the expected result is still 32 by 32.
TEST(SystemIconSize, KeepsTheUsualSizeWhenTheStyleGivesNone) {
    QApplication::setStyle(new TLargeIconStyle(0));
    const TIconSize size = SystemIconSize();
    EXPECT_EQ(size.Width, 32);
    EXPECT_EQ(size.Height, 32);
}

}  // namespace
}  // namespace kelvaron

int main(int argc, char** argv) {
    // Must be set before QApplication is built, because the platform plugin is chosen then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return kelvaron::testsupport::RunGuardedTests(argc, argv);
}
