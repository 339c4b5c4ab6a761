#pragma once

// Runs the registered benchmarks and then prints, for each (subject, baseline) pair, how many times
// slower the subject is than the baseline measured in the same process. Ratios stay meaningful from
// one machine to another where absolute times do not.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace olvar::bench
{

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions the median stands for the benchmark; otherwise its one run does.
        for (const auto& run : runs)
        {
            if (run.error_occurred)
                continue;
            const bool single =
                run.run_type == Run::RT_Iteration && run.iterations > 0 && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median)
            {
                cpuNanos[run.run_name.function_name] = run.GetAdjustedCPUTime();
                realNanos[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> cpuNanos;
    std::map<std::string, double> realNanos;
};

/** What a ratio compares: the process's CPU time, or the wall-clock time for work done in other processes. */
enum class Clock
{
    Cpu,
    Real
};

/** Also prints, for each pair of differences, how much longer the subject takes than its baseline per
    iteration: for costs that matter in absolute terms, such as what one event adds to an audio block. */
inline int runWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs,
                         const std::vector<std::pair<std::string, std::string>>& differences = {},
                         Clock clock = Clock::Cpu)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    const auto& nanos = clock == Clock::Cpu ? reporter.cpuNanos : reporter.realNanos;
    for (const auto& [subject, baseline] : pairs)
    {
        const auto s = nanos.find(subject);
        const auto b = nanos.find(baseline);
        if (s == nanos.end() || b == nanos.end() || b->second <= 0.0)
        {
            std::printf("ratio %s / %s: not measured\n", subject.c_str(), baseline.c_str());
            continue;
        }
        std::printf("ratio %s / %s = %.2f\n", subject.c_str(), baseline.c_str(), s->second / b->second);
    }
    for (const auto& [subject, baseline] : differences)
    {
        const auto s = nanos.find(subject);
        const auto b = nanos.find(baseline);
        if (s == nanos.end() || b == nanos.end())
        {
            std::printf("difference %s - %s: not measured\n", subject.c_str(), baseline.c_str());
            continue;
        }
        std::printf("difference %s - %s = %.1f us\n", subject.c_str(), baseline.c_str(),
                    (s->second - b->second) / 1000.0);
    }
    return 0;
}

} // namespace olvar::bench
