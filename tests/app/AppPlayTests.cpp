// Presets from Browse, the test note, snapshots and the morph, a set saved and opened again, the editor
// (the fixture and its positions: AppPlay.h).

#include "AppPlay.h"
#include "ProjectIO.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

using namespace olvar::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
    // The set open at a clean exit opens again by itself.
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return railHighlights(upperEntryTop(performEntry)); }, 30s));
    shoot("perform-set-opened-at-start");
    EXPECT_NEAR(testNoteLevel(), before, 0.05f)
        << "the set open at the last exit did not open again; the application said:" << appSaid();
    silence();
    quit();
    ASSERT_FALSE(HasFatalFailure());

    // Told to start empty, it does; the saved set opens from the set panel.
    const auto preferences = fs::path(home.path()) / ".config/Olvar/preferences.json";
    std::string kept;
    {
        std::ifstream in(preferences);
        kept.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NE(kept.find("\"openLastSetAtStart\": true"), std::string::npos) << kept;
    kept.replace(kept.find("\"openLastSetAtStart\": true"), 26, "\"openLastSetAtStart\": false");
    std::ofstream(preferences) << kept;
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

// The performer moves the voice into a process of its own from its slot's menu (a right click on its block
// in the chain), and its process then crashes while the app plays: the app lives on, the window says so in
// the warning colour, and the plugin is back at once with the preset's sound.
TEST_F(AppPlay, APluginInItsOwnProcessCrashesAndComesBackWithItsSound)
{
    startWithPreset(0);
    ASSERT_FALSE(HasFatalFailure());
    const auto children = [&]
    {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc"))
        {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto close = text.rfind(") ");
            if (text.find("(vren-plugin-hos") == std::string::npos || close == std::string::npos)
                continue;
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            int parent = 0;
            rest >> state >> parent;
            if (parent == app->processId() && state != "Z")
                found.push_back(std::stoi(name));
        }
        return found;
    };
    ASSERT_TRUE(children().empty()) << "plugins run in the app's process unless asked";

    constexpr int sourceX = 130, chainY = headerY + 43;
    ASSERT_TRUE(click(sourceX, chainY, 3));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(click(sourceX + 60, chainY + 10)); // "Run in a process of its own", the menu's first item
    ASSERT_TRUE(waitFor([&] { return children().size() == 1; }, 20s)) << "no plugin process started";
    EXPECT_NEAR(testNoteLevel(), 2.0f * presets[0].gain, 0.05f) << "the preset's sound, from the process";
    silence();
    ASSERT_FALSE(HasFatalFailure());

    const auto crashed = children().front();
    ASSERT_EQ(::kill(crashed, SIGSEGV), 0);
    ASSERT_TRUE(waitFor(
        [&]
        {
            const auto now = children();
            return now.size() == 1 && now.front() != crashed;
        },
        20s))
        << "the plugin's process was not started again";
    EXPECT_FALSE(app->hasExited());
    const auto bannerWarns = [&]
    {
        const auto banner = region(100, 620, 600, 40);
        return std::any_of(banner.pixels.begin(), banner.pixels.end(), reddish);
    };
    EXPECT_TRUE(waitFor(bannerWarns, 10s)) << "the crash is told in the warning colour";
    EXPECT_TRUE(screenshot(x.name(), window.id, screenshots + "/plugin-crashed.png"));
    EXPECT_NEAR(testNoteLevel(), 2.0f * presets[0].gain, 0.05f) << "back with its last state";
    silence();
    ASSERT_FALSE(HasFatalFailure());
    quit();
}

// The application killed at fifty moments while a performer works on track 01 (mute and solo from the
// header): every next start offers the unsaved work, and the copy it recovers holds every edit made longer
// ago than the copy's interval (one second here, set in the preferences) and the keeper's tick, and it
// is what the window shows once recovered.
TEST_F(AppPlay, KilledAtFiftyMomentsEveryStartRecoversTheEditsOlderThanTheInterval)
{
    fs::create_directories(configFolder());
    std::ofstream(configFolder() / "preferences.json") << R"({"recoverySeconds": 1})";
    startWithPreset(0);
    ASSERT_FALSE(HasFatalFailure());

    struct State
    {
        bool muted = false, soloed = false;
        bool operator==(const State&) const = default;
    };
    constexpr int muteX = 394, soloX = 427;
    const auto lit = [&](int centreX)
    {
        const auto button = region(centreX - 8, headerY - 7, 16, 14);
        return std::any_of(button.pixels.begin(), button.pixels.end(), reddish);
    };
    const auto shown = [&] { return State{lit(muteX), lit(soloX)}; };
    const auto describe = [](const State& s)
    { return std::string(s.muted ? "muted" : "not muted") + (s.soloed ? ", soloed" : ", not soloed"); };

    State now;
    std::mt19937 random(2026);
    // The copy's interval, the keeper's one-second tick, and the slack of a busy machine.
    constexpr auto settled = 3500ms;
    const auto recovery = configFolder() / "recovery" / "Unsaved.vrenrack";
    for (int run = 0; run < 50; ++run)
    {
        SCOPED_TRACE("kill " + std::to_string(run + 1));
        std::vector<State> states{now};    // before the edits, then after each
        std::vector<Clock::time_point> at; // when each edit showed
        const auto edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e)
        {
            const bool mute = random() % 2 == 0;
            auto next = now;
            (mute ? next.muted : next.soloed) = !(mute ? next.muted : next.soloed);
            // A click the window was not ready for (right after a start or a question) is clicked again, as a
            // person would; only while the header still shows the state before it.
            bool took = false;
            for (int attempt = 0; attempt < 4 && !took; ++attempt)
            {
                if (shown() == now)
                {
                    // From elsewhere: a click where the pointer already is waits for a move that never comes.
                    ASSERT_TRUE(hands.move(window.x + 700, window.y + 600));
                    ASSERT_TRUE(click(mute ? muteX : soloX, headerY));
                }
                took = waitFor([&] { return shown() == next; }, 3s);
            }
            ASSERT_TRUE(took) << "the header shows " << describe(shown()) << " instead of " << describe(next);
            now = next;
            states.push_back(now);
            at.push_back(Clock::now());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5000));
        const auto killedAt = Clock::now();
        ASSERT_EQ(::kill(app->processId(), SIGKILL), 0);
        ASSERT_TRUE(app->waitForExit(10s).has_value());

        ASSERT_TRUE(fs::exists(recovery / "project.json")) << "no recovery copy was left";
        const auto copy = vren::project::load(recovery.string());
        const State kept{copy.project.rack.track(0).muted, copy.project.rack.track(0).soloed};
        std::size_t oldest = 0; // the states the copy may hold: after the last settled edit, or later
        for (std::size_t e = 0; e < at.size(); ++e)
            if (killedAt - at[e] > settled)
                oldest = e + 1;
        EXPECT_NE(std::find(states.begin() + static_cast<std::ptrdiff_t>(oldest), states.end(), kept),
                  states.end())
            << "the copy holds " << describe(kept)
            << "; after the last edit older than the interval the track was " << describe(states[oldest]);

        launchWindow();
        ASSERT_FALSE(HasFatalFailure());
        // The question's native window is the one to type into once it has settled (JUCE may replace it while
        // it sets it up).
        const auto question = waitForSettledWindow(x.x(), "Unsaved work", 30s);
        ASSERT_TRUE(question.has_value()) << "the start after the kill offered no recovery";
        const auto answered = [&] { return windowsTitled(x.x(), "Unsaved work").empty(); };
        for (int attempt = 0; attempt < 3 && !answered(); ++attempt)
        {
            for (const auto asking : windowsTitled(x.x(), "Unsaved work"))
            {
                ASSERT_TRUE(hands.focus(asking));
                ASSERT_TRUE(hands.key("r"));
            }
            (void)waitFor(answered, 5s);
        }
        ASSERT_TRUE(answered()) << "the question did not take its answer";
        ASSERT_TRUE(hands.focus(window.id));
        ASSERT_TRUE(waitFor([&] { return shown() == kept; }, 15s))
            << "recovered, the header shows " << describe(shown()) << " instead of " << describe(kept);
        if (run == 0)
            shoot("recovered-after-kill");
        now = kept;
    }
    quit();
}
