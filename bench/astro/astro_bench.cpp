// Cost of one panel refresh and of the phase searches it is built from.
// Each iteration moves the instant, so no two evaluations share an input.
#include <benchmark/benchmark.h>

#include "astro/panel.h"
#include "astro/phases.h"
#include "astro/sun_moon.h"

namespace kelvaron {
namespace {

constexpr TDateTime Start = 45306.0;  // 2024-01-15
constexpr double Step = 0.7391;       // days; walks through all phases

// Steps 1 to 21 of the window's refresh: all texts and numbers.
void BM_PanelValues(benchmark::State& state) {
    const TFormatSettings settings;
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputePanelValues(t, -60, settings));
        t += Step;
    }
}
BENCHMARK(BM_PanelValues)->Unit(benchmark::kMicrosecond);

void BM_FollowingPhase(benchmark::State& state) {
    const auto phase = static_cast<TMoonPhase>(state.range(0));
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FollowingPhase(t, phase));
        t += Step;
    }
}
BENCHMARK(BM_FollowingPhase)
    ->Arg(mpNew)->Arg(mpFirstQuarter)->Arg(mpFull)->Arg(mpLastQuarter)->Arg(mpWaxingCrescent)
    ->Unit(benchmark::kMicrosecond);

void BM_LunationHasBlueMoon(benchmark::State& state) {
    std::int32_t lunation = 1240;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LunationHasBlueMoon(lunation));
        lunation = lunation == 1290 ? 1240 : lunation + 1;
    }
}
BENCHMARK(BM_LunationHasBlueMoon)->Unit(benchmark::kMicrosecond);

void BM_MoonAgeDays(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MoonAgeDays(t));
        t += Step;
    }
}
BENCHMARK(BM_MoonAgeDays)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvaron
