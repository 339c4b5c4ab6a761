#pragma once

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
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace olvar::testing
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

inline constexpr int screenWidth = 1920;
inline constexpr int screenHeight = 1080;
inline constexpr unsigned long railBackground = 0x141519;
inline constexpr unsigned long accent = 0xf08a6e;
inline constexpr unsigned long savedSetRowFill = 0x1f2126;

// The rail: entries of the upper group from the top, 62 px apart; the lower group (Full, Test, Panic) from
// the bottom. The highlight of the active entry fills its band; (14, top + 30) lies inside it and clear of
// the icon and the label.
inline constexpr int railX = 39;
inline int upperEntryTop(int index)
{
    return 16 + 62 * index;
}
inline constexpr int performEntry = 0, browseEntry = 1, setEntry = 4, setupEntry = 5;
inline constexpr int testEntryTop = 680 - 74 - 62; // second from the bottom

// The perform screen starts at the rail's right edge (x 78).
inline constexpr int morphLeft = 78 + 591; // the morph bar: 419 px wide, right-aligned in its strip
inline constexpr int morphY = 218;
inline constexpr int padA = morphLeft + 30, padB = morphLeft + 419 - 30;
inline constexpr int thumbInset = 77, thumbWidth = 28, thumbTravel = 419 - 182;
inline constexpr int firstKnobX = 78 + 26 + 60, firstKnobY = 454; // the voice page's first macro knob
inline constexpr int headerY = 281;                               // the selected track's header row
inline constexpr int panelInnerRight = 78 + 996;
// Track 01's card, where the loaded preset is named.
inline constexpr int cardLeft = 90, cardTop = 46, cardWidth = 124, cardHeight = 72;

// The preset browser's list starts at y 98 with rows of 84 px; each row's LOAD pill ends 12 px from the
// list's right edge (x 1090) and is 64 px wide.
inline constexpr int loadPillX = 1046;
inline constexpr int loadPillFillX = 1018; // left of the pill's text
inline int loadPillY(int row)
{
    return 98 + 84 * row + 42;
}

// The setup screen's "Run First Refresh" button.
inline constexpr int firstRefreshX = 195, firstRefreshY = 149;

// The set panel's list of saved sets: rows of 48 px from y 250.
inline constexpr int savedSetX = 400, savedSetRowFillX = 125;
inline constexpr int firstSavedSetY = 274;

struct Preset
{
    const char* id;
    const char* title;
    float gain;
};
inline constexpr std::array<Preset, 2> presets{
    {{"bright-lead", "Bright Lead", 0.6f}, {"soft-pad", "Soft Pad", 0.3f}}};

inline const std::string pluginBundle = OLVAR_FIXTURE_OLVARTESTSYNTH;
inline const std::string pluginProduct = "OlvarTestSynth";
inline const std::string screenshots = OLVAR_SCREENSHOT_DIR;

inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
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

inline bool reddish(unsigned long pixel)
{
    const auto r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    return r > g + 12 && r > b + 12;
}

