// The refresh tool run for real over folders of fixture bundles: the test synth and effects, and bundles
// that crash, hang or hold two plugins. Each run is the built executable with HOME in a temp folder.

#include "AssetManifestIO.h"
#include "BrowserIndex.h"
#include "JucePluginHost.h"
#include "PluginIndex.h"
#include "PluginRegistry.h"
#include "PresetIO.h"
#include "RefreshRun.h"
#include "ScanChildren.h"
#include "StereoInstantiation.h"
#include "TemplateIO.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using olvar::testing::TempFolder;

namespace
{
const fs::path tool = OLVAR_REFRESH_TOOL;
const fs::path testSynth = OLVAR_FIXTURE_OLVARTESTSYNTH;
const fs::path gainFx = OLVAR_FIXTURE_OLVARGAINFX;
const fs::path sixOut = OLVAR_FIXTURE_OLVARSIXOUT;
const fs::path crashing = OLVAR_BUNDLE_CRASH;
const fs::path hanging = OLVAR_BUNDLE_HANG;
const fs::path twoClasses = OLVAR_BUNDLE_TWO;

// Collected output of one finished tool run: its exit status (or 128 plus the signal that ended
// it) and every line it printed, with the newline removed.
struct ToolRun
{
    int status = -1;
    std::vector<std::string> lines;

    // The last "@RESULT " line wins, so a final summary overrides any earlier one; substr(8) drops
    // exactly that eight-character prefix. Returns an empty string when the tool printed no result
    // line, which is what the tests compare against.
    std::string result() const
    {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->rfind("@RESULT ", 0) == 0)
                return it->substr(8);
        return {};
    }
    // Parses each "@PROGRESS " line's number (the prefix is ten characters); std::stoi throws on a
    // line whose remainder does not start with a number, which fails the test instead of skipping
    // it.
    std::vector<int> percents() const
    {
        std::vector<int> out;
        for (const auto& line : lines)
            if (line.rfind("@PROGRESS ", 0) == 0)
                out.push_back(std::stoi(line.substr(10)));
        return out;
    }
    // Substring match anywhere in any line, so a message can be checked by its stable prefix, for
    // example "crashed (signal 6" without the signal's name.
    bool said(const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.find(text) != std::string::npos; });
    }
};

