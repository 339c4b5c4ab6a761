// The content library's two hot paths against their floors, measured in one process:
// - buildIndex over a seeded library of 20,000 presets (half of them sharing templates in groups of 50,
//   500 artwork manifest entries, 300 registry entries) against reading and parsing the same preset and
//   template files with nlohmann alone;
// - readIndex of a 50,000-card browser index against a plain nlohmann parse of the same file.

#include "AssetManifestIO.h"
#include "BenchRatio.h"
#include "BrowserIndex.h"
#include "IndexBuilder.h"
#include "JsonFields.h"
#include "PluginRegistry.h"
#include "PresetIO.h"
#include "TemplateIO.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

using namespace vren;
namespace fs = std::filesystem;

namespace
{
// Half of the presets reference a template, in groups of presetsPerTemplate, so the library holds
// 20000 / 2 / 50 = 200 templates.
constexpr int presetCount = 20000;
constexpr int presetsPerTemplate = 50;
// The written index repeats the built cards until it holds this many, so its size does not depend
// on how many cards buildIndex yields.
constexpr int indexCards = 50000;

// Binary mode keeps the text byte for byte. The stream is a temporary, so the file is closed when
// the statement ends.
void writePlain(const fs::path& path, const nlohmann::json& document)
{
    std::ofstream(path, std::ios::binary) << storage::jsonio::documentText(document) << '\n';
}

// The distribution's range is inclusive, so the list must not be empty: size() - 1 would wrap
// around.
std::string pick(std::mt19937& rng, const std::vector<std::string>& words)
{
    return words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
}

// The seeded library is built once, on the first get(), and shared by all four benchmarks, so the
// setup cost falls outside every timed loop after that first call.
class BenchLibrary
{
public:
    static const BenchLibrary& get()
    {
        // A function-local static is constructed once, even if several threads call get() at the
        // same time.
        static const BenchLibrary library;
        return library;
    }

