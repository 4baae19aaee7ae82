// The application icon draws its images for the higher ratios only when
// something asks for them, and answers every question as the icon that holds
// all of them as pixmaps does.
#include <gtest/gtest.h>

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <map>
#include <ostream>

#include "moon_test_support.h"

namespace kelvaron::test {
namespace {

// The icon with every image drawn beforehand, one pixmap for each ratio,
// offered by its size in pixels.
QIcon AllDrawn(const TIcon& icon) {
    QIcon all(QPixmap::fromImage(icon.ToImage()));
    for (const qreal ratio : TIcon::HigherRatios) {
        QImage image = icon.ToImage(ratio);
        image.setDevicePixelRatio(1.0);
        all.addPixmap(QPixmap::fromImage(image));
    }
    return all;
}

QImage Argb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// What an icon shows when painted into a rectangle of an image of `ratio`.
QImage Painted(const QIcon& icon, const QRect& rect, qreal ratio, QIcon::Mode mode, QIcon::State state) {
    QImage canvas(QSize(rect.right() + 3, rect.bottom() + 3) * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        icon.paint(&painter, rect, Qt::AlignCenter, mode, state);
    }
    return canvas;
}

struct TIconScene {
    const char* Name;
    int SystemSize;  // the icon's size follows the system's
    TMoonStyle Style;
    TRotate Rotation;
    double PhaseAngle;
};

std::ostream& operator<<(std::ostream& out, const TIconScene& s) { return out << s.Name; }

class LazyIconTest : public ::testing::TestWithParam<TIconScene> {
protected:
    void SetUp() override {
        const TIconScene& s = GetParam();
        moon_.SetIconSizeSource([size = s.SystemSize] { return TIconSize{size, size}; });
        moon_.setDate(AfterLanding());
        moon_.setMoonStyle(s.Style);
        moon_.setMoonColor(clWhite);
        moon_.setRotation(s.Rotation);
        moon_.SetPhase(s.PhaseAngle);
    }
    TMoonProbe moon_;
};

TEST_P(LazyIconTest, AnswersAsTheIconWithEveryImageDrawn) {
    const TIcon& icon = moon_.CreateMoonIcon();
    const QIcon lazy = icon.ToQIcon();
    const QIcon all = AllDrawn(icon);

    const QIcon::Mode modes[] = {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected};
    const QIcon::State states[] = {QIcon::Off, QIcon::On};
    for (const QIcon::Mode mode : modes) {
        for (const QIcon::State state : states) {
            EXPECT_EQ(lazy.availableSizes(mode, state), all.availableSizes(mode, state)) << mode << "/" << state;
        }
    }
    // Requests below, between, at and above the sizes on offer, one not
    // square, at the ratios of common screens.
    const QSize sizes[] = {QSize(12, 12), QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(40, 40),
                           QSize(48, 48), QSize(64, 64), QSize(100, 100), QSize(128, 128), QSize(256, 256),
                           QSize(32, 48)};
    const qreal ratios[] = {1.0, 1.25, 2.0, 3.0};
    for (const QSize& size : sizes) {
        for (const QIcon::Mode mode : modes) {
            for (const QIcon::State state : states) {
                EXPECT_EQ(lazy.actualSize(size, mode, state), all.actualSize(size, mode, state))
                    << size.width() << "x" << size.height() << " " << mode << "/" << state;
                for (const qreal ratio : ratios) {
                    const QPixmap expected = all.pixmap(size, ratio, mode, state);
                    const QPixmap got = lazy.pixmap(size, ratio, mode, state);
                    EXPECT_EQ(got.devicePixelRatio(), expected.devicePixelRatio())
                        << size.width() << "x" << size.height() << " at " << ratio << " " << mode << "/" << state;
                    EXPECT_EQ(Argb(got), Argb(expected))
                        << size.width() << "x" << size.height() << " at " << ratio << " " << mode << "/" << state;
                }
            }
        }
    }
    for (const qreal ratio : ratios) {
        for (const QRect& rect : {QRect(1, 1, 16, 16), QRect(2, 0, 32, 32), QRect(0, 0, 50, 40)}) {
            EXPECT_EQ(Painted(lazy, rect, ratio, QIcon::Normal, QIcon::Off),
                      Painted(all, rect, ratio, QIcon::Normal, QIcon::Off))
                << rect.width() << "x" << rect.height() << " at " << ratio;
            EXPECT_EQ(Painted(lazy, rect, ratio, QIcon::Disabled, QIcon::Off),
                      Painted(all, rect, ratio, QIcon::Disabled, QIcon::Off))
                << "disabled " << rect.width() << "x" << rect.height() << " at " << ratio;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, LazyIconTest,
    ::testing::Values(TIconScene{"ColourWaxingWithMarker", 32, msColor, rot_none, 40.0},
                      TIconScene{"ClassicTurnedWaning", 32, msClassic, rot_180, 250.0},
                      TIconScene{"MonochromeTiny", 16, msMonochrome, rot_none, 120.0},
                      TIconScene{"ColourLarge", 64, msColor, rot_90, 300.0}),
    [](const ::testing::TestParamInfo<TIconScene>& p) { return std::string(p.param.Name); });

// An icon whose drawing for the higher ratios is counted.
class CountedIcon {
public:
    explicit CountedIcon(const TIcon& drawn) : FDrawn(drawn) {
        FIcon.SetImages(drawn.Mask(), drawn.ColorImage(), [this](qreal ratio) {
            ++Draws[ratio];
            return FDrawn.ToImage(ratio);
        });
    }
    const TIcon& Icon() const { return FIcon; }
    std::map<qreal, int> Draws;

private:
    TIcon FDrawn;
    TIcon FIcon;
};

TEST(LazyIconDrawingTest, EachImageIsDrawnWhenFirstAskedForAndOnlyOnce) {
    TMoonProbe moon;
    moon.SetIconSizeSource([] { return TIconSize{32, 32}; });
    moon.setDate(AfterLanding());
    moon.setMoonStyle(msColor);
    moon.SetPhase(60.0);
    const TIcon drawn = moon.CreateMoonIcon();
    CountedIcon counted(drawn);

    const QIcon icon = counted.Icon().ToQIcon();
    EXPECT_EQ(icon.availableSizes(),
              (QList<QSize>{QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(96, 96), QSize(128, 128)}));
    EXPECT_EQ(icon.actualSize(QSize(90, 90)), QSize(90, 90));
    EXPECT_EQ(icon.actualSize(QSize(200, 200)), QSize(128, 128));
    EXPECT_EQ(Argb(icon.pixmap(QSize(32, 32), 1.0)), drawn.ToImage());
    EXPECT_TRUE(counted.Draws.empty()) << "drawn before anything asked for a higher ratio";

    const QImage twice = Argb(icon.pixmap(QSize(32, 32), 2.0));
    EXPECT_EQ(counted.Draws, (std::map<qreal, int>{{2.0, 1}}));
    QImage expected = drawn.ToImage(2.0);
    expected.setDevicePixelRatio(1.0);
    EXPECT_EQ(twice, expected);

    // Asked again, through a copy of the icon, or for a smaller size the
    // same image serves scaled down: not drawn again.
    const QIcon copy = icon;
    EXPECT_EQ(Argb(copy.pixmap(QSize(64, 64), 1.0)), twice);
    EXPECT_EQ(copy.pixmap(QSize(56, 56), 1.0).size(), QSize(56, 56));
    EXPECT_EQ(counted.Draws, (std::map<qreal, int>{{2.0, 1}}));

    // A screen of ratio 4 takes the largest image, drawn now.
    EXPECT_EQ(icon.pixmap(QSize(32, 32), 4.0).size(), QSize(128, 128));
    EXPECT_EQ(counted.Draws, (std::map<qreal, int>{{2.0, 1}, {4.0, 1}}));
}

}  // namespace
}  // namespace kelvaron::test