/** The tool started with a pipe on its output; lines are read until it ends, or it is killed. */
class ToolProcess
{
public:
    // Failures here only record an EXPECT failure and go on; if the spawn fails, pid stays 0, the
    // destructor kills nothing and finish reads straight to end of file.
    ToolProcess(const std::vector<std::string>& arguments, const fs::path& home)
    {
        int pipeEnds[2];
        EXPECT_EQ(::pipe(pipeEnds), 0);
        std::vector<std::string> all{tool.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Only HOME and PATH reach the tool, and HOME is the test's temp folder, so the default
        // preset folders it searches (for example the ".vst3/presets" tree the preset-file test
        // creates) are the test's own and not the user's.
        std::vector<std::string> environment{"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The child's stdout becomes the pipe's write end and its copy of the read end is closed.
        posix_spawn_file_actions_adddup2(&files, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&files, pipeEnds[0]);
        EXPECT_EQ(::posix_spawn(&pid, tool.c_str(), &files, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        ::close(pipeEnds[1]);
        output = ::fdopen(pipeEnds[0], "r");
    }
    // Kills and reaps only a tool that finish or killHard has not already reaped (both set pid to
    // 0), so a test that stops early leaves no running tool behind.
    ~ToolProcess()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output != nullptr)
            ::fclose(output);
    }

    /** The next line of output; false at its end. */
    bool next(std::string& line)
    {
        // getline with a null buffer and zero size allocates the buffer itself; it is freed after
        // every call, including the final one that returns -1.
        char* buffer = nullptr;
        std::size_t size = 0;
        const auto length = ::getline(&buffer, &size, output);
        if (length >= 0)
            line.assign(buffer, static_cast<std::size_t>(length) -
                                    (length > 0 && buffer[length - 1] == '\n' ? 1 : 0));
        std::free(buffer);
        return length >= 0;
    }

    // Reads until end of file before waiting, so the tool can never block on a full pipe that
    // nobody drains.
    ToolRun finish()
    {
        ToolRun run;
        std::string line;
        while (next(line))
            run.lines.push_back(line);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = 0;
        // Mirrors the shell convention and the tool's own "128 + signal" exit: a tool ended by
        // SIGKILL (9) reports 137 here.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    pid_t id() const { return pid; }
    // SIGKILL cannot be caught, so the tool's termination handler never runs: any scan child that
    // goes with it must do so on its own, through the parent-death signal it requests in
    // runScanOne.
    void killHard()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }

private:
    pid_t pid = 0;
    FILE* output = nullptr;
};

/** Processes whose command line mentions this text (the scan children name the library folder). */
std::vector<pid_t> processesMentioning(const std::string& text)
{
    std::vector<pid_t> found;
    // Every numeric entry under /proc is a process; its cmdline holds the arguments separated by
    // NUL bytes, which are turned into spaces so adjacent arguments can be matched as one string.
    for (const auto& entry : fs::directory_iterator("/proc"))
    {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        auto cmdline = olvar::testing::readText(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// Each test gets a fresh temp folder with an empty HOME and plugin folder; the library folder is
// not created here, so the tool must create it.
struct RefreshTool : ::testing::Test
{
    TempFolder temp;
    fs::path home = temp.path / "home";
    fs::path plugins = temp.path / "plugins";
    fs::path library = temp.path / "Library";

    void SetUp() override
    {
        fs::create_directories(home);
        fs::create_directories(plugins);
    }

    // Copies a whole bundle folder; a non-empty `as` installs it under that name plus ".vst3",
    // which is how a bundle gets a name its plugin does not carry.
    void install(const fs::path& bundle, const std::string& as = {})
    {
        fs::copy(bundle, plugins / (as.empty() ? bundle.filename().string() : as + ".vst3"),
                 fs::copy_options::recursive);
    }

    // Every run has a three-second scan limit so the hanging fixture ends as "timed out after 3 s"
    // quickly; extra options are appended after the fixed ones.
    ToolRun refresh(std::vector<std::string> extra = {})
    {
        std::vector<std::string> arguments{library.string(), "--plugin-path", plugins.string(), "--timeout",
                                           "3"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return ToolProcess(arguments, home).finish();
    }

    /** A library refreshed with the test synth, then a run that has scanned it again and waits on a plugin
        that hangs while it is created: one scan child is running. */
    std::unique_ptr<ToolProcess> scanningAHangingPlugin(std::size_t& cardsBefore)
    {
        // The first refresh records the synth's cards, so the later checks can show that an
        // interrupted run changed nothing.
        install(testSynth);
        EXPECT_EQ(refresh().status, 0);
        cardsBefore = vren::library::readIndex(paths()).size();
        install(hanging);
        // A 60-second limit keeps the hanging plugin's child alive for the whole test, and
        // --rescan makes the synth scan again so its "Scanned" line shows the run is under way.
        auto process = std::make_unique<ToolProcess>(
            std::vector<std::string>{library.string(), "--plugin-path", plugins.string(), "--timeout", "60",
                                     "--rescan"},
            home);
        std::string line;
        // Consumes output until the synth is reported; by then the hanging bundle's scan has
        // started, since both are in the same run.
        while (process->next(line) && line.find("Scanned OlvarTestSynth") == std::string::npos)
        {
        }
        EXPECT_NE(line.find("Scanned OlvarTestSynth"), std::string::npos) << "the run never got that far";
        // ADD_FAILURE rather than an assertion because this helper returns a value; callers stop
        // on HasFailure before using the process.
        if (processesMentioning(library.string() + " --result").empty())
            ADD_FAILURE() << "no scan child running";
        return process;
    }

    vren::library::LibraryPaths paths() const { return vren::library::LibraryPaths::under(library); }

    // Keyed by preset id, so a later file with an id already seen replaces the earlier entry.
    std::map<std::string, vren::preset::PresetDefinition> presets() const
    {
        std::map<std::string, vren::preset::PresetDefinition> out;
        for (const auto& entry : fs::directory_iterator(paths().presets))
        {
            const auto d = vren::preset::load(entry.path()).definition;
            out[d.presetId] = d;
        }
        return out;
    }

    std::vector<vren::preset::PresetDefinition> presetsOf(const std::string& product) const
    {
        std::vector<vren::preset::PresetDefinition> out;
        for (const auto& [id, d] : presets())
            if (d.pluginIdentity.product == product)
                out.push_back(d);
        return out;
    }
};

std::set<std::string> names(const std::vector<vren::preset::PresetDefinition>& list)
{
    std::set<std::string> out;
    for (const auto& d : list)
        out.insert(d.name);
    return out;
}

// The parameter values of a freshly made instance.
std::map<std::string, float> defaultValuesOf(const fs::path& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    // Builds a stereo instance at 48 kHz with 512-sample blocks and keys every parameter by
    // position ("p0", "p1", …), including those the plugin format adds, which is why the synth
    // yields 27 values here against 25 on its pages.
    auto made = olvar::rack::host::instantiateStereoVst3(formats, juce::File(bundle.string()), 48000.0, 512);
    EXPECT_NE(made.instance, nullptr) << made.error;
    std::map<std::string, float> values;
    if (made.instance == nullptr)
        return values;
    // Keyed as the host's slot rows name them: by position.
    int index = 0;
    for (auto* p : made.instance->getParameters())
        values["p" + std::to_string(index++)] = p->getValue();
    return values;
}

// Loads the bundle into voice slot 0, restores the preset's state file into it, and returns what
// the host reads back; the program test shows the host reports eight values.
std::map<std::string, float> valuesAfterLoading(const fs::path& bundle, const fs::path& state)
{
    JucePluginHost host;
    const vren::core::SlotSelection voice{vren::core::SlotKind::Voice, 0};
    std::string name;
    std::vector<vren::core::ParameterDescriptor> descriptors;
    EXPECT_TRUE(host.loadSlotVst3(0, voice, juce::File(bundle.string()), name, descriptors));
    EXPECT_TRUE(host.loadSlotState(0, voice, juce::File(state.string()))) << state;
    return host.currentSlotValues(0, voice);
}
} // namespace

TEST_F(RefreshTool, ScansEveryBundleAndNamesTheOnesThatCrashOrHang)
{
    // Two jobs at once over six bundles, two of which fail, so failures and successes end
    // interleaved and progress must still climb.
    for (const auto& bundle : {testSynth, gainFx, sixOut, crashing, hanging, twoClasses})
        install(bundle);
    const auto run = refresh({"--jobs", "2"});

    EXPECT_EQ(run.status, 0);
    // The summary names the failed bundles in this order after the count; the crash fixture is not
    // expected in the registry at all.
    EXPECT_NE(run.result().find("2 failed: OlvarCrashOnCreate, OlvarHangOnCreate"), std::string::npos)
        << run.result();
    EXPECT_TRUE(run.said("OlvarCrashOnCreate.vst3: crashed (signal 6"));
    EXPECT_TRUE(run.said("OlvarHangOnCreate.vst3: timed out after 3 s"));
    const auto percents = run.percents();
    // At least one progress line per plugin, never decreasing, and the last one 100.
    ASSERT_GE(percents.size(), 8u) << "progress per plugin";
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);

    // Registry: one entry per plugin class, both classes of the two-class bundle among them.
    const auto registry = vren::registry::readRegistry(paths().registry / "plugins.json");
    // Groups registry entries by the bundle's folder name, so a bundle holding two plugin classes
    // shows as two entries under one key.
    std::map<std::string, std::vector<vren::registry::PluginRegistryEntry>> byBundle;
    for (const auto& e : registry)
        byBundle[fs::path(e.path).filename().string()].push_back(e);
    ASSERT_EQ(byBundle["OlvarTwoClasses.vst3"].size(), 2u);
    std::set<std::pair<std::string, std::string>> twoKinds;
    for (const auto& e : byBundle["OlvarTwoClasses.vst3"])
        twoKinds.insert({e.product, e.kind});
    EXPECT_EQ(twoKinds, (std::set<std::pair<std::string, std::string>>{{"OlvarGainFx", "effect"},
                                                                       {"OlvarTestSynth", "instrument"}}));
    ASSERT_EQ(byBundle["OlvarSixOut.vst3"].size(), 1u);
    // The six-output fixture is registered but unresolved: the stereo rack cannot host it.
    EXPECT_FALSE(byBundle["OlvarSixOut.vst3"][0].resolved) << "a 5.1 plugin cannot play in a stereo chain";
    EXPECT_TRUE(byBundle["OlvarTestSynth.vst3"][0].resolved);
    EXPECT_EQ(byBundle.count("OlvarCrashOnCreate.vst3"), 0u);

    // Presets: the synth's factory programs (its first is its Init), the effect's default; none for the
    // plugin the rack cannot host.
    EXPECT_EQ(names(presetsOf("OlvarTestSynth")), (std::set<std::string>{"Init", "Bright", "Soft"}));
    // The synth class appears in two bundles (its own and the two-class one), each giving three
    // programs: 3 names, 6 presets.
    EXPECT_EQ(presetsOf("OlvarTestSynth").size(), 6u) << "three programs from each of two bundles";
    EXPECT_EQ(names(presetsOf("OlvarGainFx")), (std::set<std::string>{"Init"}));
    EXPECT_TRUE(presetsOf("OlvarSixOut").empty());
    // Every preset must load by state file, point at a file that exists inside the library and at
    // a template that exists, and be an effect only for the gain effect.
    for (const auto& [id, d] : presets())
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(d.loadMechanism, "vren_state");
        EXPECT_TRUE(fs::is_regular_file(library / d.loadRef)) << d.loadRef;
        EXPECT_TRUE(fs::is_regular_file(paths().templates / (d.templateRef + ".json")));
        EXPECT_EQ(d.kind, d.pluginIdentity.product == "OlvarGainFx" ? vren::preset::PresetKind::Fx
                                                                    : vren::preset::PresetKind::Instrument);
    }

    // Index: a card per preset; the macros are the template's first page, the plugin's first eight
    // parameters a performer can use.
    const auto cards = vren::library::readIndex(paths());
    // One browser card per preset.
    EXPECT_EQ(cards.size(), presets().size());
    const auto synthCard =
        std::find_if(cards.begin(), cards.end(),
                     [](const auto& c) { return c.product == "OlvarTestSynth" && c.title == "Bright"; });
    ASSERT_NE(synthCard, cards.end());
    // The Bright card's template is found through its preset's templateRef.
    const auto tmpl =
        vren::tmpl::load(paths().templates / (presets().at(synthCard->presetId).templateRef + ".json")).tmpl;
    ASSERT_FALSE(tmpl.controlMapping.voicePages.empty());
    EXPECT_TRUE(tmpl.controlMapping.fxPages.empty());
    const auto& firstPage = tmpl.controlMapping.voicePages.front().encoders;
    ASSERT_EQ(firstPage.size(), 8u);
    ASSERT_EQ(synthCard->macros.size(), 8u);
    // Macro i is the parameter of encoder i on the first voice page: its paramIndex, written as a
    // string, equals the encoder's descriptor id.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(std::to_string(synthCard->macros[i].paramIndex), firstPage[i].descriptor.id);
    EXPECT_EQ(synthCard->macros[0].label, "Gain");
    // Every parameter of the synth's own is on a page; what the plugin format adds for the host (bypass,
    // program change) is not.
    std::set<std::string> onPages;
    for (const auto& page : tmpl.controlMapping.voicePages)
    {
        EXPECT_LE(page.encoders.size(), 8u);
        for (const auto& encoder : page.encoders)
            onPages.insert(encoder.descriptor.displayName);
    }
    // Distinct display names across all pages: 25, while the instance has 27 parameters; the two
    // missing are those the format adds, checked by name below.
    EXPECT_EQ(onPages.size(), 25u);
    EXPECT_EQ(onPages.count("Bypass"), 0u);
    EXPECT_EQ(onPages.count("Program"), 0u);
    EXPECT_EQ(defaultValuesOf(testSynth).size(), 27u);
    const auto pluginCards = vren::library::readPluginIndex(paths());
    EXPECT_GE(pluginCards.size(), 3u);
}

TEST_F(RefreshTool, ASecondRunSkipsUnchangedBundlesAndKeepsEveryId)
{
    install(testSynth);
    install(gainFx);
    install(crashing);
    // The crash fixture is installed so the second run shows a failed bundle is remembered, not
    // rescanned, while its failure is still reported.
    const auto first = refresh();
    ASSERT_EQ(first.status, 0);
    const auto idsBefore = presets();
    ASSERT_FALSE(idsBefore.empty());

    const auto second = refresh();
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(second.said("Scanning 0 of 3 plugins"))
        << "unchanged bundles, the failed one too, are not scanned";
    EXPECT_NE(second.result().find("1 failed: OlvarCrashOnCreate"), std::string::npos) << second.result();
    std::set<std::string> before, after;
    for (const auto& [id, d] : idsBefore)
        before.insert(id);
    for (const auto& [id, d] : presets())
        after.insert(id);
    EXPECT_EQ(after, before);

    // A bundle that changes is scanned again; one that goes takes its presets (and only them) along.
    const auto synthBinary = plugins / "OlvarTestSynth.vst3/Contents/x86_64-linux/OlvarTestSynth.so";
    // Moving the binary's time forward one hour marks the bundle as changed to the next run.
    fs::last_write_time(synthBinary, fs::last_write_time(synthBinary) + 1h);
    // A preset made by a different importer, saved straight into the preset folder; removing the
    // gain effect's bundle must not take this one along.
    vren::preset::PresetFile foreign;
    foreign.definition.presetId = "someone-elses";
    foreign.definition.name = "Kept";
    foreign.definition.provenance.importer = "another-importer";
    vren::preset::save(foreign, paths().presets / "someone-elses.json");
    fs::remove_all(plugins / "OlvarGainFx.vst3");
    const auto third = refresh();
    // One of two remaining bundles is scanned: the changed synth; the removed effect is no longer
    // counted.
    EXPECT_TRUE(third.said("Scanning 1 of 2 plugins"));
    EXPECT_TRUE(presetsOf("OlvarGainFx").empty());
    EXPECT_EQ(presetsOf("OlvarTestSynth").size(), 3u);
    EXPECT_TRUE(fs::exists(paths().presets / "someone-elses.json"))
        << "another importer's preset was removed";
    // Rescanned programs keep the ids the first run gave them.
    for (const auto& d : presetsOf("OlvarTestSynth"))
        EXPECT_EQ(before.count(d.presetId), 1u) << "a rescanned program changed its id";

    EXPECT_TRUE(refresh({"--rescan"}).said("Scanning 2 of 2 plugins"));

    // The cache may live apart from the library (the application keeps it with the user's caches): there
    // it is written and read, and the library's own is left alone.
    const auto elsewhere = home / ".cache" / "refresh";
    // Snapshot of the library's own cache time, to show a run with --cache elsewhere never writes
    // it.
    const auto libraryCache = fs::last_write_time(paths().root / "cache" / "scan-cache.json");
    // The new cache folder starts empty, so both bundles are scanned; the run after it finds them
    // there and scans none.
    EXPECT_TRUE(refresh({"--cache", elsewhere.string()}).said("Scanning 2 of 2 plugins"));
    EXPECT_TRUE(fs::exists(elsewhere / "scan-cache.json"));
    EXPECT_EQ(fs::last_write_time(paths().root / "cache" / "scan-cache.json"), libraryCache);
    EXPECT_TRUE(refresh({"--cache", elsewhere.string()}).said("Scanning 0 of 2 plugins"));
}

TEST_F(RefreshTool, AProgramPresetRestoresTheProgramsValuesThroughTheHost)
{
    install(testSynth);
    ASSERT_EQ(refresh().status, 0);
    // The synth's programs set its first two parameters, gain and tune; everything else keeps its default.
    const std::map<std::string, std::pair<float, float>> programs{
        {"Init", {0.5f, 0.5f}}, {"Bright", {0.8f, 0.75f}}, {"Soft", {0.2f, 0.25f}}};
    const auto defaults = defaultValuesOf(testSynth);
    const auto synth = presetsOf("OlvarTestSynth");
    ASSERT_EQ(synth.size(), programs.size());
    for (const auto& d : synth)
    {
        SCOPED_TRACE(d.name);
        const auto loaded = valuesAfterLoading(plugins / "OlvarTestSynth.vst3", library / d.loadRef);
        // The host reports eight values, so p0 and p1 are checked against the program and p2 to p7
        // against a fresh instance's defaults.
        ASSERT_EQ(loaded.size(), 8u) << "the host reads back the slot's first eight parameters";
        EXPECT_NEAR(loaded.at("p0"), programs.at(d.name).first, 1e-4f);
        EXPECT_NEAR(loaded.at("p1"), programs.at(d.name).second, 1e-4f);
        for (int i = 2; i < 8; ++i)
            EXPECT_NEAR(loaded.at("p" + std::to_string(i)), defaults.at("p" + std::to_string(i)), 1e-4f) << i;
    }
}

TEST_F(RefreshTool, PresetFilesInTheUsersPresetFolderBecomePresets)
{
    // A ".vstpreset" made the way a plugin's own preset menu saves one: the synth with its gain turned up.
    juce::MemoryBlock preset;
    float gain = 0.0f;
    {
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();
        // A real instance is made and its first parameter set, then its VST3 preset bytes are
        // taken through the extensions visitor, as the plugin's own save would produce them.
        auto made =
            olvar::rack::host::instantiateStereoVst3(formats, juce::File(testSynth.string()), 48000.0, 512);
        ASSERT_NE(made.instance, nullptr);
        auto* first = made.instance->getParameters()[0];
        first->setValue(0.93f);
        // Read back after setting, since the plugin may store a slightly different value than
        // 0.93; that stored value is what must return.
        gain = first->getValue();
        struct Saver : juce::ExtensionsVisitor
        {
            void visitVST3Client(const VST3Client& client) override { bytes = client.getPreset(); }
            juce::MemoryBlock bytes;
        } saver;
        made.instance->getExtensions(saver);
        preset = saver.bytes;
    }
    ASSERT_GT(preset.getSize(), 0u);
    // A subfolder below the product folder under HOME's VST3 preset tree, where the tool is
    // expected to find user preset files.
    const auto folder = home / ".vst3/presets/Olvar Labs/OlvarTestSynth/Leads";
    fs::create_directories(folder);
    juce::File((folder / "Loud Lead.vstpreset").string()).replaceWithData(preset.getData(), preset.getSize());

    install(testSynth);
    ASSERT_EQ(refresh().status, 0);
    const auto synth = presetsOf("OlvarTestSynth");
    const auto imported =
        std::find_if(synth.begin(), synth.end(), [](const auto& d) { return d.name == "Loud Lead"; });
    ASSERT_NE(imported, synth.end()) << "no preset from the preset file";
    EXPECT_EQ(imported->sourceType, "vstpreset");
    // A preset from the user's folder is banked as "User".
    EXPECT_EQ(imported->metadata.bank, "User");
    const auto values = valuesAfterLoading(plugins / "OlvarTestSynth.vst3", library / imported->loadRef);
    // The value is searched among all reported values rather than at a fixed key, so only its
    // presence is checked.
    bool found = false;
    for (const auto& [id, value] : values)
        found |= std::abs(value - gain) < 1e-4f;
    EXPECT_TRUE(found) << "the preset file's gain did not come back";

    // A new preset file is picked up by the next run although the bundle did not change.
    juce::File((folder / "Second.vstpreset").string()).replaceWithData(preset.getData(), preset.getSize());
    const auto again = refresh();
    EXPECT_TRUE(again.said("Scanning 1 of 1 plugins"));
    EXPECT_EQ(names(presetsOf("OlvarTestSynth")).count("Second"), 1u);
}

TEST_F(RefreshTool, AssetsOnlyImportsArtworkAndRebuildsTheIndexWithoutScanning)
{
    install(testSynth);
    const auto art = library / "curated-art" / "Olvar Labs";
    fs::create_directories(art);
    // A 1024 by 256 image that the tool is expected to store at 512 by 128, half the size in each
    // direction, keeping the 4:1 shape.
    juce::Image wide(juce::Image::RGB, 1024, 256, true);
    juce::MemoryOutputStream png;
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(wide, png));
    juce::File((art / "OlvarTestSynth.png").string()).replaceWithData(png.getData(), png.getDataSize());

    const auto run = refresh({"--assets-only"});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.said("Scanning")) << "assets only, yet plugins were scanned";
    // No presets at all: --assets-only never scans, yet it still writes the browser index.
    EXPECT_TRUE(fs::is_empty(paths().presets));
    const auto manifest = vren::asset::readManifest(paths().assets / "manifest.json");
    ASSERT_EQ(manifest.entries.size(), 1u);
    const auto image =
        juce::ImageFileFormat::loadFrom(juce::File((paths().assets / manifest.entries[0].ref).string()));
    EXPECT_EQ(image.getWidth(), 512);
    EXPECT_EQ(image.getHeight(), 128);
    EXPECT_TRUE(fs::exists(paths().index / "browser-index.json"));
}

TEST_F(RefreshTool, ALibraryThatCannotBeWrittenEndsInAFailure)
{
    install(testSynth);
    // A regular file where a folder is needed, so the library below it can never be created.
    std::ofstream(temp.path / "not-a-folder") << "x";
    library = temp.path / "not-a-folder" / "Library";
    const auto run = refresh();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.result().rfind("Could not write the library at ", 0), 0u) << run.result();
}