    fs::path root = fs::temp_directory_path() / "vren-library-bench";
    // paths is built from root, so root must stay declared above it: members are initialised in
    // declaration order, before the constructor body runs.
    library::LibraryPaths paths = library::LibraryPaths::under(root);

private:
    BenchLibrary()
    {
        // This clears what an earlier run left behind, so the file counts are exactly the ones
        // written below.
        fs::remove_all(root);
        library::initLibrary(root);
        // A fixed seed gives every run the same categories, characters and tags.
        std::mt19937 rng(20261212);
        const std::vector<std::string> vendors{"Acme",        "Wave Labs",    "Zeta Audio", "Northern",
                                               "Glass Works", "Bright Sound", "Octal",      "Pulse",
                                               "Mira",        "Tundra"};
        const std::vector<std::string> words{"dark",   "wide", "warm", "bright",
                                             "glassy", "deep", "soft", "gritty"};
        const std::vector<std::string> categories{"Bass", "Pad", "Lead", "Keys", "Drums", "Fx", "Pluck"};

        // There are 400 products and 10 vendors. For example, preset 413 gets "Product 13" and
        // vendors[3], "Northern".
        auto productOf = [](int i) { return "Product " + std::to_string(i % 400); };
        auto vendorOf = [&](int i) { return vendors[static_cast<std::size_t>(i % 10)]; };

        // Each template gets 3 voice pages and 3 fx pages of 8 encoders. Encoder ids run from 0 to
        // 23 within each of the two page lists.
        for (int t = 0; t < presetCount / 2 / presetsPerTemplate; ++t)
        {
            tmpl::VrenTemplate tmpl;
            tmpl.templateId = "tmpl-" + std::to_string(t);
            for (auto* pages : {&tmpl.controlMapping.voicePages, &tmpl.controlMapping.fxPages})
                for (int p = 0; p < 3; ++p)
                {
                    auto& page = pages->emplace_back();
                    page.name = "Page " + std::to_string(p);
                    for (int e = 0; e < 8; ++e)
                    {
                        tmpl::Encoder encoder;
                        encoder.index = e;
                        encoder.descriptor.id = std::to_string(p * 8 + e);
                        encoder.descriptor.displayName = "Param " + std::to_string(p * 8 + e);
                        page.encoders.push_back(encoder);
                    }
                }
            // The file name is the template id, which is the same string the presets' templateRef
            // holds.
            writePlain(paths.templates / (tmpl.templateId + ".json"), tmpl::detail::toJson(tmpl));
        }

        for (int i = 0; i < presetCount; ++i)
        {
            preset::PresetDefinition d;
            d.presetId = "preset-" + std::to_string(i);
            d.name = "Sound " + std::to_string(i);
            d.kind = i % 3 == 0 ? preset::PresetKind::Fx : preset::PresetKind::Instrument;
            // The UID follows i % 400, as the product does, so every product name keeps one UID.
            d.pluginIdentity = {"vst3", vendorOf(i), productOf(i), "UID" + std::to_string(i % 400),
                                "1.0",  ""};
            d.loadRef = "plugin-states/" + d.presetId + ".vststate";
            d.metadata.category = pick(rng, categories);
            d.metadata.character = {pick(rng, words), pick(rng, words)};
            d.metadata.tags = {pick(rng, words)};
            d.metadata.bank = "Bank " + std::to_string(i % 7);
            d.browser.favorite = i % 11 == 0;
            // Even presets map to template i / 2 / 50. Presets 0 to 98 use "tmpl-0", and preset
            // 19998 uses "tmpl-199", so each template is shared by exactly 50 presets.
            if (i % 2 == 0)
                d.templateRef = "tmpl-" + std::to_string(i / 2 / presetsPerTemplate);
            writePlain(paths.presets / (d.presetId + ".json"), preset::detail::toJson(d));
        }

        asset::AssetManifest manifest;
        // Entries 400 to 499 repeat the vendor and product pairs of entries 0 to 99, because both
        // indices wrap: 400 % 10 == 0 and 400 % 400 == 0.
        for (int i = 0; i < 500; ++i)
            manifest.entries.push_back({vendorOf(i), productOf(i), "screenshot",
                                        "plugins/" + std::to_string(i) + ".png", "/src.png", "0"});
        if (!asset::writeManifest(manifest, paths.assets / "manifest.json"))
            throw std::runtime_error("cannot write the artwork manifest of the benchmark library");

        std::vector<registry::PluginRegistryEntry> entries;
        for (int i = 0; i < 300; ++i)
        {
            registry::PluginRegistryEntry e;
            // Even entries carry a " GmbH" suffix, so their vendor strings differ from the ones
            // the presets use. Products step by 3 modulo 400; for example, entry 150 gets "Product
            // 50".
            e.vendor = vendorOf(i) + (i % 2 == 0 ? " GmbH" : "");
            e.product = productOf(i * 3);
            e.path = "/usr/lib/vst3/" + std::to_string(i) + ".vst3";
            entries.push_back(e);
        }
        if (!registry::writeRegistry(entries, paths.registry / "plugins.json"))
            throw std::runtime_error("cannot write the plugin registry of the benchmark library");

        std::vector<library::BrowserCard> cards;
        // This build only supplies real cards to repeat. The modulo needs at least one card, or it
        // divides by zero.
        const auto built = library::buildIndex(paths);
        for (int i = 0; i < indexCards; ++i)
            cards.push_back(built.cards[static_cast<std::size_t>(i) % built.cards.size()]);
        if (!library::writeIndex(cards, paths))
            throw std::runtime_error("cannot write the browser index of the benchmark library");
    }
};

// This reads the whole file as text. It is shared by both floors, so they pay the same
// file-reading cost as the code they are compared with.
std::string slurp(const fs::path& path)
{
    // The benchmark's documents are its own; the largest limit any reader applies is enough.
    return *storage::jsonio::readOptionalFile(path, storage::limits::browserIndexBytes);
}

void BM_BuildIndex(benchmark::State& state)
{
    const auto& library = BenchLibrary::get();
    for (auto _ : state)
    {
        auto built = library::buildIndex(library.paths);
        benchmark::DoNotOptimize(built.cards.data());
    }
    // The card count comes from one more build, made after the timed loop, so it adds nothing to
    // the measured time.
    state.counters["cards"] = static_cast<double>(library::buildIndex(library.paths).cards.size());
}

// Only the preset and template folders are read, not the manifest or the registry. Summing the
// top-level member counts keeps each parse from being optimised away.
void BM_BuildIndexFloor(benchmark::State& state)
{
    const auto& library = BenchLibrary::get();
    for (auto _ : state)
    {
        std::size_t members = 0;
        for (const auto* folder : {&library.paths.presets, &library.paths.templates})
            for (const auto& entry : fs::directory_iterator(*folder))
                members += nlohmann::json::parse(slurp(entry.path())).size();
        benchmark::DoNotOptimize(members);
    }
}

void BM_ReadIndex(benchmark::State& state)
{
    const auto& library = BenchLibrary::get();
    for (auto _ : state)
    {
        auto cards = library::readIndex(library.paths);
        benchmark::DoNotOptimize(cards.data());
    }
}

void BM_ReadIndexFloor(benchmark::State& state)
{
    const auto& library = BenchLibrary::get();
    for (auto _ : state)
    {
        auto document = nlohmann::json::parse(slurp(library.paths.index / "browser-index.json"));
        benchmark::DoNotOptimize(document);
    }
}

// Each benchmark runs for at least 3 seconds, which steadies the millisecond-scale timings.
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BuildIndexFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadIndex)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadIndexFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace

int main(int argc, char** argv)
{
    // Each pair names a benchmark and the floor it is compared with.
    const int result = olvar::bench::runWithRatios(
        argc, argv, {{"BM_BuildIndex", "BM_BuildIndexFloor"}, {"BM_ReadIndex", "BM_ReadIndexFloor"}});
    // If no benchmark called get(), this call builds the library first and then removes it.
    fs::remove_all(BenchLibrary::get().root);
    return result;
}
