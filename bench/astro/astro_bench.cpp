// Cost of one panel refresh and of the pieces it is built from: the phase
// searches, the blue-moon test, the Moon's age and the apparent positions,
// beside the bare theories they rest on. Each iteration moves the instant,
// so no two evaluations share an input. The program ends with the ratios of
// the medians; compare with --benchmark_repetitions=10
// --benchmark_enable_random_interleaving=true.
//
// Where ERFA is available, its eraMoon98 (the Moon after the same truncation
// of ELP-2000/82, with velocity and the turn into the GCRS) at the same
// dates is the yardstick of the goals: MoonCoordinates at most 0.3 of it
// and MoonAgeDays 0.7, where Astronomy Engine's GeoMoon (0.29) and
// MoonPhase (0.68) stand (measured beside both in one process), and
// ComputePanelValuesForUtc 3, a tenth of what the panel's facts cost from
// Astronomy Engine.
//
// A general-purpose ephemeris library also gives a second panel yardstick: the panel shows the Sun and the Moon for its moment and
// the instants of five phases, the lunation's full moon for the blue-moon
// test and the lunation's number. Such a library finds an instant by
// searching on the positions, so each instant costs at least one evaluation
// of both bodies with nutation; the yardstick counts one per instant and
// rounds down to eight: eight times eraEpv00 (the Earth, hence the Sun) +
// eraMoon98 + eraNut80 + eraObl80, at eight instants 3.7 days apart. It
// leaves out the searches' further evaluations, the frame rotations and
// every text, so it flatters the library. eraEpv00 is far more precise than
// the truncated VSOP87 here, and costs most of the yardstick; a second,
// lighter yardstick takes the Sun from the Earth-Moon barycentre of
// eraPlan94 instead, as precise as this program's Sun.
#include <benchmark/benchmark.h>

#include "astro/panel.h"
#include "astro/phases.h"
#include "astro/sun_moon.h"
#include "bench/ratio_report.h"
#include "theories/moon_elp.h"
#include "theories/vsop.h"

#ifdef KELVARON_BENCH_ERFA
#include <erfa.h>
#endif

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

// The same for a universal time, as the command line asks for it.
void BM_PanelValuesForUtc(benchmark::State& state) {
    const TFormatSettings settings;
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputePanelValuesForUtc(t, -60, settings));
        t += Step;
    }
}
BENCHMARK(BM_PanelValuesForUtc)->Unit(benchmark::kMicrosecond);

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

// The apparent place with nutation, right ascension and declination.
void BM_MoonPosition(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MoonPosition(t));
        t += Step;
    }
}
BENCHMARK(BM_MoonPosition)->Unit(benchmark::kMicrosecond);

void BM_SunPosition(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SunPosition(t));
        t += Step;
    }
}
BENCHMARK(BM_SunPosition)->Unit(benchmark::kMicrosecond);

// The bare theories at the same dates, for the ratios.
void BM_MoonCoordinates(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MoonCoordinates(t));
        t += Step;
    }
}
BENCHMARK(BM_MoonCoordinates)->Unit(benchmark::kMicrosecond);

void BM_SunCoordinates(benchmark::State& state) {
    TDateTime t = Start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SunCoordinates(t));
        t += Step;
    }
}
BENCHMARK(BM_SunCoordinates)->Unit(benchmark::kMicrosecond);

#ifdef KELVARON_BENCH_ERFA
// Julian date = TDateTime + 2415018.5; ERFA takes it in two parts.
constexpr double JulianOfDateTimeZero = 2415018.5;

// The yardstick of the ratios below: ERFA's Moon after the same truncation
// of ELP-2000/82 (Meeus, chapter 47), which also gives the velocity and
// turns both into the GCRS, at the same dates.
void BM_eraMoon98(benchmark::State& state) {
    TDateTime t = Start;
    double pv[2][3];
    for (auto _ : state) {
        eraMoon98(JulianOfDateTimeZero, t, pv);
        benchmark::DoNotOptimize(pv);
        t += Step;
    }
}
BENCHMARK(BM_eraMoon98)->Unit(benchmark::kMicrosecond);

