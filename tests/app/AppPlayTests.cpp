// The application played the way a performer plays it: the real binary under a private Xvfb, the mouse and
// keyboard driven through XTEST, the sound heard on a private JACK server. The library it browses is
// written here as a library refresh would leave it, with plugin states that the project's own host saved
// from the fixture synth, so the level heard follows each preset's gain.
//
// Waits are generous (30 s): they end as soon as what they wait for is there, and a first start of a freshly
// built application on a busy machine is slow.
//
// Positions are those of the window's default size (1100 x 680): the rail's entries, the perform screen's
// morph bar, macro knobs and header, the browser's LOAD pills and the set panel's list.

#include "AppHarness.h"
#include "JackDummyServer.h"

#include "BrowserIndex.h"
#include "JucePluginHost.h"
#include "PluginIndex.h"
#include "PluginRegistry.h"
#include "PresetLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

using namespace olvar::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;
constexpr unsigned long railBackground = 0x141519;
constexpr unsigned long accent = 0xf08a6e;
constexpr unsigned long savedSetRowFill = 0x1f2126;

// The rail: entries of the upper group from the top, 62 px apart; the lower group (Full, Test, Panic) from
// the bottom. The highlight of the active entry fills its band; (14, top + 30) lies inside it and clear of
// the icon and the label.
constexpr int railX = 39;
int upperEntryTop(int index)
{
    return 16 + 62 * index;
}
constexpr int performEntry = 0, browseEntry = 1, setEntry = 4, setupEntry = 5;
constexpr int testEntryTop = 680 - 74 - 62; // second from the bottom

// The perform screen starts at the rail's right edge (x 78).
constexpr int morphLeft = 78 + 591; // the morph bar: 419 px wide, right-aligned in its strip
constexpr int morphY = 218;
constexpr int padA = morphLeft + 30, padB = morphLeft + 419 - 30;
constexpr int thumbInset = 77, thumbWidth = 28, thumbTravel = 419 - 182;
constexpr int firstKnobX = 78 + 26 + 60, firstKnobY = 454; // the voice page's first macro knob
constexpr int headerY = 281;                               // the selected track's header row
constexpr int panelInnerRight = 78 + 996;
// Track 01's card, where the loaded preset is named.
constexpr int cardLeft = 90, cardTop = 46, cardWidth = 124, cardHeight = 72;

// The preset browser's list starts at y 98 with rows of 84 px; each row's LOAD pill ends 12 px from the
// list's right edge (x 1090) and is 64 px wide.
constexpr int loadPillX = 1046;
constexpr int loadPillFillX = 1018; // left of the pill's text
int loadPillY(int row)
{
    return 98 + 84 * row + 42;
}

// The setup screen's "Run First Refresh" button.
constexpr int firstRefreshX = 195, firstRefreshY = 149;

// The set panel's list of saved sets: rows of 48 px from y 250.
constexpr int savedSetX = 400, savedSetRowFillX = 125;
constexpr int firstSavedSetY = 274;

struct Preset
{
    const char* id;
    const char* title;
    float gain;
};
constexpr std::array<Preset, 2> presets{
    {{"bright-lead", "Bright Lead", 0.6f}, {"soft-pad", "Soft Pad", 0.3f}}};

const std::string pluginBundle = OLVAR_FIXTURE_OLVARTESTSYNTH;
const std::string pluginProduct = "OlvarTestSynth";
const std::string screenshots = OLVAR_SCREENSHOT_DIR;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(40ms);
    }
    return condition();
}

bool reddish(unsigned long pixel)
{
    const auto r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    return r > g + 12 && r > b + 12;
}

// The plugin's own state with its gain set, saved by the project's host as a refresh would store it.
void savePresetState(const Preset& preset, const fs::path& file)
{
    JucePluginHost host;
    const vren::core::SlotSelection voice{vren::core::SlotKind::Voice, 0};
    std::string name;
    std::vector<vren::core::ParameterDescriptor> descriptors;
    ASSERT_TRUE(host.loadSlotVst3(0, voice, juce::File(pluginBundle), name, descriptors)) << pluginBundle;
    host.setParameterValue(0, voice, "p0", preset.gain);
    ASSERT_TRUE(host.saveSlotState(0, voice, juce::File(file.string()))) << file;
}

