// A main for benchmark programs that compare figures: the registered
// benchmarks run as usual (console output, all the usual flags), then the
// ratios of their medians are printed. With --benchmark_repetitions the
// median aggregate of each benchmark is used; without repetitions, the
// median of the runs reported for it. Ratios whose benchmarks did not run
// (filtered out, or not built) are skipped. A target is judged on the ratio
// of CPU times: the process's own time, which a busy machine (other
// programs compiling beside the benchmark) disturbs far less than the wall
// time between them; on a quiet machine the two agree.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kelvaron::bench {

// The summed medians of Numerator over the summed medians of Denominator,
// each benchmark's median weighted by its factor; Target 0 means no target.
struct TRatio {
    std::string Label;
    std::vector<std::pair<std::string, double>> Numerator;
    std::vector<std::pair<std::string, double>> Denominator;
    double Target = 0.0;
};

class TMedianReporter : public benchmark::ConsoleReporter {
public:
    TMedianReporter() : benchmark::ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            const TTimes seconds{run.GetAdjustedRealTime() / unit,
                                 run.GetAdjustedCPUTime() / unit};
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = seconds;
            } else {
                singles_[name].push_back(seconds);
            }
        }
    }

    // Prints one line per ratio whose benchmarks all ran.
    void PrintRatios(const std::vector<TRatio>& ratios) const {
        std::printf("\nRatios of medians (wall time, CPU time in brackets; targets on CPU time):\n");
        for (const TRatio& r : ratios) {
            TTimes num{}, den{};
            if (!Sum(r.Numerator, num) || !Sum(r.Denominator, den)) continue;
            const double wall = num.Wall / den.Wall;
            const double cpu = num.Cpu / den.Cpu;
            std::printf("  %-62s %6.3f (%6.3f)", r.Label.c_str(), wall, cpu);
            if (r.Target > 0.0)
                std::printf("  target <= %.2f: %s", r.Target, cpu <= r.Target ? "met" : "NOT met");
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    struct TTimes {
        double Wall = 0.0;
        double Cpu = 0.0;
    };

    bool Median(const std::string& name, TTimes& t) const {
        if (const auto m = medians_.find(name); m != medians_.end()) {
            t = m->second;
            return true;
        }
        const auto s = singles_.find(name);
        if (s == singles_.end() || s->second.empty()) return false;
        std::vector<double> wall, cpu;
        for (const TTimes& x : s->second) {
            wall.push_back(x.Wall);
            cpu.push_back(x.Cpu);
        }
        t = TTimes{MedianOf(wall), MedianOf(cpu)};
        return true;
    }

    static double MedianOf(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    }

    bool Sum(const std::vector<std::pair<std::string, double>>& terms, TTimes& sum) const {
        for (const auto& [name, factor] : terms) {
            TTimes t;
            if (!Median(name, t)) return false;
            sum.Wall += factor * t.Wall;
            sum.Cpu += factor * t.Cpu;
        }
        return !terms.empty();
    }

    std::map<std::string, TTimes> medians_;
    std::map<std::string, std::vector<TTimes>> singles_;
};

// Runs the benchmarks selected on the command line, then prints the ratios.
inline int RunAndCompare(int argc, char** argv, const std::vector<TRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(ratios);
    benchmark::Shutdown();
    return 0;
}

}  // namespace kelvaron::bench