// A library on a read-only file system (a tmpfs the test mounts), or one whose scan folder cannot be made:
// one clear failure before any plugin is scanned, not one "failed (exit status 4)" per plugin after them all.
TEST_F(RefreshTool, AnUnwritableLibraryIsOneFailureBeforeAnyScan)
{
    install(testSynth);
    install(gainFx);
    std::ofstream(temp.path / "a-file") << "x";
    // A cache path that is a file makes the run fail before any scan, with the exact message
    // checked below.
    const auto blocked = refresh({"--cache", (temp.path / "a-file").string()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.result(), "Could not write the library at " + library.string() + ": " +
                                    (temp.path / "a-file").string() + " cannot be written");
    for (const auto& line : blocked.lines)
        EXPECT_EQ(line.find("Scanned"), std::string::npos) << "nothing was scanned: " << line;

    const auto mounted = temp.path / "ro";
    fs::create_directories(mounted);
    // Mounting needs privileges the test may not have; without them the read-only half is skipped,
    // not failed.
    if (std::system(("mount -t tmpfs -o size=1m,ro tmpfs '" + mounted.string() + "' 2>/dev/null").c_str()) !=
        0)
        GTEST_SKIP() << "a read-only file system cannot be mounted here";
    library = mounted / "Library";
    const auto readOnly = refresh();
    (void)std::system(("umount -l '" + mounted.string() + "'").c_str());
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(readOnly.result().rfind("Could not write the library at " + library.string() + ": ", 0), 0u)
        << readOnly.result();
    for (const auto& line : readOnly.lines)
        EXPECT_EQ(line.find("exit status 4"), std::string::npos) << line;
}

TEST_F(RefreshTool, KillingTheToolTakesItsChildrenAlongAndLeavesAReadableLibrary)
{
    std::size_t cardsBefore = 0;
    auto started = scanningAHangingPlugin(cardsBefore);
    ASSERT_FALSE(HasFailure());
    auto& process = *started;
    process.killHard();

    // Children die asynchronously after the tool's death, so this polls for up to five seconds in
    // 50 ms steps.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!processesMentioning(library.string() + " --result").empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(processesMentioning(library.string() + " --result").empty())
        << "a scan child outlived the tool";
    // The killed run changed nothing in the index.
    EXPECT_EQ(vren::library::readIndex(paths()).size(), cardsBefore);

    fs::remove_all(plugins / "OlvarHangOnCreate.vst3");
    // With the hanging bundle gone, a new run succeeds, so nothing the killed run left stops the
    // next one, and the index is as before.
    EXPECT_EQ(refresh().status, 0);
    EXPECT_EQ(vren::library::readIndex(paths()).size(), cardsBefore);
}

// Asked to stop (SIGTERM, as the app's Cancel and quit ask first), the tool stops its scans and clears away
// what its run left: no scan child, no result or temporary in the scan folder, the library as it was.
TEST_F(RefreshTool, AskedToStopTheToolClearsUpAfterItself)
{
    std::size_t cardsBefore = 0;
    auto started = scanningAHangingPlugin(cardsBefore);
    ASSERT_FALSE(HasFailure());
    auto& process = *started;
    const auto asked = std::chrono::steady_clock::now();
    // SIGTERM reaches the tool's handler: its children's groups are killed, the run loop sees
    // stopRequested, clears its results and temporaries away, and the tool ends.
    ASSERT_EQ(::kill(process.id(), SIGTERM), 0);
    const auto run = process.finish();
    // Two seconds stand for the time the application allows before it forces the end.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "it stopped within the app's grace";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.result(), "Refresh stopped");
    EXPECT_TRUE(processesMentioning(library.string() + " --result").empty()) << "a scan child outlived it";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(library / "cache" / "scans"))
        left.push_back(entry.path().filename().string());
    // The streamed message is only built when the check fails, so left.front() is only reached
    // when left is not empty.
    EXPECT_TRUE(left.empty()) << "left in the scan folder: " << left.front();
    EXPECT_EQ(vren::library::readIndex(paths()).size(), cardsBefore);
}