/** One run of the application: Xvfb, JACK and a home folder outlive it, so a test can quit and start
    again on the same files. */
struct AppPlay : ::testing::Test
{
    JackDummyServer jack;
    XvfbServer x{screenWidth, screenHeight};
    TempHome home;
    Hands hands{x.name()};
    std::unique_ptr<ChildProcess> app;
    std::unique_ptr<JackLevelProbe> probe;
    WindowInfo window;
    int launches = 0;
    std::string log; // the running application's standard error

    /** What the application has logged so far, for failure messages. */
    std::string appSaid() const
    {
        std::string said;
        for (const auto& line : linesStartingWith(log, "Vren Rack"))
            said += "\n  " + line;
        return said;
    }

    void SetUp() override
    {
        ASSERT_TRUE(jack.running()) << "jackd did not start";
        ASSERT_TRUE(x.running()) << "Xvfb did not start";
        ASSERT_FALSE(home.path().empty());
    }

    fs::path libraryRoot() const
    {
        return fs::path(home.path()) / ".config/Application Support/Olvar/Library";
    }
    fs::path setsFolder() const { return fs::path(home.path()) / "Music/Olvar Rack/Sets"; }

    // What a library refresh leaves: the preset index, the plugin index and the registry of installed
    // plugins, and one state file per preset.
    void writeLibrary()
    {
        const auto paths = vren::library::LibraryPaths::under(libraryRoot());
        vren::library::initLibrary(paths.root);
        std::vector<vren::library::BrowserCard> cards;
        for (const auto& preset : presets)
        {
            const auto stateRef = std::string("plugin-states/") + preset.id + ".vststate";
            savePresetState(preset, paths.root / stateRef);
            if (HasFatalFailure())
                return;
            vren::library::BrowserCard card;
            card.presetId = preset.id;
            card.title = preset.title;
            card.category = "Synth";
            card.vendor = "Olvar Labs";
            card.product = pluginProduct;
            card.kind = "instrument";
            card.loadMechanism = "vren_state";
            card.loadRef = stateRef;
            card.pluginPath = pluginBundle;
            card.pluginFormat = "vst3";
            card.macros = {{0, "Level"}, {1, "Tune"}};
            cards.push_back(card);
        }
        ASSERT_TRUE(vren::library::writeIndex(cards, paths));

        vren::library::PluginCard plugin;
        plugin.pluginId = "olvar-labs-olvartestsynth";
        plugin.vendor = "Olvar Labs";
        plugin.product = pluginProduct;
        plugin.type = "instrument";
        plugin.presetCount = static_cast<std::int32_t>(presets.size());
        plugin.path = pluginBundle;
        plugin.format = "vst3";
        ASSERT_TRUE(vren::library::writePluginIndex({plugin}, paths));

        vren::registry::PluginRegistryEntry installed;
        installed.registryId = plugin.pluginId;
        installed.path = pluginBundle;
        installed.vendor = plugin.vendor;
        installed.product = pluginProduct;
        installed.kind = "instrument";
        ASSERT_TRUE(vren::registry::writeRegistry({installed}, paths.registry / "plugins.json"));
        ASSERT_TRUE(fs::exists(paths.index / "browser-index.json"));
    }

