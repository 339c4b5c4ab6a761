// The perform screen on every refresh: setState with a full rack (16 instruments, one to four effects each,
// 8 macros per slot) and a full paint of the screen at the window's content size, 1022 x 680, with the
// application's look and feel. The refresh after a mute or a knob keeps the selected track; a track change
// rebuilds the chain and both macro pages. The baseline is the same screen painted as the constructor
// leaves it (no state pushed), measured in the same run.

#include "PerformView.h"
#include "ViewBenchParts.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace
{
using olvar::bench::deliverPostedMessages;
using vren::core::Rack;
using vren::core::Slot;
using vren::core::SlotKind;
using vren::core::TargetType;

constexpr int width = 1022;
constexpr int height = 680;

const char* const instruments[] = {"Olvar Keys", "Olvar Bass", "Olvar Pad",   "Olvar Lead",
                                   "Drum Rack",  "Arp Synth",  "Olvar Organ", "Mono Synth"};
const char* const effects[] = {"Tape Echo", "Plate Reverb", "Chorus", "Compressor",
                               "Drive",     "Filter",       "Limiter"};
const char* const macroNames[] = {"Cutoff", "Resonance", "Attack", "Release",
                                  "Drive",  "Glide",     "Detune", "Mix"};

ParameterPage::Descriptors macros(const std::string& prefix)
{
    ParameterPage::Descriptors row;
    for (int i = 0; i < 8; ++i)
    {
        vren::core::ParameterDescriptor d;
        d.id = "p" + std::to_string(i);
        d.displayName = prefix + " " + macroNames[i];
        d.shortName = macroNames[i];
        row.push_back(std::move(d));
    }
    return row;
}

ParameterPage::Values valuesOf(const Slot& slot)
{
    return {slot.parameters.begin(), slot.parameters.end()};
}

Slot slot(SlotKind kind, const std::string& name, TargetType type)
{
    Slot s;
    s.kind = kind;
    s.name = name;
    s.targetType = type;
    s.path = "/usr/lib/vst3/" + name + ".vst3";
    for (int p = 0; p < 8; ++p)
        s.parameters["p" + std::to_string(p)] =
            static_cast<float>((p * 37 + static_cast<int>(name.size())) % 100) / 100.0f;
    return s;
}

Rack fullRack()
{
    Rack rack;
    for (int t = 0; t < Rack::trackCount; ++t)
    {
        auto& track = rack.tracks[static_cast<std::size_t>(t)];
        track.voice = slot(SlotKind::Voice, instruments[t % 8], TargetType::VstInstrument);
        track.voice->presetName = "Preset " + std::to_string(t + 1);
        for (int j = 0; j <= t % 4; ++j)
            track.fx.push_back(slot(SlotKind::Fx, effects[(t + j) % 7], TargetType::VstFx));
        track.selected = {SlotKind::Fx, t % 4};
        track.muted = t == 5;
    }
    rack.tracks[9].soloed = true;
    return rack;
}

/** What the main component's refresh pushes for the selected track. */
void push(PerformView& view, const Rack& rack, int selected)
{
    const auto& track = rack.tracks[static_cast<std::size_t>(selected)];
    const auto& fx = track.fx[static_cast<std::size_t>(track.selected.index)];
    const juce::String title = juce::String(fx.name) + "     " +
                               juce::String(juce::CharPointer_UTF8("\xc2\xb7")) + "     track " +
                               juce::String(selected + 1).paddedLeft('0', 2);
    PerformView::State state;
    state.selectedTrack = selected;
    state.setName = "Friday late set";
    state.title = title;
    state.fxSelected = state.hasPlugin = state.hasFx = true;
    state.voiceRow = macros(track.voice->name);
    state.voiceValues = valuesOf(*track.voice);
    state.fxRow = macros(fx.name);
    state.fxValues = valuesOf(fx);
    state.fxName = fx.name;
    view.setState(rack, state);
}

struct Screen
{
    PerformView view;
    juce::Image image{juce::Image::ARGB, width, height, true};

    Screen() { view.setSize(width, height); }

    void paint()
    {
        juce::Graphics g(image);
        view.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(500, 400));
    }
};

void BM_PaintEmptyView(benchmark::State& state)
{
    Screen screen;
    for (auto _ : state)
        screen.paint();
}

void BM_PaintFullView(benchmark::State& state)
{
    const auto rack = fullRack();
    Screen screen;
    push(screen.view, rack, 3);
    deliverPostedMessages();
    for (auto _ : state)
        screen.paint();
}

// A refresh that keeps the selected track (mute, solo, bypass, a snapshot): setState alone.
void BM_SetStateSameTrack(benchmark::State& state)
{
    const auto rack = fullRack();
    Screen screen;
    push(screen.view, rack, 3);
    for (auto _ : state)
    {
        push(screen.view, rack, 3);
        deliverPostedMessages();
    }
}

// The same refresh with the full paint that follows it.
void BM_RefreshSameTrack(benchmark::State& state)
{
    const auto rack = fullRack();
    Screen screen;
    push(screen.view, rack, 3);
    for (auto _ : state)
    {
        push(screen.view, rack, 3);
        deliverPostedMessages();
        screen.paint();
    }
}

// A track change on every refresh: a new chain, new macro pages, new fonts measured.
void BM_RefreshSwitchingTracks(benchmark::State& state)
{
    const auto rack = fullRack();
    Screen screen;
    int selected = 0;
    for (auto _ : state)
    {
        push(screen.view, rack, selected);
        deliverPostedMessages();
        screen.paint();
        selected = (selected + 5) % Rack::trackCount;
    }
}

BENCHMARK(BM_PaintEmptyView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintFullView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetStateSameTrack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshSameTrack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshSwitchingTracks)->Unit(benchmark::kMicrosecond);
} // namespace
