// The master processor rendering a full rack — 16 tracks, each the fixture instrument and three fixture
// effects, all playing — against (a) the floor: the same instances processed directly in the same order
// with no host around them, and (b) a juce::AudioProcessorGraph with the same plugins and connections
// (the graph owns its nodes, so it gets its own instances of the same plugins). Block sizes 512 and 64.
// Sixteen instruments each in a process of its own against the same in this process, at 64 and 256.
// Also the message-thread cost of a structural change: rebuildGraph + publish with every instance
// already prepared; and the cost of a panic: a 64-sample block that carries the panic set to 16 playing
// instruments, each holding eight notes, against the same block without the panic.

#include "BenchRatio.h"
#include "GraphBuilder.h"
#include "JuceAudioEngine.h"
#include "StereoInstantiation.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int tracks = 16;
constexpr int effectsPerTrack = 3;

std::unique_ptr<juce::AudioPluginInstance> instantiate(juce::AudioPluginFormatManager& formats,
                                                       const char* bundle, int block)
{
    auto result = olvar::rack::host::instantiateStereoVst3(formats, juce::File(bundle), rate, block);
    if (result.instance == nullptr)
        std::abort();
    return std::move(result.instance);
}

juce::MidiBuffer notesOnEveryChannel()
{
    juce::MidiBuffer midi;
    for (int channel = 1; channel <= tracks; ++channel)
        midi.addEvent(juce::MidiMessage::noteOn(channel, 48 + channel, 1.0f), 0);
    return midi;
}

// A rack of sixteen tracks, each the test synth and Effects gain effects, every plugin in this process or
// each in a process of its own, every track playing a note.
template <int Block, int Effects = effectsPerTrack, bool Isolated = false>
struct Rack
{
    JucePluginHost host;
    vren::core::Rack rack;
    JuceAudioEngine engine;

    Rack()
    {
        engine.startWithoutDevice(rate, Block);
        host.setPlayConfiguration(rate, Block);
        host.setIsolationProgram(OLVAR_PLUGIN_HOST);
        for (int t = 0; t < tracks; ++t)
        {
            rack.track(t).voice.emplace().targetType = vren::core::TargetType::VstInstrument;
            load(t, {vren::core::SlotKind::Voice, 0}, OLVAR_FIXTURE_OLVARTESTSYNTH);
            for (int j = 0; j < Effects; ++j)
            {
                rack.track(t).fx.emplace_back().kind = vren::core::SlotKind::Fx;
                load(t, {vren::core::SlotKind::Fx, j}, OLVAR_FIXTURE_OLVARGAINFX);
            }
        }
        engine.rebuildGraph(host, rack);
        for (int channel = 1; channel <= tracks; ++channel)
            engine.master()->sequencerInput().push(
                juce::MidiMessage::noteOn(channel, 48 + channel, 1.0f)
                    .withTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001));
    }

    void load(int track, vren::core::SlotSelection slot, const char* bundle)
    {
        std::string name;
        std::vector<vren::core::ParameterDescriptor> d;
        if (!host.loadSlotVst3(track, slot, juce::File(bundle), name, d, Isolated))
            std::abort();
    }
};

template <int Block>
Rack<Block>& rackOf()
{
    static Rack<Block> rack;
    return rack;
}

template <int Block>
void BM_Master(benchmark::State& state)
{
    auto& r = rackOf<Block>();
    juce::AudioBuffer<float> device(2, Block);
    for (auto _ : state)
    {
        r.engine.master()->renderBuffer(device);
        benchmark::DoNotOptimize(device.getReadPointer(0));
    }
}

template <int Block>
void BM_Floor(benchmark::State& state)
{
    auto& r = rackOf<Block>();
    const auto* config = r.engine.currentGraph();
    juce::AudioBuffer<float> track(2, Block), out(2, Block);
    juce::MidiBuffer empty;
    auto notes = notesOnEveryChannel();
    for (auto _ : state)
    {
        out.clear();
        for (int t = 0; t < tracks; ++t)
        {
            track.clear();
            const auto& chain = config->tracks[static_cast<std::size_t>(t)].chain;
            for (std::size_t p = 0; p < chain.size(); ++p)
                chain[p]->processBlock(track, p == 0 ? notes : empty);
            out.addFrom(0, 0, track, 0, 0, Block);
            out.addFrom(1, 0, track, 1, 0, Block);
        }
        notes.clear();
        benchmark::DoNotOptimize(out.getReadPointer(0));
    }
}

