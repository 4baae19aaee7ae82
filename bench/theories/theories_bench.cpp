// One position of the Moon and of the Sun, and the nutation, at dates that
// advance each iteration so no result can be reused. Where ERFA is
// available, its evaluations of the same series time the same dates as
// yardsticks: eraMoon98 (Meeus chapter 47, and it also computes velocities
// and a frame rotation) and eraNut80 (both angles of the 106-term IAU 1980
// series in one pass). The program ends with the ratios of the medians;
// compare with --benchmark_repetitions=10
// --benchmark_enable_random_interleaving=true.
//
// The goal for the Moon: MoonCoordinates at most 0.3 of eraMoon98, which is
// what Astronomy Engine's GeoMoon costs (measured beside both in one
// process: GeoMoon 0.29 of eraMoon98).
#include <benchmark/benchmark.h>

#include "bench/ratio_report.h"
#include "theories/moon_aux.h"
#include "theories/moon_elp.h"
#include "theories/vsop.h"

#ifdef KELVARON_BENCH_ERFA
#include <erfa.h>
#endif

namespace kelvaron {
namespace {

constexpr TDateTime Start = 45000.0;  // 2023-03-15
constexpr double Step = 0.37;         // days
// Julian date = TDateTime + 2415018.5; ERFA takes it in two parts.
constexpr double JulianOfDateTimeZero = 2415018.5;

void BM_MoonCoordinates(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MoonCoordinates(t));
        t += Step;
    }
}
BENCHMARK(BM_MoonCoordinates);

void BM_SunCoordinates(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SunCoordinates(t));
        t += Step;
    }
}
BENCHMARK(BM_SunCoordinates);

void BM_NutationLongitude(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NutationLongitude(t));
        t += Step;
    }
}
BENCHMARK(BM_NutationLongitude);

void BM_NutationObliquity(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NutationObliquity(t));
        t += Step;
    }
}
BENCHMARK(BM_NutationObliquity);

// Both angles, as a position with right ascension and declination needs them.
void BM_NutationBothAngles(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NutationAngles(t));
        t += Step;
    }
}
BENCHMARK(BM_NutationBothAngles);

#ifdef KELVARON_BENCH_ERFA
void BM_eraMoon98(benchmark::State& state) {
    TDateTime t = Start;
    double pv[2][3];
    for (auto _ : state) {
        eraMoon98(JulianOfDateTimeZero, t, pv);
        benchmark::DoNotOptimize(pv);
        t += Step;
    }
}
BENCHMARK(BM_eraMoon98);

void BM_eraNut80(benchmark::State& state) {
    TDateTime t = Start;
    double dpsi = 0.0;
    double deps = 0.0;
    for (auto _ : state) {
        eraNut80(JulianOfDateTimeZero, t, &dpsi, &deps);
        benchmark::DoNotOptimize(dpsi);
        benchmark::DoNotOptimize(deps);
        t += Step;
    }
}
BENCHMARK(BM_eraNut80);
#endif

}  // namespace
}  // namespace kelvaron

int main(int argc, char** argv) {
    using kelvaron::bench::TRatio;
    const std::vector<TRatio> ratios = {
        // The goal: Astronomy Engine's GeoMoon costs 0.29 of eraMoon98.
        {"MoonCoordinates / eraMoon98", {{"BM_MoonCoordinates", 1.0}}, {{"BM_eraMoon98", 1.0}}, 0.3},
        {"SunCoordinates / eraMoon98", {{"BM_SunCoordinates", 1.0}}, {{"BM_eraMoon98", 1.0}}, 0.0},
        {"nutation, both angles in one pass / eraNut80",
         {{"BM_NutationBothAngles", 1.0}}, {{"BM_eraNut80", 1.0}}, 1.1},
        {"NutationLongitude + NutationObliquity (two passes) / eraNut80",
         {{"BM_NutationLongitude", 1.0}, {"BM_NutationObliquity", 1.0}}, {{"BM_eraNut80", 1.0}}, 0.0},
    };
    return kelvaron::bench::RunAndCompare(argc, argv, ratios);
}
