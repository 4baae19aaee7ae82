// One position of the Moon and of the Sun, and one nutation in longitude,
// at dates that advance each iteration so no result can be reused.
#include <benchmark/benchmark.h>

#include "theories/moon_aux.h"
#include "theories/moon_elp.h"
#include "theories/vsop.h"

namespace kelvaron {
namespace {

void BM_MoonCoordinates(benchmark::State& state) {
    TDateTime t = 45000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MoonCoordinates(t));
        t += 0.37;
    }
}
BENCHMARK(BM_MoonCoordinates);

void BM_SunCoordinates(benchmark::State& state) {
    TDateTime t = 45000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SunCoordinates(t));
        t += 0.37;
    }
}
BENCHMARK(BM_SunCoordinates);

void BM_NutationLongitude(benchmark::State& state) {
    TDateTime t = 45000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NutationLongitude(t));
        t += 0.37;
    }
}
BENCHMARK(BM_NutationLongitude);

}  // namespace
}  // namespace kelvaron
