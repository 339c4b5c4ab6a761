// The knob grid at the sizes it meets: a perform macro strip of 8 knobs and the Edit screen of a plugin
// with 2,000 parameters. Showing a list (setParameters, layout and a full paint into an image), rebuilding
// the page for another list of the same size, re-applying the list it already shows (what every refresh
// does), and pushing 2,000 values (the live-value poll). The slider's value changes post messages that
// the application's message loop delivers; the loop is turned inside the timed region because that work
// is part of the operation's cost.

#include "AppLookAndFeel.h"
#include "BenchRatio.h"
#include "ModeRail.h"
#include "MorphBar.h"
#include "ParameterPage.h"
#include "StatusBar.h"
#include "ViewBenchParts.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace
{
using olvar::bench::deliverPostedMessages;
constexpr int pageWidth = 986; // the Edit screen's page in a 1022 x 680 window
constexpr int pageHeight = 594;

ParameterPage::Descriptors parameters(int count, const std::string& idPrefix)
{
    ParameterPage::Descriptors params;
    params.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        vren::core::ParameterDescriptor d;
        d.id = idPrefix + std::to_string(i);
        d.displayName = "Operator " + std::to_string(i / 24 + 1) + " Level " + std::to_string(i % 24);
        d.shortName = i % 4 == 0 ? "" : "Lvl " + std::to_string(i);
        d.defaultValue = 0.5f;
        params.push_back(std::move(d));
    }
    return params;
}

ParameterPage::Values values(const ParameterPage::Descriptors& params, int seed)
{
    ParameterPage::Values result;
    for (std::size_t i = 0; i < params.size(); ++i)
        result[params[i].id] = static_cast<float>((static_cast<int>(i) * 37 + seed) % 100) / 100.0f;
    return result;
}

template <int Count>
void BM_Show(benchmark::State& state)
{
    const auto params = parameters(Count, "p");
    const auto shown = values(params, 0);
    juce::Image image(juce::Image::ARGB, pageWidth, pageHeight, true);
    for (auto _ : state)
    {
        ParameterPage page;
        page.setSize(pageWidth, pageHeight);
        page.setParameters({}, params, shown);
        juce::Graphics g(image);
        page.paintEntireComponent(g, false);
        deliverPostedMessages();
    }
}

void BM_Rebuild2000(benchmark::State& state)
{
    const ParameterPage::Descriptors lists[] = {parameters(2000, "p"), parameters(2000, "q")};
    const ParameterPage::Values shown[] = {values(lists[0], 0), values(lists[1], 0)};
    ParameterPage page;
    page.setSize(pageWidth, pageHeight);
    page.setParameters({}, lists[1], shown[1]);
    std::size_t next = 0;
    for (auto _ : state)
    {
        page.setParameters({}, lists[next], shown[next]);
        deliverPostedMessages();
        next = 1 - next;
    }
}

// The same list with the same values, as after a mute or a track selection.
void BM_Reapply2000(benchmark::State& state)
{
    const auto params = parameters(2000, "p");
    const auto shown = values(params, 0);
    ParameterPage page;
    page.setSize(pageWidth, pageHeight);
    page.setParameters({}, params, shown);
    deliverPostedMessages();
    for (auto _ : state)
    {
        page.setParameters({}, params, shown);
        deliverPostedMessages();
    }
}

// The same list with every value changed, as after a snapshot recall.
void BM_ReapplyChanged2000(benchmark::State& state)
{
    const auto params = parameters(2000, "p");
    const ParameterPage::Values shown[] = {values(params, 0), values(params, 50)};
    ParameterPage page;
    page.setSize(pageWidth, pageHeight);
    page.setParameters({}, params, shown[1]);
    std::size_t next = 0;
    for (auto _ : state)
    {
        page.setParameters({}, params, shown[next]);
        deliverPostedMessages();
        next = 1 - next;
    }
}

// The live-value poll: pushing the values the knobs already show (the usual case), or a different value
// for every knob.
template <bool Changing>
void BM_SetValues2000(benchmark::State& state)
{
    const auto params = parameters(2000, "p");
    const ParameterPage::Values pushed[] = {values(params, 0), values(params, 50)};
    ParameterPage page;
    page.setSize(pageWidth, pageHeight);
    page.setParameters({}, params, pushed[0]);
    deliverPostedMessages();
    std::size_t next = 0;
    for (auto _ : state)
    {
        page.setValues(pushed[next]);
        deliverPostedMessages();
        if (Changing)
            next = 1 - next;
    }
}

// The perform screen's strips, painted whole into an image of their size, against clearing that image.
struct Strips
{
    olvar::rack::ui::RackDefaultRailModel model;
    ModeRail rail;
    MorphBar morph;
    StatusBar status;

    Strips()
    {
        rail.entries = model.entries();
        rail.activeId = "perform";
        rail.setSize(78, 680);
        morph.hasA = morph.hasB = true;
        morph.position = 0.3f;
        morph.setSize(480, 44);
        status.title = "Friday late set";
        status.setSize(944, 40);
    }
};

Strips& strips()
{
    static Strips s;
    return s;
}

template <int Which, bool Clear>
void BM_Strip(benchmark::State& state)
{
    auto& s = strips();
    juce::Component* components[]{&s.rail, &s.morph, &s.status};
    auto& component = *components[Which];
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff17181c));
        if (!Clear)
            component.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(1, 1));
    }
}

BENCHMARK_TEMPLATE(BM_Strip, 0, false)->Name("BM_PaintRail")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Strip, 0, true)->Name("BM_ClearRail")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Strip, 1, false)->Name("BM_PaintMorphBar")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Strip, 1, true)->Name("BM_ClearMorphBar")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Strip, 2, false)->Name("BM_PaintStatusBar")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Strip, 2, true)->Name("BM_ClearStatusBar")->Unit(benchmark::kMicrosecond);

BENCHMARK_TEMPLATE(BM_Show, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Show, 2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rebuild2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reapply2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReapplyChanged2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SetValues2000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SetValues2000, true)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    const int result = olvar::bench::runWithRatios(argc, argv,
                                                   {{"BM_Reapply2000", "BM_Rebuild2000"},
                                                    {"BM_Rebuild2000", "BM_Reapply2000"}, // the same, legible
                                                    {"BM_ReapplyChanged2000", "BM_Rebuild2000"},
                                                    {"BM_Show<2000>", "BM_Show<8>"},
                                                    {"BM_PaintRail", "BM_ClearRail"},
                                                    {"BM_PaintMorphBar", "BM_ClearMorphBar"},
                                                    {"BM_PaintStatusBar", "BM_ClearStatusBar"},
                                                    {"BM_RefreshSameTrack", "BM_PaintEmptyView"},
                                                    {"BM_RefreshSwitchingTracks", "BM_PaintEmptyView"},
                                                    {"BM_PaintFullView", "BM_PaintEmptyView"},
                                                    {"BM_SetStateSameTrack", "BM_PaintEmptyView"},
                                                    {"BM_OpenLibrary50k", "BM_ReadIndex50k"}});
    olvar::bench::releaseBrowserViews();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    return result;
}
