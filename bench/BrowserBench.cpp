// The browsers at the size of a real library: 50,000 preset cards of 40 plugins, each plugin with its
// artwork on disk. Opening the library (read, build the drop-downs, filter, lay out) against reading the
// index alone; changing one drop-down; changing the kind (which rebuilds the drop-downs too); painting a
// 1022 x 680 screenful with the artwork already in JUCE's image cache, in place and one screen further
// down each time (scrolling). The plugin grid's screenful is painted the same way.

#include "BrowserIndex.h"
#include "PluginBrowser.h"
#include "PluginIndex.h"
#include "PresetBrowserView.h"
#include "ViewBenchParts.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using vren::library::BrowserCard;
using vren::library::PluginCard;

constexpr int cardCount = 50000;
constexpr int productCount = 40;
constexpr int screenWidth = 1022, screenHeight = 680;

const char* const categories[] = {"Pad",    "Lead",  "Bass",    "Keys", "Pluck", "Drums",
                                  "Reverb", "Delay", "Texture", "Arp",  "Brass", "Strings"};
const char* const words[] = {"Warm",  "Airy",  "Dark",   "Gritty", "Bright", "Wide",    "Soft",  "Hard",
                             "Clean", "Dirty", "Moving", "Still",  "Analog", "Digital", "Lo-fi", "Huge"};
const char* const vendors[] = {"Lumen Audio",   "North Forge",  "Quartz Labs", "Tidal Works", "Mesa Sound",
                               "Orbit Devices", "Paper Synths", "Kiln",        "Foxglove",    "Harbour DSP"};

std::string productName(int p)
{
    return "Instrument " + std::to_string(p);
}

std::string artRef(int p)
{
    return "assets/plugins/product-" + std::to_string(p) + ".png";
}

std::string character(int i)
{
    std::string text = words[i % 16];
    if (i % 3 != 0)
        text += std::string(" \xc2\xb7 ") + words[(i / 3) % 16];
    if (i % 5 == 0)
        text += std::string(" \xc2\xb7 ") + words[(i / 7) % 16];
    return text;
}

BrowserCard card(int i)
{
    const int p = i % productCount;
    BrowserCard c;
    c.presetId = "preset-" + std::to_string(i);
    c.title = "Preset " + std::to_string(i) + " " + words[i % 16];
    c.vendor = vendors[p % 10];
    c.product = productName(p);
    c.subtitle = c.vendor + " \xc2\xb7 " + c.product;
    c.imageRef = artRef(p);
    c.category = categories[(i / productCount) % 12];
    c.character = character(i);
    c.favorite = i % 17 == 0;
    c.kind = p % 4 == 3 ? "fx" : "instrument";
    c.bank = "Bank " + std::to_string(i % 8);
    c.pack = i % 2 == 0 ? "Essentials" : "";
    c.author = "Author " + std::to_string(i % 30);
    c.loadMechanism = "vren_state";
    c.loadRef = "plugin-states/" + c.presetId + ".vststate";
    c.macros = {{1, "Cutoff"}, {2, "Resonance"}, {3, "Attack"}, {4, "Release"}};
    return c;
}

void writeArtwork(const juce::File& file, int p)
{
    juce::Image art(juce::Image::RGB, 512, 512, true);
    {
        juce::Graphics g(art);
        const auto colour = juce::Colour::fromHSV(static_cast<float>(p) / productCount, 0.45f, 0.45f, 1.0f);
        g.setGradientFill(juce::ColourGradient(colour, 0, 0, colour.darker(0.8f), 512, 512, false));
        g.fillAll();
        g.setColour(colour.brighter(0.8f));
        g.fillEllipse(160.0f, 160.0f, 192.0f, 192.0f);
    }
    (void)file.getParentDirectory().createDirectory();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(art, out);
}

/** The library on disk, written once for the whole run and removed at exit. */
struct BigLibrary
{
    fs::path root = fs::temp_directory_path() / ("olvar-browser-bench-" + std::to_string(getpid()));
    vren::library::LibraryPaths paths = vren::library::LibraryPaths::under(root);
    juce::File folder{juce::String(root.string())};

    BigLibrary()
    {
        vren::library::initLibrary(root);
        std::vector<BrowserCard> cards;
        cards.reserve(cardCount);
        for (int i = 0; i < cardCount; ++i)
            cards.push_back(card(i));
        if (!vren::library::writeIndex(cards, paths))
            throw std::runtime_error("cannot write the browser index of the benchmark library");

        std::vector<PluginCard> plugins;
        for (int p = 0; p < productCount; ++p)
        {
            writeArtwork(folder.getChildFile(juce::String(artRef(p))), p);
            PluginCard plugin;
            plugin.pluginId = "product-" + std::to_string(p);
            plugin.vendor = vendors[p % 10];
            plugin.product = productName(p);
            plugin.type = p % 4 == 3 ? "fx" : "instrument";
            plugin.imageRef = artRef(p);
            plugin.presetCount = cardCount / productCount;
            plugins.push_back(plugin);
        }
        if (!vren::library::writePluginIndex(plugins, paths))
            throw std::runtime_error("cannot write the plugin index of the benchmark library");
    }
    ~BigLibrary() { fs::remove_all(root); }
    BigLibrary(const BigLibrary&) = delete;
    BigLibrary& operator=(const BigLibrary&) = delete;
};