// The plugin's own state with its gain set, saved by the project's host as a refresh would store it.
inline void savePresetState(const Preset& preset, const fs::path& file)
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
    /** With serverRunning false, the JACK server is not started until the test starts it. */
    explicit AppPlay(bool serverRunning = true) : jack(2, serverRunning), serverAtStart(serverRunning) {}

    JackDummyServer jack;
    bool serverAtStart = true;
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
        ASSERT_EQ(jack.running(), serverAtStart) << "jackd did not start";
        ASSERT_TRUE(x.running()) << "Xvfb did not start";
        ASSERT_FALSE(home.path().empty());
    }

    /** Where Linux programs keep data: the library the application reads and the refresh fills. */
    fs::path libraryRoot() const { return fs::path(home.path()) / ".local/share/Olvar/Library"; }
    /** Where versions before the Linux folders kept it. */
    fs::path formerLibraryRoot() const
    {
        return fs::path(home.path()) / ".config/Application Support/Olvar/Library";
    }
    fs::path configFolder() const { return fs::path(home.path()) / ".config/Olvar"; }
    fs::path setsFolder() const { return fs::path(home.path()) / "Music/Olvar Rack/Sets"; }

    // What a library refresh leaves: the preset index, the plugin index and the registry of installed
    // plugins, and one state file per preset. The cards name the plugin at pluginPath.
    void writeLibrary() { writeLibraryAt(libraryRoot(), pluginBundle); }

    void writeLibraryAt(const fs::path& root, const std::string& pluginPath)
    {
        const auto paths = vren::library::LibraryPaths::under(root);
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
            card.pluginPath = pluginPath;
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
        plugin.path = pluginPath;
        plugin.format = "vst3";
        ASSERT_TRUE(vren::library::writePluginIndex({plugin}, paths));

        vren::registry::PluginRegistryEntry installed;
        installed.registryId = plugin.pluginId;
        installed.path = pluginPath;
        installed.vendor = plugin.vendor;
        installed.product = pluginProduct;
        installed.kind = "instrument";
        ASSERT_TRUE(vren::registry::writeRegistry({installed}, paths.registry / "plugins.json"));
        ASSERT_TRUE(fs::exists(paths.index / "browser-index.json"));
    }

    /** Whether the application finds the desktop's file dialog (zenity) on its PATH; without it, it uses
        its own. */
    bool desktopDialogs = false;
    /** More of the user's environment, for one test. */
    std::vector<std::pair<std::string, std::string>> extraEnvironment;

    /** The environment of a user of this home: every per-user folder below it, the test's servers. */
    std::vector<std::pair<std::string, std::string>> environment() const
    {
        const auto& h = home.path();
        (void)fs::create_directories(h + "/run");
        (void)fs::create_directories(h + "/no-dialogs");
        const char* path = std::getenv("PATH");
        std::vector<std::pair<std::string, std::string>> variables{
            {"DISPLAY", x.name()},
            {"HOME", h},
            {"XDG_CONFIG_HOME", h + "/.config"},
            {"XDG_DATA_HOME", h + "/.local/share"},
            {"XDG_CACHE_HOME", h + "/.cache"},
            {"XDG_RUNTIME_DIR", h + "/run"},
            {"JACK_DEFAULT_SERVER", jack.name()},
            // A folder with no programs in it: the application then has no desktop dialog to run.
            {"PATH", desktopDialogs && path != nullptr ? std::string(path) : h + "/no-dialogs"},
        };
        variables.insert(variables.end(), extraEnvironment.begin(), extraEnvironment.end());
        return variables;
    }

    /** Starts the application, waits for its window and its audio device, and connects the probe to the
        device's outputs. */
    void launch()
    {
        launchWindow();
        if (!HasFatalFailure())
            connectToDevice();
    }

    /** Starts the application and waits for its window, painted. */
    void launchWindow()
    {
        log = home.path() + "/stderr-" + std::to_string(++launches) + ".log";
        app = std::make_unique<ChildProcess>(OLVAR_APP_BINARY, environment(), log);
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
        // The window is looked up again each time: JUCE may replace its native window while it settles
        // (the title bar and border are set after creation), and the first one found is then gone.
        const bool painted = waitFor(
            [&]
            {
                if (const auto found = waitForWindow(x.x(), "Olvar Rack", 1s))
                    window = *found;
                return pixel(railX, 4) == railBackground;
            },
            30s);
        ASSERT_TRUE(painted) << "the rail was not painted:\n" << stacksOf(*app);
        // Keyboard shortcuts reach the window that has the focus; a window manager gives it on a click.
        ASSERT_TRUE(hands.focus(window.id));
    }

    /** Waits for the application's audio device and connects the probe to its outputs. */
    void connectToDevice()
    {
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
    }

    void quit()
    {
        ASSERT_TRUE(acceptsCloseRequests(x.x(), window.id));
        const auto closing = closeAndWait(x.x(), window.id, *app, "Olvar Rack", &hands);
        ASSERT_TRUE(closing.status.has_value()) << "the application did not quit after the close request:\n"
                                                << closing.hang;
        EXPECT_EQ(*closing.status, 0);
        probe.reset();
    }

    unsigned long pixel(int px, int py) const { return pixelAt(x.x(), window.id, px, py); }
    bool click(int px, int py, int button = 1) { return hands.click(window.x + px, window.y + py, button); }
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
        const auto shown = [&] { return pixel(loadPillFillX, loadPillY(0)) == accent; };
        ASSERT_TRUE(click(railX, upperEntryTop(browseEntry) + 30));
        // A click a window just started was not ready for is what a person answers with a second one.
        if (!waitFor(shown, 3s))
        {
            ASSERT_TRUE(click(railX + 1, upperEntryTop(browseEntry) + 30));
        }
        const bool pills = waitFor(shown, 30s);
        if (!pills)
            shoot("browse-without-pills");
        ASSERT_TRUE(pills) << "the preset list did not show its LOAD pills; the application said:"
                           << appSaid();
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
        const auto heard = [&]
        {
            peak = std::max(peak, probe->takePeak());
            return peak > 0.02f;
        };
        // A tap the window did not take (now and then the first after a dialog or a start) is tapped again.
        if (!waitFor(heard, 3s) && !click(railX + 1, testEntryTop + 30))
            return 0.0f;
        if (!waitFor(heard, 30s))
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

} // namespace olvar::testing
