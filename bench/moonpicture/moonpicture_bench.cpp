// One rebuild of the 64-pixel picture and one icon. The window rebuilds only
// when the rounded illuminated percentage changes, but a rebuild runs inside
// a property setter on the GUI thread and must stay well under a millisecond.
// On a screen of a higher device pixel ratio the first paint after a rebuild
// draws the picture for that ratio, and the application icon is offered at
// several ratios; those drawings are timed too.
//   moonpicture_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <QApplication>
#include <benchmark/benchmark.h>

#include "base/datetime.h"
#include "moonpicture/mooncomp.h"

namespace {

using namespace kelvaron;

QApplication& Application() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "moonpicture_bench";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

// A waxing gibbous Moon after the landing, turned by a free angle, so that
// every step of the rebuild has work to do.
void Prepare(TMoon& moon) {
    moon.setMoonStyle(msColor);
    moon.setRotationAngle(37);
    moon.setRotation(rot_angle);
    moon.setDate(EncodeDate(2024, 1, 21));
}

void BM_UpdatePicture64(benchmark::State& state) {
    Application();
    TMoon moon;
    Prepare(moon);
    for (auto _ : state) {
        moon.UpdatePicture();
        benchmark::DoNotOptimize(moon.PictureBitmap().constBits());
    }
}
BENCHMARK(BM_UpdatePicture64)->Unit(benchmark::kMicrosecond);

void BM_CreateMoonIcon(benchmark::State& state) {
    Application();
    TMoon moon;
    Prepare(moon);
    moon.SetIconSizeSource([] { return TIconSize{32, 32}; });
    for (auto _ : state) {
        const TIcon& icon = moon.CreateMoonIcon();
        benchmark::DoNotOptimize(icon.ColorImage().constBits());
    }
}
BENCHMARK(BM_CreateMoonIcon)->Unit(benchmark::kMicrosecond);

// A rebuild and the picture for a device pixel ratio of 2, as the first
// paint after a rebuild on such a screen; the argument is the turn (0, the
// usual case, or a free angle).
void BM_UpdatePicture64AtRatio2(benchmark::State& state) {
    Application();
    TMoon moon;
    Prepare(moon);
    moon.setRotationAngle(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        moon.UpdatePicture();
        benchmark::DoNotOptimize(moon.DevicePicture(2.0).constBits());
    }
}
BENCHMARK(BM_UpdatePicture64AtRatio2)->Arg(0)->Arg(37)->Unit(benchmark::kMicrosecond);

// A rebuild and the first paint of a control larger than its picture, as
// in a window whose design grew with the font: 77 pixels (a 9-point font on
// the test's screens) and 121 (14 points), at a device pixel ratio of 1, and
// 121 at 2; the argument is the side in pixels times the ratio.
void BM_UpdatePictureForLargerControl(benchmark::State& state) {
    Application();
    TMoon moon;
    Prepare(moon);
    const qreal ratio = static_cast<qreal>(state.range(0)) / 64.0;
    for (auto _ : state) {
        moon.UpdatePicture();
        benchmark::DoNotOptimize(moon.DevicePicture(ratio).constBits());
    }
}
BENCHMARK(BM_UpdatePictureForLargerControl)->Arg(77)->Arg(121)->Arg(242)->Unit(benchmark::kMicrosecond);

// The application icon made for a Moon of the moment; with `everySize`, an
// image of every size it offers is asked for as well.
void CreateMoonIcon(benchmark::State& state, bool everySize) {
    Application();
    TMoon moon;
    Prepare(moon);
    moon.SetIconSizeSource([] { return TIconSize{32, 32}; });
    for (auto _ : state) {
        const QIcon icon = moon.CreateMoonIcon().ToQIcon();
        benchmark::DoNotOptimize(icon.cacheKey());
        if (!everySize) continue;
        for (const QSize& size : icon.availableSizes()) benchmark::DoNotOptimize(icon.pixmap(size).cacheKey());
    }
}

// As the window sets it: the images for the higher ratios are drawn only
// when asked for.
void BM_CreateMoonIconToQIcon(benchmark::State& state) { CreateMoonIcon(state, false); }
BENCHMARK(BM_CreateMoonIconToQIcon)->Unit(benchmark::kMicrosecond);

// As X11's window manager asks for it: every ratio drawn.
void BM_CreateMoonIconEverySize(benchmark::State& state) { CreateMoonIcon(state, true); }
BENCHMARK(BM_CreateMoonIconEverySize)->Unit(benchmark::kMicrosecond);

}  // namespace