// Two refreshes of one library exclude each other: the second says so and writes nothing.
TEST_F(RefreshTool, ASecondRefreshOfTheSameLibraryWaitsItsTurn)
{
    install(testSynth);
    ASSERT_EQ(refresh().status, 0);
    const auto before = vren::library::readIndex(paths()).size();
    // The test takes the exclusive lock itself, standing in for a refresh that is still running.
    const int held = ::open((library / ".refresh.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0) << "the first run left no lock file";
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << "the first run still holds its lock";
    install(gainFx);
    // The second run installs a new effect but must write nothing while the lock is held.
    const auto second = refresh();
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.result(), "Another refresh of this library is running");
    EXPECT_EQ(vren::library::readIndex(paths()).size(), before);
    ::close(held);
    EXPECT_EQ(refresh().status, 0) << "once the first is done, the next runs";
    // After release, a run succeeds and adds the effect's cards.
    EXPECT_GT(vren::library::readIndex(paths()).size(), before);
}

TEST_F(RefreshTool, NamesThatAreNotUtf8AreSkippedAndCounted)
{
    install(testSynth);
    // The effect is installed under a name the test title calls not UTF-8; it is counted as
    // skipped and gives no presets.
    install(gainFx, "Gain\xff");
    const auto run = refresh();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.result().find("1 skipped"), std::string::npos) << run.result();
    EXPECT_EQ(presetsOf("OlvarTestSynth").size(), 3u);
    EXPECT_TRUE(presetsOf("OlvarGainFx").empty());
}