    /** Starts the application, waits for its window and its audio device, and connects the probe to the
        device's outputs. */
    void launch()
    {
        log = home.path() + "/stderr-" + std::to_string(++launches) + ".log";
        app = std::make_unique<ChildProcess>(OLVAR_APP_BINARY,
                                             std::vector<std::pair<std::string, std::string>>{
                                                 {"DISPLAY", x.name()},
                                                 {"HOME", home.path()},
                                                 {"JACK_DEFAULT_SERVER", jack.name()},
                                             },
                                             log);
        ASSERT_TRUE(waitForWindow(x.x(), "Olvar Rack", 30s).has_value())
            << "no window titled \"Olvar Rack\" appeared";
        // The window is mapped small and then given its size: wait for the size it settles at.
        ASSERT_TRUE(waitFor(
            [&]
            {
                const auto found = waitForWindow(x.x(), "Olvar Rack", 1s);
                if (found)
                    window = *found;
                return found && window.width == 1100;
            },
            30s))
            << "the window is " << window.width << " px wide";
        ASSERT_EQ(window.height, 680);

        const std::string running = "Vren Rack: audio device running: ";
        ASSERT_TRUE(waitFor([&] { return !linesStartingWith(log, running).empty(); }, 20s))
            << "the application reported no running audio device";

        // The device's two outputs are the only audio outputs besides the server's own: hearing them proves
        // the application plays on this JACK server.
        probe = std::make_unique<JackLevelProbe>();
        ASSERT_TRUE(probe->open());
        int connected = 0;
        ASSERT_TRUE(waitFor(
            [&]
            {
                connected += probe->listenTo("");
                return connected >= 2;
            },
            30s))
            << "the probe found " << connected << " output ports of the application";

        ASSERT_TRUE(waitFor([&] { return pixel(railX, 4) == railBackground; }, 30s))
            << "the rail was not painted";
        // Keyboard shortcuts reach the window that has the focus; a window manager gives it on a click.
        ASSERT_TRUE(hands.focus(window.id));
    }

    void quit()
    {
        ASSERT_TRUE(acceptsCloseRequests(x.x(), window.id));
        requestClose(x.x(), window.id);
        const auto status = app->waitForExit(20s);
        ASSERT_TRUE(status.has_value()) << "the application did not quit after the close request";
        EXPECT_EQ(*status, 0);
        probe.reset();
    }

    unsigned long pixel(int px, int py) const { return pixelAt(x.x(), window.id, px, py); }
    bool click(int px, int py) { return hands.click(window.x + px, window.y + py); }
    bool drag(int fromX, int fromY, int toX, int toY)
    {
        return hands.drag(window.x + fromX, window.y + fromY, window.x + toX, window.y + toY);
    }
    void shoot(const std::string& name)
    {
        EXPECT_TRUE(screenshot(x.name(), window.id, screenshots + "/" + name + ".png")) << name;
    }

    bool railHighlights(int top) const { return reddish(pixel(14, top + 30)); }

    WindowImage region(int left, int top, int width, int height) const
    {
        const auto whole = grab(x.x(), window.id);
        WindowImage part;
        if (whole.empty())
            return part;
        part.width = width;
        part.height = height;
        for (int py = top; py < top + height; ++py)
            for (int px = left; px < left + width; ++px)
                part.pixels.push_back(whole.at(px, py));
        return part;
    }
    WindowImage trackCard() const { return region(cardLeft, cardTop, cardWidth, cardHeight); }

    void openBrowse()
    {
        ASSERT_TRUE(click(railX, upperEntryTop(browseEntry) + 30));
        ASSERT_TRUE(waitFor([&] { return pixel(loadPillFillX, loadPillY(0)) == accent; }, 30s))
            << "the preset list did not show its LOAD pills";
    }

    /** Browse, LOAD on the preset's card; back on the perform screen with track 01's card changed. */
    void loadPreset(int row)
    {
        const auto cardBefore = trackCard();
        openBrowse();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(click(loadPillX, loadPillY(row)));
        ASSERT_TRUE(waitFor([&] { return railHighlights(upperEntryTop(performEntry)); }, 15s))
            << "LOAD did not return to the perform screen";
        ASSERT_TRUE(waitFor([&] { return trackCard().pixels != cardBefore.pixels; }, 30s))
            << "track 01's card does not show the loaded preset";
    }

    /** A library, the application started on it and a preset loaded from Browse. */
    void startWithPreset(int row)
    {
        writeLibrary();
        if (!HasFatalFailure())
            launch();
        if (!HasFatalFailure())
            loadPreset(row);
    }

    /** Taps the rail's Test entry and returns the peak the probe hears while the note holds (both device
        channels summed); 0 when nothing is heard. */
    float testNoteLevel()
    {
        probe->takePeak();
        if (!click(railX, testEntryTop + 30))
            return 0.0f;
        float peak = 0.0f;
        if (!waitFor(
                [&]
                {
                    peak = std::max(peak, probe->takePeak());
                    return peak > 0.02f;
                },
                30s))
            return 0.0f;
        // The note holds for two seconds: listen to a stretch of it, so the peak is the sine's amplitude.
        const auto end = Clock::now() + 300ms;
        while (Clock::now() < end)
        {
            std::this_thread::sleep_for(20ms);
            peak = std::max(peak, probe->takePeak());
        }
        return peak;
    }

