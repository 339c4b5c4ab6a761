// One 64-sample stereo block through a plugin host process and back, once per device period (the host forked
// off, spinning and then sleeping between blocks as it would), against the floor: the same processing done in
// place.

#include "BenchRatio.h"
#include "BlockChannel.h"

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace olvar::rack::isolation;
using namespace std::chrono_literals;

namespace
{
void doubleBlock(float* const* channels, int n)
{
    for (int c = 0; c < maxChannels; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] *= 0.5f;
}

void BM_BlockInProcess(benchmark::State& state)
{
    static float left[maxBlockSamples], right[maxBlockSamples];
    float* channels[] = {left, right};
    for (auto _ : state)
    {
        doubleBlock(channels, 64);
        benchmark::DoNotOptimize(left[0]);
    }
}

void BM_BlockThroughHostProcess(benchmark::State& state)
{
    SharedBlock block;
    if (!block.valid())
    {
        state.SkipWithError("no shared memory");
        return;
    }
    const pid_t host = ::fork();
    if (host == 0)
    {
        HostEnd end(block.get());
        while (end.waitForBlock(2000ms))
        {
            float* channels[] = {end.channel(0), end.channel(1)};
            doubleBlock(channels, end.numSamples());
            end.completeBlock();
        }
        ::_exit(0);
    }
    AppEnd app(block.get());
    int late = 0;
    for (auto _ : state)
    {
        if (app.process(64, 1ms) != AppEnd::Result::done)
            ++late;
        // One block per device period (64 samples at 48 kHz), as a device calls: the host sleeps between.
        state.PauseTiming();
        std::this_thread::sleep_for(1333us);
        state.ResumeTiming();
    }
    state.counters["late"] = late;
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
}

BENCHMARK(BM_BlockInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockThroughHostProcess)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
} // namespace

int main(int argc, char** argv)
{
    return olvar::bench::runWithRatios(argc, argv, {{"BM_BlockThroughHostProcess", "BM_BlockInProcess"}});
}