void BM_ErfaPanelYardstick(benchmark::State& state) {
    TDateTime t = Start;
    double earthHeliocentric[2][3];
    double earthBarycentric[2][3];
    double moon[2][3];
    double dpsi = 0.0;
    double deps = 0.0;
    for (auto _ : state) {
        for (int instant = 0; instant < 8; ++instant) {
            const double d = t + 3.7 * instant;
            benchmark::DoNotOptimize(
                eraEpv00(JulianOfDateTimeZero, d, earthHeliocentric, earthBarycentric));
            eraMoon98(JulianOfDateTimeZero, d, moon);
            eraNut80(JulianOfDateTimeZero, d, &dpsi, &deps);
            benchmark::DoNotOptimize(eraObl80(JulianOfDateTimeZero, d));
            benchmark::DoNotOptimize(earthHeliocentric);
            benchmark::DoNotOptimize(moon);
            benchmark::DoNotOptimize(dpsi);
            benchmark::DoNotOptimize(deps);
        }
        t += Step;
    }
}
BENCHMARK(BM_ErfaPanelYardstick)->Unit(benchmark::kMicrosecond);

void BM_ErfaPanelYardstickPlan94(benchmark::State& state) {
    TDateTime t = Start;
    double barycentre[2][3];
    double moon[2][3];
    double dpsi = 0.0;
    double deps = 0.0;
    for (auto _ : state) {
        for (int instant = 0; instant < 8; ++instant) {
            const double d = t + 3.7 * instant;
            benchmark::DoNotOptimize(eraPlan94(JulianOfDateTimeZero, d, 3, barycentre));
            eraMoon98(JulianOfDateTimeZero, d, moon);
            eraNut80(JulianOfDateTimeZero, d, &dpsi, &deps);
            benchmark::DoNotOptimize(eraObl80(JulianOfDateTimeZero, d));
            benchmark::DoNotOptimize(barycentre);
            benchmark::DoNotOptimize(moon);
            benchmark::DoNotOptimize(dpsi);
            benchmark::DoNotOptimize(deps);
        }
        t += Step;
    }
}
BENCHMARK(BM_ErfaPanelYardstickPlan94)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace kelvaron

int main(int argc, char** argv) {
    using kelvaron::bench::TRatio;
    const std::vector<TRatio> ratios = {
        // The goals against ERFA's eraMoon98 in this process: Astronomy
        // Engine's GeoMoon costs 0.29 and its MoonPhase 0.68 of it.
        {"MoonCoordinates / eraMoon98", {{"BM_MoonCoordinates", 1.0}}, {{"BM_eraMoon98", 1.0}}, 0.3},
        {"MoonAgeDays / eraMoon98", {{"BM_MoonAgeDays", 1.0}}, {{"BM_eraMoon98", 1.0}}, 0.7},
        {"ComputePanelValuesForUtc / eraMoon98",
         {{"BM_PanelValuesForUtc", 1.0}}, {{"BM_eraMoon98", 1.0}}, 3.0},
        // Where the time goes.
        {"MoonPosition (nutation, RA/Dec) / MoonCoordinates",
         {{"BM_MoonPosition", 1.0}}, {{"BM_MoonCoordinates", 1.0}}, 0.0},
        {"MoonAgeDays / (MoonCoordinates + SunCoordinates)",
         {{"BM_MoonAgeDays", 1.0}}, {{"BM_MoonCoordinates", 1.0}, {"BM_SunCoordinates", 1.0}}, 0.0},
        {"ComputePanelValuesForUtc / ERFA yardstick (8 Sun+Moon+nutation)",
         {{"BM_PanelValuesForUtc", 1.0}}, {{"BM_ErfaPanelYardstick", 1.0}}, 0.33},
        {"ComputePanelValuesForUtc / the same with eraPlan94 for the Sun",
         {{"BM_PanelValuesForUtc", 1.0}}, {{"BM_ErfaPanelYardstickPlan94", 1.0}}, 0.0},
    };
    return kelvaron::bench::RunAndCompare(argc, argv, ratios);
}