template <int Block>
void BM_ProcessorGraph(benchmark::State& state)
{
    using Graph = juce::AudioProcessorGraph;
    static juce::AudioPluginFormatManager formats;
    static std::unique_ptr<Graph> graph;
    if (graph == nullptr)
    {
        formats.addDefaultFormats();
        graph = std::make_unique<Graph>();
        graph->setPlayConfigDetails(0, 2, rate, Block);
        auto midiIn = graph->addNode(
            std::make_unique<Graph::AudioGraphIOProcessor>(Graph::AudioGraphIOProcessor::midiInputNode));
        auto audioOut = graph->addNode(
            std::make_unique<Graph::AudioGraphIOProcessor>(Graph::AudioGraphIOProcessor::audioOutputNode));
        for (int t = 0; t < tracks; ++t)
        {
            auto previous = graph->addNode(instantiate(formats, OLVAR_FIXTURE_OLVARTESTSYNTH, Block));
            graph->addConnection(
                {{midiIn->nodeID, Graph::midiChannelIndex}, {previous->nodeID, Graph::midiChannelIndex}});
            for (int j = 0; j < effectsPerTrack; ++j)
            {
                auto effect = graph->addNode(instantiate(formats, OLVAR_FIXTURE_OLVARGAINFX, Block));
                for (int ch = 0; ch < 2; ++ch)
                    graph->addConnection({{previous->nodeID, ch}, {effect->nodeID, ch}});
                previous = effect;
            }
            for (int ch = 0; ch < 2; ++ch)
                graph->addConnection({{previous->nodeID, ch}, {audioOut->nodeID, ch}});
        }
        graph->prepareToPlay(rate, Block);
    }
    juce::AudioBuffer<float> out(2, Block);
    auto notes = notesOnEveryChannel();
    for (auto _ : state)
    {
        out.clear();
        graph->processBlock(out, notes);
        notes.clear();
        benchmark::DoNotOptimize(out.getReadPointer(0));
    }
}

void BM_RebuildGraph(benchmark::State& state)
{
    auto& r = rackOf<512>();
    for (auto _ : state)
    {
        r.engine.rebuildGraph(r.host, r.rack); // no device plays: the outgoing graph is freed at once
    }
}

// Two blocks per iteration: one where every track's instrument is handed eight new notes, then one with
// or without a panic. The difference between the two benchmarks is what the panic costs.
void holdEightNotesEverywhere(Rack<64>& r, juce::AudioBuffer<float>& device, int round)
{
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    for (int channel = 1; channel <= tracks; ++channel)
        for (int k = 0; k < 8; ++k)
            r.engine.master()->sequencerInput().push(
                juce::MidiMessage::noteOn(channel, 40 + (round + 5 * k) % 80, 1.0f).withTimeStamp(now));
    r.engine.master()->renderBuffer(device);
}

template <bool Panic>
void BM_HeldNotesThen(benchmark::State& state)
{
    auto& r = rackOf<64>();
    juce::AudioBuffer<float> device(2, 64);
    int round = 0;
    for (auto _ : state)
    {
        holdEightNotesEverywhere(r, device, ++round);
        if (Panic)
            r.engine.master()->requestPanic();
        r.engine.master()->renderBuffer(device);
        benchmark::DoNotOptimize(device.getReadPointer(0));
    }
}

// Sixteen tracks of one instrument each, its plugin in this process or each in a process of its own
// (vren-plugin-host): what the round trips to sixteen processes add to a block.
std::map<std::pair<int, bool>, double>& voiceMicros()
{
    static std::map<std::pair<int, bool>, double> measured;
    return measured;
}

template <int Block, bool Isolated>
void BM_Voices(benchmark::State& state)
{
    static Rack<Block, 0, Isolated> r;
    juce::AudioBuffer<float> device(2, Block);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        r.engine.master()->renderBuffer(device);
        benchmark::DoNotOptimize(device.getReadPointer(0));
    }
    // Wall time: the processes' work is not this thread's CPU time.
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    voiceMicros()[{Block, Isolated}] = micros;
    state.counters["us_per_block"] = micros;
}

void printVoiceRatios()
{
    for (const int block : {64, 256})
    {
        const auto own = voiceMicros().find({block, true});
        const auto here = voiceMicros().find({block, false});
        if (own == voiceMicros().end() || here == voiceMicros().end() || here->second <= 0.0)
            continue;
        std::printf("ratio BM_Voices<%d, true> / BM_Voices<%d, false> (wall time): %.2f; each isolated voice "
                    "adds %.1f us to a %d-sample block\n",
                    block, block, own->second / here->second, (own->second - here->second) / tracks, block);
    }
}

BENCHMARK_TEMPLATE(BM_Voices, 64, false)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Voices, 64, true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Voices, 256, false)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Voices, 256, true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Master, 512);
BENCHMARK_TEMPLATE(BM_Floor, 512);
BENCHMARK_TEMPLATE(BM_ProcessorGraph, 512);
BENCHMARK_TEMPLATE(BM_Master, 64);
BENCHMARK_TEMPLATE(BM_Floor, 64);
BENCHMARK_TEMPLATE(BM_ProcessorGraph, 64);
BENCHMARK(BM_RebuildGraph);
BENCHMARK_TEMPLATE(BM_HeldNotesThen, false);
BENCHMARK_TEMPLATE(BM_HeldNotesThen, true);

struct QuietLogger : juce::Logger
{
    void logMessage(const juce::String&) override {}
};
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger(&quiet);
    const int result = olvar::bench::runWithRatios(argc, argv,
                                                   {{"BM_Master<512>", "BM_Floor<512>"},
                                                    {"BM_Master<512>", "BM_ProcessorGraph<512>"},
                                                    {"BM_Master<64>", "BM_Floor<64>"},
                                                    {"BM_Master<64>", "BM_ProcessorGraph<64>"},
                                                    {"BM_HeldNotesThen<true>", "BM_HeldNotesThen<false>"}},
                                                   {{"BM_HeldNotesThen<true>", "BM_HeldNotesThen<false>"}});
    printVoiceRatios();
    juce::Logger::setCurrentLogger(nullptr);
    std::fflush(stdout);
    std::_Exit(result); // plugin instances live in statics; skip their teardown after the run
}