    /** Waits for a stretch of 150 ms in which the probe hears nothing, until the deadline. */
    bool fallsSilentBy(Clock::time_point deadline)
    {
        while (Clock::now() < deadline)
        {
            probe->takePeak();
            std::this_thread::sleep_for(150ms);
            if (probe->takePeak() < 1e-4f)
                return true;
        }
        return false;
    }

    void silence()
    {
        ASSERT_TRUE(hands.key("Escape"));
        ASSERT_TRUE(fallsSilentBy(Clock::now() + 30s)) << "the note did not stop";
    }

    int thumbLeft(float position) const
    {
        return morphLeft + thumbInset + static_cast<int>(std::lround(position * thumbTravel));
    }
    /** The pointer x that puts the morph at this position: the thumb's centre follows the pointer. */
    int morphPointerX(float position) const { return thumbLeft(position) + thumbWidth / 2; }
    bool thumbAt(float position) const { return pixel(thumbLeft(position) + 3, morphY) == accent; }
};

} // namespace

TEST_F(AppPlay, FirstStartOpensSetupAndTheFirstRefreshFillsTheLibrary)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(waitFor([&] { return railHighlights(upperEntryTop(setupEntry)); }, 30s))
        << "the Setup entry is not highlighted: " << std::hex << pixel(14, upperEntryTop(setupEntry) + 30);
    EXPECT_EQ(pixel(14, upperEntryTop(performEntry) + 30), railBackground) << "Perform is highlighted too";

    // The library card's status line asks for the first refresh in the accent colour.
    const auto status = region(78 + 42, 114, 400, 16);
    ASSERT_FALSE(status.empty());
    EXPECT_GT(std::count_if(status.pixels.begin(), status.pixels.end(), reddish), 40)
        << "no first-run note on the Setup screen";
    shoot("setup-first-start");

    // "Run First Refresh": the tool beside the application scans the plugins shipped with it.
    const auto index = libraryRoot() / "index/browser-index.json";
    const auto noteBefore = region(78 + 42, 114, 400, 16);
    const auto started = [&]
    { return fs::exists(index) || region(78 + 42, 114, 400, 16).pixels != noteBefore.pixels; };
    ASSERT_TRUE(click(firstRefreshX, firstRefreshY));
    // A click the window was not ready for (it had just started) is what a person answers with a second one.
    if (!waitFor(started, 5s))
    {
        ASSERT_TRUE(click(firstRefreshX, firstRefreshY));
    }
    const bool indexed = waitFor([&] { return fs::exists(index); }, 90s);
    if (!indexed)
        shoot("setup-first-refresh-stuck");
    ASSERT_TRUE(indexed) << "the first refresh wrote no index; the application said:" << appSaid();
    // The first-run note gives way to the status of a finished refresh.
    ASSERT_TRUE(waitFor(
        [&]
        {
            const auto line = region(78 + 42, 114, 400, 16);
            return !line.empty() && std::none_of(line.pixels.begin(), line.pixels.end(), reddish);
        },
        30s))
        << "the setup screen still asks for the first refresh";
    shoot("setup-after-first-refresh");
    const auto cards = vren::library::readIndex(vren::library::LibraryPaths::under(libraryRoot()));
    EXPECT_GE(cards.size(), 15u) << "the example instrument's and effect's programs";
    EXPECT_TRUE(
        std::any_of(cards.begin(), cards.end(), [](const auto& c) { return c.kind == "instrument"; }));
    EXPECT_TRUE(std::any_of(cards.begin(), cards.end(), [](const auto& c) { return c.kind == "fx"; }));

    openBrowse();
    ASSERT_FALSE(HasFatalFailure());
    shoot("browse-after-first-refresh");
    quit();
}

