// One rebuild of the 64-pixel picture and one icon. The window rebuilds only
// when the rounded illuminated percentage changes, but a rebuild runs inside
// a property setter on the GUI thread and must stay well under a millisecond.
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

}  // namespace
