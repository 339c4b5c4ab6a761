// The application at home on Linux, used as a Linux performer uses it: plugins chosen in the real file
// dialogs (the application's own, and the desktop's where one exists) by mouse and by keyboard, an audio
// server started after the application, a rate and buffer size chosen in Setup that the next start keeps,
// a library left where older versions kept it.
//
// Plugins are installed the way a user installs them: in ~/.vst3 of the test's home (links to the built
// bundles), which is where the dialogs open.

#include "AppPlay.h"
#include "AudioChecks.h"

using namespace olvar::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
const std::string loadTitle = "Load a VST3 into the selected slot (VOICE or FX)";
const std::string locateTitle = "Locate plugin for Olvar Labs OlvarTestSynth";
const fs::path exampleSynth = fs::path(OLVAR_APP_BINARY).parent_path() / "vst3" / "OlvarBloom.vst3";

// The application's own dialog, as it lays itself out (its window, without a window manager's frame).
constexpr int ownFirstRowX = 110, ownFirstRowY = 89, ownRowHeight = 22;
constexpr int ownOpenFromRight = 60, ownOpenFromBottom = 25;
// The desktop's dialog (GTK, as zenity shows it): the first row of its list, the OK button.
constexpr int gtkFirstRowX = 260, gtkFirstRowY = 83, gtkRowHeight = 23;
constexpr int gtkOkFromRight = 50, gtkOkFromBottom = 24;

struct AppOnLinux : AppPlay
{
    explicit AppOnLinux(bool serverRunning = true) : AppPlay(serverRunning) {}

    fs::path userPlugins() const { return fs::path(home.path()) / ".vst3"; }

    /** The example synth and the fixture synth, installed for this user (rows 1 and 2 of the dialogs). */
    void installPlugins()
    {
        fs::create_directories(userPlugins());
        fs::create_directory_symlink(exampleSynth, userPlugins() / "OlvarBloom.vst3");
        fs::create_directory_symlink(pluginBundle, userPlugins() / "OlvarTestSynth.vst3");
    }

    /** Waits for a dialog window with this title to be mapped at its full size, and gives it the keyboard
        as a window manager would. */
    WindowInfo dialog(const std::string& title)
    {
        WindowInfo found;
        const bool shown = waitFor(
            [&]
            {
                const auto w = waitForWindow(x.x(), title, 1s);
                if (w)
                    found = *w;
                return w && found.width > 300 && found.height > 300;
            },
            30s);
        EXPECT_TRUE(shown) << "no dialog titled \"" << title << "\"; the application said:" << appSaid();
        if (shown)
        {
            std::this_thread::sleep_for(500ms); // it lists its folder on a thread of its own
            EXPECT_TRUE(hands.focus(found.id));
        }
        return found;
    }

    bool dialogCloses(const std::string& title)
    {
        return waitFor([&] { return windowsTitled(x.x(), title).empty(); }, 30s);
    }

    /** Back in the window: a window manager gives the focus back when a dialog closes. */
    void backToWindow()
    {
        ASSERT_TRUE(hands.focus(window.id));
        ASSERT_TRUE(click(railX, upperEntryTop(performEntry) + 30));
        ASSERT_TRUE(waitFor([&] { return railHighlights(upperEntryTop(performEntry)); }, 15s));
    }

    /** Track 01's card changes from what it showed. */
    bool cardChangesFrom(const WindowImage& before)
    {
        return waitFor([&] { return trackCard().pixels != before.pixels; }, 30s);
    }

    /** The test note as heard: its level and pitch. */
    std::pair<float, double> testNote()
    {
        probe->startRecording();
        const float level = testNoteLevel();
        if (level < 0.02f)
        {
            shoot("test-note-unheard");
            ADD_FAILURE() << "the test note was not heard; the application said:" << appSaid();
        }
        auto heard = probe->takeRecording();
        silence();
        // Past the note's start, where it holds.
        const auto skip = std::min<std::size_t>(heard.size(), 4800);
        heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(skip));
        return {level, estimateFrequency(heard, 48000.0)};
    }

    /** Browse, then LOAD on a preset's card with Alt held: the plugin is located by hand. */
    void locateFromPreset(int row)
    {
        openBrowse();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(hands.clickHolding("alt", window.x + loadPillX, window.y + loadPillY(row)));
    }
};
/** No audio server until the test starts one. */
struct AppBeforeItsServer : AppOnLinux
{
    AppBeforeItsServer() : AppOnLinux(false) {}
};
} // namespace