TEST_F(AppPlay, PresetsLoadFromBrowseAndTheTestNoteFollowsTheirGain)
{
    writeLibrary();
    ASSERT_FALSE(HasFatalFailure());
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return railHighlights(upperEntryTop(performEntry)); }, 30s))
        << "with a library the application starts on the perform screen";
    EXPECT_FALSE(railHighlights(upperEntryTop(setupEntry)));

    openBrowse();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(pixel(loadPillFillX, loadPillY(1)), accent) << "the second preset's card is missing";
    shoot("browse-presets");

    std::array<float, presets.size()> levels{};
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE(presets[i].title);
        loadPreset(static_cast<int>(i));
        ASSERT_FALSE(HasFatalFailure());
        shoot(std::string("perform-") + presets[i].id);

        const auto tapped = Clock::now();
        levels[i] = testNoteLevel();
        // Summed over the two device channels: twice the synth's gain.
        EXPECT_NEAR(levels[i], 2.0f * presets[i].gain, 0.05f);

        // The note would hold for two seconds after the tap; Escape stops it before that.
        ASSERT_TRUE(hands.key("Escape"));
        EXPECT_TRUE(fallsSilentBy(tapped + 1900ms)) << "Escape did not silence the test note";
        ASSERT_TRUE(fallsSilentBy(Clock::now() + 5s));
    }
    EXPECT_NEAR(levels[0] / levels[1], presets[0].gain / presets[1].gain, 0.1f);
    quit();
}

TEST_F(AppPlay, MorphGlidesBetweenTheCapturedMacroSettings)
{
    startWithPreset(0);
    ASSERT_FALSE(HasFatalFailure());

    const auto uncapturedPad = pixel(padA - 20, morphY);
    ASSERT_TRUE(click(padA, morphY));
    ASSERT_TRUE(waitFor([&] { return pixel(padA - 20, morphY) != uncapturedPad; }, 30s))
        << "A was not captured";

    // Turning the level macro down: the knob follows a drag downwards.
    ASSERT_TRUE(drag(firstKnobX, firstKnobY, firstKnobX, firstKnobY + 100));
    ASSERT_TRUE(click(padB, morphY));
    ASSERT_TRUE(waitFor([&] { return thumbAt(1.0f); }, 30s))
        << "after capturing B the morph does not sit at B";
    shoot("morph-captured");

    const float atB = testNoteLevel();
    silence();
    ASSERT_FALSE(HasFatalFailure());
    const float presetLevel = 2.0f * presets[0].gain;
    EXPECT_GT(atB, 0.05f) << "the macro turned the sound off instead of down";
    EXPECT_LT(atB, 0.75f * presetLevel) << "turning the macro down did not make the note quieter";

    ASSERT_TRUE(drag(morphPointerX(1.0f), morphY, morphPointerX(0.0f) - 20, morphY));
    ASSERT_TRUE(waitFor([&] { return thumbAt(0.0f); }, 30s)) << "the thumb did not follow the drag to A";
    EXPECT_NEAR(testNoteLevel(), presetLevel, 0.05f) << "at A the preset's level comes back";
    silence();
    ASSERT_FALSE(HasFatalFailure());

    const float middle = 0.5f;
    ASSERT_TRUE(drag(morphPointerX(0.0f), morphY, morphPointerX(middle), morphY));
    ASSERT_TRUE(waitFor([&] { return thumbAt(middle); }, 30s)) << "the thumb did not follow the drag";
    shoot("morph-middle");
    EXPECT_NEAR(testNoteLevel(), presetLevel + (atB - presetLevel) * middle, 0.05f)
        << "half way, the level lies half way between A and B";
    silence();
    quit();
}