// A scan child ran plugin code, so what it reports is read like any hostile document: a result nested far
// deeper than any scan (whose tree would take the tool's stack down) or larger than the limit is that
// bundle's failure, and the scan goes on.
TEST(RefreshChildren, AResultBeyondTheDocumentLimitsIsTheBundlesFailure)
{
    TempFolder temp;
    // A shell script takes the tool's place: it picks up the values after "--result" and
    // "--scan-one" and writes a bad result file for the bundle named "deep" or "huge".
    const auto child = temp.path / "child.sh";
    // Stands in for the tool's "--scan-one": writes the result named after "--result", by the bundle's name.
    olvar::testing::writeText(
        child, "#!/bin/sh\n"
               "while [ $# -gt 0 ]; do [ \"$1\" = --result ] && out=$2; [ \"$1\" = --scan-one ] && b=$2; "
               "shift; done\n"
               "case $b in\n"
               "  deep) head -c 200000 /dev/zero | tr '\\0' '[' > \"$out\" ;;\n"
               "  huge) { printf '{\"x\": \"'; head -c 40000000 /dev/zero | tr '\\0' a; printf '\"}'; } > "
               "\"$out\" ;;\n"
               "esac\n");
    fs::permissions(child, fs::perms::owner_all);
    // Two jobs so both run at once, with a 20-second limit so neither ends by timing out: each
    // failure must come from reading the result.
    vren::refresh::ChildScanner scanner(child, temp.path / "Library", temp.path / "scans", 2, 20s);
    std::map<std::string, std::string> failures;
    scanner.run({"deep", "huge"}, [&](const vren::refresh::ScanOutcome& outcome)
                { failures[outcome.bundle] = outcome.failure; });
    // Both scripts end without a crash or a failing status, so the failure each bundle gets is
    // that its result cannot be read.
    EXPECT_EQ(failures, (std::map<std::string, std::string>{{"deep", "gave no readable result"},
                                                            {"huge", "gave no readable result"}}));
}