// Ctrl+P, the application's own dialog (no desktop dialog on PATH): a bundle clicked and opened, then
// another typed by name. Each is heard at once.
TEST_F(AppOnLinux, CtrlPLoadsBundlesInTheApplicationsOwnDialogByMouseAndByKeyboard)
{
    installPlugins();
    writeLibrary();
    ASSERT_FALSE(HasFatalFailure());
    launch();
    ASSERT_FALSE(HasFatalFailure());

    // By mouse: the example synth's row, then Open.
    auto before = trackCard();
    ASSERT_TRUE(hands.key("ctrl+p"));
    auto d = dialog(loadTitle);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(screenshot(x.name(), d.id, screenshots + "/own-dialog.png"));
    ASSERT_TRUE(hands.click(d.x + ownFirstRowX, d.y + ownFirstRowY));
    EXPECT_TRUE(screenshot(x.name(), d.id, screenshots + "/own-dialog-bundle-selected.png"));
    ASSERT_TRUE(hands.click(d.x + d.width - ownOpenFromRight, d.y + d.height - ownOpenFromBottom));
    ASSERT_TRUE(dialogCloses(loadTitle)) << "Open did not take the selected bundle";
    ASSERT_TRUE(cardChangesFrom(before)) << "track 01 shows no plugin; the application said:" << appSaid();
    shoot("loaded-by-mouse-own-dialog");
    backToWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(testNote().first, 0.05f) << "the example synth is not heard";

    // By keyboard: the fixture synth's name typed, then Return.
    before = trackCard();
    ASSERT_TRUE(hands.key("ctrl+p"));
    d = dialog(loadTitle);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(hands.type("OlvarTestSynth.vst3"));
    ASSERT_TRUE(hands.key("Return"));
    ASSERT_TRUE(dialogCloses(loadTitle)) << "Return walked into the bundle instead of choosing it";
    ASSERT_TRUE(cardChangesFrom(before));
    backToWindow();
    ASSERT_FALSE(HasFatalFailure());
    const auto [level, pitch] = testNote();
    EXPECT_NEAR(level, 2.0f * 0.5f, 0.05f) << "the fixture synth at its default gain, on both channels";
    EXPECT_NEAR(pitch, noteFrequency(60), 1.5) << "middle C";
    quit();
}