TEST_F(AppPlay, ASavedSetPlaysTheSameAfterARestart)
{
    startWithPreset(1);
    ASSERT_FALSE(HasFatalFailure());
    const float before = testNoteLevel();
    ASSERT_NEAR(before, 2.0f * presets[1].gain, 0.05f);
    silence();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(hands.key("ctrl+s"));
    ASSERT_TRUE(waitForWindow(x.x(), "Save set as", 15s).has_value())
        << "Ctrl+S opened no \"Save set as\" window";
    WindowInfo dialog;
    ASSERT_TRUE(waitFor(
        [&]
        {
            const auto found = waitForWindow(x.x(), "Save set as", 1s);
            if (found)
                dialog = *found;
            return found && dialog.width > 300 && dialog.height > 300;
        },
        30s))
        << "the dialog is " << dialog.width << " x " << dialog.height;
    EXPECT_TRUE(screenshot(x.name(), dialog.id, screenshots + "/save-dialog.png"));
    // The file name field runs along the dialog's foot, above its buttons; it holds the suggested name,
    // which the typed name replaces.
    ASSERT_TRUE(hands.click(dialog.x + dialog.width / 2, dialog.y + dialog.height - 63));
    ASSERT_TRUE(hands.key("ctrl+a"));
    ASSERT_TRUE(hands.type("Night Set"));
    EXPECT_TRUE(screenshot(x.name(), dialog.id, screenshots + "/save-dialog-named.png"));
    ASSERT_TRUE(hands.key("Return"));

    const auto set = setsFolder() / "Night Set.vrenrack";
    ASSERT_TRUE(waitFor([&] { return fs::exists(set / "project.json"); }, 15s))
        << "no " << (set / "project.json") << " after saving";
    EXPECT_TRUE(waitFor([&] { return windowsTitled(x.x(), "Save set as").empty(); }, 30s));
    std::size_t states = 0;
    for (const auto& entry : fs::directory_iterator(set / "plugin-states"))
        if (entry.is_regular_file() && entry.file_size() > 0)
            ++states;
    EXPECT_EQ(states, 1u) << "one plugin, one state file";

    quit();
    ASSERT_FALSE(HasFatalFailure());
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return railHighlights(upperEntryTop(performEntry)); }, 30s));
    const auto emptyCard = trackCard();

    ASSERT_TRUE(click(railX, upperEntryTop(setEntry) + 30));
    ASSERT_TRUE(waitFor([&] { return pixel(savedSetRowFillX, firstSavedSetY) == savedSetRowFill; }, 30s))
        << "the set panel lists no saved set";
    shoot("set-panel");
    ASSERT_TRUE(click(savedSetX, firstSavedSetY));
    ASSERT_TRUE(waitFor([&] { return trackCard().pixels != emptyCard.pixels; }, 15s))
        << "track 01 shows nothing after opening the saved set";
    shoot("perform-reopened-set");
    EXPECT_NEAR(testNoteLevel(), before, 0.05f)
        << "the reopened set does not sound as it was saved; the application said:" << appSaid();
    silence();
    quit();
}

TEST_F(AppPlay, ThePluginEditorOpensAndClosesWhileTheAppPlaysOn)
{
    startWithPreset(0);
    ASSERT_FALSE(HasFatalFailure());

    // "Open editor" is the rightmost button of the selected track's header.
    const auto panel = pixel(panelInnerRight - 4, headerY);
    int buttonRight = panelInnerRight - 4;
    while (buttonRight > 78 + 84 && pixel(buttonRight, headerY) == panel)
        --buttonRight;
    ASSERT_GT(buttonRight, 78 + 84 + 98) << "no button in the header";
    ASSERT_TRUE(click(buttonRight - 49, headerY));

    const auto editor = waitForWindow(x.x(), pluginProduct, 15s);
    ASSERT_TRUE(editor.has_value()) << "no window titled " << pluginProduct << " appeared";
    EXPECT_GT(editor->width, 100);
    EXPECT_GT(editor->height, 100);
    EXPECT_TRUE(screenshot(x.name(), editor->id, screenshots + "/plugin-editor.png"));

    ASSERT_TRUE(acceptsCloseRequests(x.x(), editor->id));
    requestClose(x.x(), editor->id);
    ASSERT_TRUE(waitFor([&] { return windowsTitled(x.x(), pluginProduct).empty(); }, 30s))
        << "the editor window stayed open";
    EXPECT_FALSE(app->hasExited()) << "closing the editor ended the application";
    EXPECT_EQ(windowsTitled(x.x(), "Olvar Rack").size(), 1u);

    // Still playing and still answering the user.
    EXPECT_NEAR(testNoteLevel(), 2.0f * presets[0].gain, 0.05f);
    silence();
    ASSERT_FALSE(HasFatalFailure());
    openBrowse();
    ASSERT_FALSE(HasFatalFailure());
    quit();
}