BigLibrary& library()
{
    static BigLibrary l;
    return l;
}

// One preset browser with the library open, shared by the benchmarks that do not open it themselves; it
// goes before JUCE shuts down.
/** The library at folder, read as the session reads it for the browsers. */
std::shared_ptr<const vren::library::Catalogue> catalogueAt(const juce::File& folder)
{
    return std::make_shared<const vren::library::Catalogue>(
        vren::library::readCatalogue(folder.getFullPathName().toStdString()));
}

std::unique_ptr<PresetBrowserView> sharedView;

PresetBrowserView& openView()
{
    if (sharedView == nullptr)
    {
        sharedView = std::make_unique<PresetBrowserView>();
        sharedView->setSize(screenWidth, screenHeight);
        sharedView->showLibrary(catalogueAt(library().folder));
    }
    return *sharedView;
}

void BM_ReadIndex50k(benchmark::State& state)
{
    const auto& paths = library().paths;
    for (auto _ : state)
    {
        auto cards = vren::library::readIndex(paths);
        benchmark::DoNotOptimize(cards.data());
    }
}

void BM_OpenLibrary50k(benchmark::State& state)
{
    PresetBrowserView view;
    view.setSize(screenWidth, screenHeight);
    const auto& folder = library().folder;
    for (auto _ : state)
    {
        view.showLibrary(catalogueAt(folder));
        benchmark::DoNotOptimize(view.getRows().data());
    }
}

// One drop-down choice and back again per two iterations, as a user flicks between categories.
void BM_FilterChange50k(benchmark::State& state)
{
    auto& view = openView();
    view.clearFilters();
    const int ids[] = {3, 7};
    std::size_t next = 0;
    for (auto _ : state)
    {
        view.categoryPicker.setSelectedId(ids[next], juce::sendNotificationSync);
        next = 1 - next;
        benchmark::DoNotOptimize(view.getRows().data());
    }
    view.clearFilters();
}

// The character drop-down: every card's character text is split while filtering.
void BM_CharacterFilterChange50k(benchmark::State& state)
{
    auto& view = openView();
    view.clearFilters();
    const int ids[] = {2, 9};
    std::size_t next = 0;
    for (auto _ : state)
    {
        view.characterPicker.setSelectedId(ids[next], juce::sendNotificationSync);
        next = 1 - next;
        benchmark::DoNotOptimize(view.getRows().data());
    }
    view.clearFilters();
}

// What the "+ FX" block and the rail's Browse entry do: the drop-downs are rebuilt for the kind.
void BM_KindChange50k(benchmark::State& state)
{
    auto& view = openView();
    const char* kinds[] = {"fx", ""};
    std::size_t next = 0;
    for (auto _ : state)
    {
        view.setKindFilter(kinds[next]);
        next = 1 - next;
        benchmark::DoNotOptimize(view.getRows().data());
    }
    view.setKindFilter("");
}

void paintInto(juce::Image& image, juce::Component& component)
{
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff17181c));
    component.paintEntireComponent(g, false);
    benchmark::DoNotOptimize(image.getPixelAt(500, 300));
}

void BM_PaintScreenful(benchmark::State& state)
{
    auto& view = openView();
    view.list.getViewport()->setViewPosition(0, 0);
    juce::Image image(juce::Image::ARGB, screenWidth, screenHeight, true);
    paintInto(image, view); // decodes the artwork on screen once
    for (auto _ : state)
        paintInto(image, view);
}

// A screen further down each time; the 40 images are decoded during the warm-up.
void BM_ScrollAndPaint(benchmark::State& state)
{
    auto& view = openView();
    auto* viewport = view.list.getViewport();
    juce::Image image(juce::Image::ARGB, screenWidth, screenHeight, true);
    for (int y = 0; y < 40 * view.list.getRowHeight(); y += viewport->getViewHeight())
    {
        viewport->setViewPosition(0, y);
        paintInto(image, view);
    }
    const int screen = viewport->getViewHeight();
    const int end = view.list.getRowHeight() * view.getNumRows() - screen;
    int y = 0;
    for (auto _ : state)
    {
        y = (y + screen) % end;
        viewport->setViewPosition(0, y);
        paintInto(image, view);
    }
    viewport->setViewPosition(0, 0);
}

void BM_PaintPluginGrid(benchmark::State& state)
{
    PluginBrowser browser;
    browser.setSize(screenWidth, screenHeight);
    browser.showLibrary(catalogueAt(library().folder));
    juce::Image image(juce::Image::ARGB, screenWidth, screenHeight, true);
    paintInto(image, browser);
    for (auto _ : state)
        paintInto(image, browser);
}

BENCHMARK(BM_ReadIndex50k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenLibrary50k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FilterChange50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterFilterChange50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KindChange50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintScreenful)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPluginGrid)->Unit(benchmark::kMillisecond);
} // namespace

namespace olvar::bench
{
void releaseBrowserViews()
{
    sharedView.reset();
}
} // namespace olvar::bench