// "Locate plugin for …": a preset whose plugin is not where its card says; Alt+LOAD asks for it. By keyboard,
// then by mouse; the location is remembered.
TEST_F(AppOnLinux, LocatePluginFindsTheBundleInTheApplicationsOwnDialogByKeyboardAndByMouse)
{
    installPlugins();
    writeLibraryAt(libraryRoot(), "/opt/nowhere/OlvarTestSynth.vst3");
    ASSERT_FALSE(HasFatalFailure());
    launch();
    ASSERT_FALSE(HasFatalFailure());

    locateFromPreset(0);
    ASSERT_FALSE(HasFatalFailure());
    auto d = dialog(locateTitle);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(hands.type((userPlugins() / "OlvarTestSynth.vst3").string()));
    ASSERT_TRUE(hands.key("Return"));
    ASSERT_TRUE(dialogCloses(locateTitle));
    backToWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(testNote().first, 2.0f * presets[0].gain, 0.05f) << "the located plugin with the preset";

    locateFromPreset(1);
    ASSERT_FALSE(HasFatalFailure());
    d = dialog(locateTitle);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(hands.click(d.x + ownFirstRowX, d.y + ownFirstRowY + ownRowHeight)); // OlvarTestSynth.vst3
    ASSERT_TRUE(hands.click(d.x + d.width - ownOpenFromRight, d.y + d.height - ownOpenFromBottom));
    ASSERT_TRUE(dialogCloses(locateTitle));
    backToWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(testNote().first, 2.0f * presets[1].gain, 0.05f);

    std::ifstream remembered(configFolder() / "plugin-paths.json");
    const std::string text((std::istreambuf_iterator<char>(remembered)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("OlvarTestSynth.vst3"), std::string::npos) << "the location is remembered:\n" << text;
    quit();
}

// The desktop's dialog (zenity): Ctrl+P by keyboard (the bundle's path typed), "Locate plugin for …" by mouse
// (the bundle's row, then OK). Bundles are folders there: chosen like one.
TEST_F(AppOnLinux, TheDesktopsDialogChoosesBundlesByKeyboardAndByMouse)
{
    ASSERT_TRUE(fs::exists("/usr/bin/zenity")) << "scripts/setup installs the desktop's dialog";
    desktopDialogs = true;
    installPlugins();
    writeLibraryAt(libraryRoot(), "/opt/nowhere/OlvarTestSynth.vst3");
    ASSERT_FALSE(HasFatalFailure());
    launch();
    ASSERT_FALSE(HasFatalFailure());

    auto before = trackCard();
    ASSERT_TRUE(hands.key("ctrl+p"));
    auto d = dialog(loadTitle);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(screenshot(x.name(), d.id, screenshots + "/desktop-dialog.png"));
    ASSERT_TRUE(hands.key("ctrl+l"));
    ASSERT_TRUE(hands.type((userPlugins() / "OlvarTestSynth.vst3").string()));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(hands.key("Return"));
    ASSERT_TRUE(dialogCloses(loadTitle));
    ASSERT_TRUE(cardChangesFrom(before)) << "the application said:" << appSaid();
    backToWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(testNote().first, 2.0f * 0.5f, 0.05f);

    locateFromPreset(0);
    ASSERT_FALSE(HasFatalFailure());
    d = dialog(locateTitle);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(hands.click(d.x + gtkFirstRowX, d.y + gtkFirstRowY + gtkRowHeight)); // OlvarTestSynth.vst3
    EXPECT_TRUE(screenshot(x.name(), d.id, screenshots + "/desktop-dialog-bundle-selected.png"));
    ASSERT_TRUE(hands.click(d.x + d.width - gtkOkFromRight, d.y + d.height - gtkOkFromBottom));
    ASSERT_TRUE(dialogCloses(locateTitle));
    backToWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(testNote().first, 2.0f * presets[0].gain, 0.05f);
    quit();
}

// No audio server when the application starts; the performer starts JACK five seconds later. The rack plays
// within two seconds of the server being there, without a restart.
TEST_F(AppBeforeItsServer, AJackServerStartedAfterTheApplicationIsPlayedOnWithinTwoSeconds)
{
    writeLibrary();
    ASSERT_FALSE(HasFatalFailure());
    launchWindow();
    ASSERT_FALSE(HasFatalFailure());
    loadPreset(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(linesStartingWith(log, "Vren Rack: audio device init failed: ").empty());

    std::this_thread::sleep_for(5s);
    ASSERT_TRUE(jack.start());
    const auto serverUp = Clock::now();
    probe = std::make_unique<JackLevelProbe>();
    ASSERT_TRUE(probe->open());
    auto lastTap = Clock::now() - 1s;
    float heard = 0.0f;
    int taps = 0;
    while (heard < 0.05f && Clock::now() - serverUp < 10s)
    {
        probe->listenTo("");
        if (Clock::now() - lastTap > 250ms)
        {
            // A pointer that does not move makes xdotool wait for it to: each tap lands a pixel apart.
            ASSERT_TRUE(click(railX + (++taps % 2), testEntryTop + 30));
            lastTap = Clock::now();
        }
        std::this_thread::sleep_for(20ms);
        heard = std::max(heard, probe->takePeak());
    }
    const auto after = std::chrono::duration<double>(Clock::now() - serverUp).count();
    RecordProperty("secondsToSound", std::to_string(after));
    ASSERT_GT(heard, 0.05f) << "nothing heard; the application said:" << appSaid();
    EXPECT_LT(after, 2.0) << "heard " << after << " s after the server appeared";
    EXPECT_FALSE(linesStartingWith(log, "Vren Rack: audio device appeared: ").empty()) << appSaid();
    silence();
    quit();
}

// ALSA, through a device of the test's own that plays into the JACK server (rate converted), chosen in
// Setup at 96 kHz and 128 samples. The next start opens it at those settings, and the synth is in tune.
TEST_F(AppOnLinux, TheRateAndBufferChosenInSetupAreKeptAndPlayInTune)
{
    // The test's ALSA world: only its device (the system's ALSA devices are none of its business here).
    const auto alsaConfig = fs::path(home.path()) / "alsa.conf";
    {
        std::ofstream out(alsaConfig);
        out << "pcm.rack96 {\n  type plug\n  slave.pcm \"rackjack\"\n"
               "  hint { show on description \"Rack test output\" }\n}\n"
               "pcm.rackjack {\n  type jack\n"
               "  playback_ports { 0 system:playback_1 1 system:playback_2 }\n}\n";
    }
    extraEnvironment = {{"ALSA_CONFIG_PATH", alsaConfig.string()}};
    writeLibrary();
    ASSERT_FALSE(HasFatalFailure());
    launch();
    ASSERT_FALSE(HasFatalFailure());
    loadPreset(0);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(click(railX, upperEntryTop(setupEntry) + 30));
    ASSERT_TRUE(waitFor([&] { return railHighlights(upperEntryTop(setupEntry)); }, 15s));
    // The audio card's settings column: the system picker, then rate and buffer below it.
    const int column = 78 + 26 + 16 + 340 + 24;
    const int systemY = 22 + 32 + 10 + 150 + 12 + 31 + 13, settingsY = systemY + 65;
    const auto choose = [&](int px, int py, const char* key, int presses)
    {
        // The picker's list opens on its current item; the keys move from there.
        ASSERT_TRUE(click(px, py));
        std::this_thread::sleep_for(500ms);
        for (int i = 0; i < presses; ++i)
            ASSERT_TRUE(hands.key(key));
        ASSERT_TRUE(hands.key("Return"));
        std::this_thread::sleep_for(1500ms);
    };
    choose(column + 100, systemY, "Up", 1); // ALSA, above JACK
    ASSERT_TRUE(waitFor(
        [&] { return !linesStartingWith(log, "Vren Rack: audio device running: Rack test output").empty(); },
        15s))
        << "ALSA's device did not open; the application said:" << appSaid();
    shoot("setup-alsa");
    // From 44.1 or 48 kHz to 96 kHz: 96 kHz lies 3 rows below 48 kHz, 4 below 44.1 kHz.
    const bool at48 =
        !linesStartingWith(log, "Vren Rack: audio device running: Rack test output, 48000").empty();
    choose(column + 40, settingsY, "Down", at48 ? 3 : 4);
    // 512 samples by default: 128 lies 12 rows above it.
    choose(column + 250, settingsY, "Up", 12);
    ASSERT_TRUE(waitFor(
        [&]
        {
            return !linesStartingWith(log, "Vren Rack: audio device running: Rack test output, 96000 Hz, 128 "
                                           "samples")
                        .empty();
        },
        15s))
        << "the application said:" << appSaid();
    shoot("setup-96k-128");
    quit();
    ASSERT_FALSE(HasFatalFailure());

    launch();
    ASSERT_FALSE(HasFatalFailure());
    const auto running = linesStartingWith(log, "Vren Rack: audio device running: ");
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(running.front(), "Vren Rack: audio device running: Rack test output, 96000 Hz, 128 samples")
        << "the next start opens the chosen device at the chosen settings";
    loadPreset(0);
    ASSERT_FALSE(HasFatalFailure());
    const auto [level, pitch] = testNote();
    EXPECT_NEAR(level, 2.0f * presets[0].gain, 0.1f);
    EXPECT_NEAR(pitch, noteFrequency(60), 1.5) << "in tune at 96 kHz";
    quit();
}

// A library where versions before the Linux folders kept it is found at the first start, moved to where
// Linux programs keep data, and plays.
TEST_F(AppOnLinux, TheFirstStartFindsALibraryLeftAtTheFormerPlace)
{
    writeLibraryAt(formerLibraryRoot(), pluginBundle);
    ASSERT_FALSE(HasFatalFailure());
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return railHighlights(upperEntryTop(performEntry)); }, 30s))
        << "with a library the application starts on the perform screen";
    EXPECT_TRUE(fs::exists(libraryRoot() / "index/browser-index.json")) << "moved to the data folder";
    EXPECT_FALSE(fs::exists(formerLibraryRoot()));
    loadPreset(1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(testNote().first, 2.0f * presets[1].gain, 0.05f);
    quit();
}
