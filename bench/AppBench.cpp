// The main component on a real app model (HOME in a temporary folder, the engine without a device):
// - refresh, which runs after every user action, with 16 tracks each holding the fixture synth and three
//   fixture effects, against the same refresh of an empty rack;
// - a hardware macro knob (a relative step on the voice's first macro) from the action to the plugin's
//   parameter set and both pages updated, against applying the same parameter change to the controller
//   alone (the floor: the model write and the plugin's parameter);
// - the recovery copy of unsaved work (every plugin's state and the set document, written atomically) of
//   that rack, the longest the message thread is held by keeping unsaved work safe, against its refresh;
// - start-up to a painted perform screen with a 50,000-card library (the browsers read the index while the
//   component is built), against reading that index alone.

#include "AppLookAndFeel.h"
#include "AppModel.h"
#include "AppPaths.h"
#include "BenchRatio.h"
#include "BrowserIndex.h"
#include "MainComponent.h"
#include "PresetLibrary.h"
#include "ViewBenchParts.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
using olvar::bench::deliverPostedMessages;
using vren::core::SlotKind;

constexpr int libraryCards = 50000;

struct App
{
    AppModel model;
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent>(model, nullptr, nullptr, nullptr);

    void fill()
    {
        auto& rack = model.project().project.rack;
        for (int t = 0; t < vren::core::Rack::trackCount; ++t)
        {
            main->loadSlotFromFile(t, {SlotKind::Voice, 0}, juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH));
            for (int j = 0; j < 3; ++j)
            {
                rack.track(t).fx.emplace_back().kind = SlotKind::Fx;
                main->loadSlotFromFile(t, {SlotKind::Fx, j}, juce::File(OLVAR_FIXTURE_OLVARGAINFX));
            }
        }
        rack.selectedTrack = 3;
        rack.track(3).selected = {SlotKind::Fx, 1};
        main->setMode(vren::ui::Mode::Perform);
        deliverPostedMessages();
    }
};

// Shared by the benchmarks that need the full rack; it goes before JUCE shuts down.
std::unique_ptr<App> sharedApp;

App& fullApp()
{
    if (sharedApp == nullptr)
    {
        sharedApp = std::make_unique<App>();
        sharedApp->fill();
    }
    return *sharedApp;
}

void BM_RefreshEmptyRack(benchmark::State& state)
{
    App app;
    app.main->setMode(vren::ui::Mode::Perform);
    for (auto _ : state)
    {
        app.main->refresh();
        deliverPostedMessages();
    }
}

void BM_RefreshFullRack(benchmark::State& state)
{
    auto& app = fullApp();
    for (auto _ : state)
    {
        app.main->refresh();
        deliverPostedMessages();
    }
}

// Up and down by one step, so the value never pins at an end.
void BM_MacroKnobAction(benchmark::State& state)
{
    auto& app = fullApp();
    vren::app::ControllerRouter::Action action{1, 0, 1, 2, 1, 0, 1};
    int step = 0;
    for (auto _ : state)
    {
        action.value = (step++ % 2 == 0) ? 1 : 127; // +1, -1 in two's complement
        app.main->handleControllerAction(action);
        deliverPostedMessages();
    }
}

void BM_ParameterWriteAlone(benchmark::State& state)
{
    auto& app = fullApp();
    float value = 0.5f;
    for (auto _ : state)
    {
        value = value > 0.5f ? 0.5f : 0.51f;
        app.model.controller().apply(vren::core::SetParameter{3, {SlotKind::Voice, 0}, "p0", value});
    }
}

void BM_RecoveryCopyFullRack(benchmark::State& state)
{
    auto& app = fullApp();
    for (auto _ : state)
        if (!app.main->writeRecoveryCopy().ok)
            state.SkipWithError("the recovery copy was not written");
}

vren::library::LibraryPaths bigLibrary()
{
    const auto paths =
        vren::library::LibraryPaths::under(vren::app::libraryDir().getFullPathName().toStdString());
    static const bool written = [&paths]
    {
        vren::library::initLibrary(paths.root);
        std::vector<vren::library::BrowserCard> cards(libraryCards);
        for (int i = 0; i < libraryCards; ++i)
        {
            auto& c = cards[static_cast<std::size_t>(i)];
            c.presetId = "preset-" + std::to_string(i);
            c.title = "Preset " + std::to_string(i);
            c.vendor = "Vendor " + std::to_string(i % 10);
            c.product = "Product " + std::to_string(i % 40);
            c.category = "Category " + std::to_string(i % 12);
            c.character = "Warm \xc2\xb7 Wide";
            c.kind = i % 4 == 3 ? "fx" : "instrument";
            c.loadMechanism = "vren_state";
            c.loadRef = "plugin-states/" + c.presetId + ".vststate";
        }
        return vren::library::writeIndex(cards, paths);
    }();
    if (!written)
        throw std::runtime_error("cannot write the browser index of the benchmark library");
    return paths;
}

void BM_ReadIndex50k(benchmark::State& state)
{
    const auto paths = bigLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(vren::library::readIndex(paths).size());
}

// The model exists before the window in the application too (it opens the devices); what the user waits
// for after that is the main component's construction, the library read and the first paint.
void BM_StartUpToPaintedPerform50k(benchmark::State& state)
{
    bigLibrary();
    AppModel model;
    juce::Image image(juce::Image::ARGB, 1100, 680, true);
    for (auto _ : state)
    {
        MainComponent main(model, nullptr, nullptr, nullptr);
        deliverPostedMessages();
        juce::Graphics g(image);
        main.paintEntireComponent(g, false);
        if (main.getMode() != vren::ui::Mode::Perform ||
            main.getPresetBrowser().getCards().size() != libraryCards)
            state.SkipWithError("the library did not open");
    }
}

BENCHMARK(BM_RefreshEmptyRack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshFullRack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParameterWriteAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MacroKnobAction)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecoveryCopyFullRack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadIndex50k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartUpToPaintedPerform50k)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    // The support folder, the library and the sets live under HOME: a private one for the run.
    const auto home = juce::File::createTempFile("app-bench");
    (void)home.createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::unsetenv(name);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        AppLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        result = olvar::bench::runWithRatios(argc, argv,
                                             {{"BM_RefreshFullRack", "BM_RefreshEmptyRack"},
                                              {"BM_MacroKnobAction", "BM_ParameterWriteAlone"},
                                              {"BM_RecoveryCopyFullRack", "BM_RefreshFullRack"},
                                              {"BM_StartUpToPaintedPerform50k", "BM_ReadIndex50k"}});
        sharedApp.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }
    (void)home.deleteRecursively();
    return result;
}