TEST(RefreshCommandLine, OptionsAndTheirErrors)
{
    std::string error;
    // --plugin-path may repeat and its values keep their order; the other options take one value
    // each.
    const auto options =
        vren::refresh::parseOptions({"/lib", "--plugin-path", "/a", "--plugin-path", "/b", "--jobs", "3",
                                     "--timeout", "9", "--rescan", "--cache", "/c"},
                                    error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->library, "/lib");
    EXPECT_EQ(options->pluginPaths, (std::vector<fs::path>{"/a", "/b"}));
    EXPECT_EQ(options->jobs, 3);
    EXPECT_EQ(options->timeoutSeconds, 9);
    EXPECT_TRUE(options->rescan);
    EXPECT_FALSE(options->assetsOnly);
    EXPECT_EQ(options->cacheFolder(), "/c");
    // Without --jobs a default of at least one is chosen, and without --cache the cache lives in
    // the library's "cache" folder.
    EXPECT_GE(vren::refresh::parseOptions({"/lib"}, error)->jobs, 1);
    EXPECT_EQ(vren::refresh::parseOptions({"/lib"}, error)->cacheFolder(), "/lib/cache");

    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{}, "no library folder given"},
        {{"/lib", "--jobs", "0"}, "--jobs needs a whole number from 1 to 64"},
        {{"/lib", "--jobs", "many"}, "--jobs needs a whole number from 1 to 64"},
        {{"/lib", "--jobs", "65"}, "--jobs needs a whole number from 1 to 64"},
        {{"/lib", "--jobs", "100000000"}, "--jobs needs a whole number from 1 to 64"},
        {{"/lib", "--timeout"}, "--timeout needs a value"},
        {{"/lib", "--cache"}, "--cache needs a value"},
        {{"/lib", "--colour"}, "unknown option --colour"},
        {{"/lib", "/other"}, "more than one library folder given"},
    };
    for (const auto& [arguments, message] : refused)
    {
        error.clear();
        EXPECT_FALSE(vren::refresh::parseOptions(arguments, error).has_value()) << message;
        EXPECT_EQ(error, message);
    }
    // Commas every three digits from the right; numbers under 1,000 have none.
    EXPECT_EQ(vren::refresh::withThousands(1214), "1,214");
    EXPECT_EQ(vren::refresh::withThousands(1234567), "1,234,567");
    EXPECT_EQ(vren::refresh::withThousands(999), "999");
}

TEST(RefreshCommandLine, TheToolAnswersHelpAndRefusesABadCommandLine)
{
    TempFolder home;
    // --help ends with status 0, a command line missing a value with 2, and it still prints a
    // result line.
    EXPECT_EQ(ToolProcess({"--help"}, home.path).finish().status, 0);
    const auto bad = ToolProcess({"--jobs"}, home.path).finish();
    EXPECT_EQ(bad.status, 2);
    EXPECT_FALSE(bad.result().empty());
}
