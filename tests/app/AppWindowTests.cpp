#include "AppHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace olvar::testing;
using namespace std::chrono_literals;

namespace
{
constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;
constexpr unsigned long background = 0x17181c;

struct AppFixture : ::testing::Test
{
    XvfbServer x{screenWidth, screenHeight};
    TempHome home;

    void SetUp() override
    {
        ASSERT_TRUE(x.running()) << "Xvfb did not start";
        ASSERT_FALSE(home.path().empty());
    }

    std::unique_ptr<ChildProcess> launch(const std::string& stderrPath = {})
    {
        return launchFor(home, stderrPath);
    }

    /** The application as started by the user whose home this is: every per-user folder below it. */
    std::unique_ptr<ChildProcess> launchFor(const TempHome& user, const std::string& stderrPath = {})
    {
        const auto& h = user.path();
        std::filesystem::create_directories(h + "/run");
        return std::make_unique<ChildProcess>(OLVAR_APP_BINARY,
                                              std::vector<std::pair<std::string, std::string>>{
                                                  {"DISPLAY", x.name()},
                                                  {"HOME", h},
                                                  {"XDG_CONFIG_HOME", h + "/.config"},
                                                  {"XDG_DATA_HOME", h + "/.local/share"},
                                                  {"XDG_CACHE_HOME", h + "/.cache"},
                                                  {"XDG_RUNTIME_DIR", h + "/run"},
                                              },
                                              stderrPath);
    }

    // JUCE paints asynchronously after mapping; wait until the bottom middle (below the first screen's
    // cards) shows the background.
    bool waitForPaint(const WindowInfo& w)
    {
        for (int i = 0; i < 100; ++i)
        {
            if (pixelAt(x.x(), w.id, w.width / 2, w.height - 10) == background)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};
} // namespace

TEST_F(AppFixture, OpensCentredResizableWindowAndQuitsCleanlyOnClose)
{
    auto app = launch();
    const auto window = waitForSettledWindow(x.x(), "Olvar Rack", 30s);
    ASSERT_TRUE(window.has_value()) << "no window titled \"Olvar Rack\" appeared";

    EXPECT_EQ(window->width, 1100);
    EXPECT_EQ(window->height, 680);
    EXPECT_NEAR(window->x, (screenWidth - 1100) / 2, 2);
    EXPECT_NEAR(window->y, (screenHeight - 680) / 2, 2);

    ASSERT_TRUE(waitForPaint(*window)) << std::hex << pixelAt(x.x(), window->id, 550, 670);
    EXPECT_EQ(pixelAt(x.x(), window->id, window->width - 5, window->height - 5), background);

    EXPECT_TRUE(screenshot(x.name(), window->id, std::string(OLVAR_SCREENSHOT_DIR) + "/main-window.png"));

    // Resizing as a window manager does after a drag: the window takes the new size and paints it.
    // (With the native title bar the corner resizer is the window manager's, so JUCE hides its own.)
    EXPECT_TRUE(isResizable(x.x(), window->id));
    resize(x.x(), window->id, 1300, 820);
    const auto resized = waitForSize(x.x(), window->id, 1300, 820, 10s);
    ASSERT_TRUE(resized) << "the window did not take the new size";
    // Patient: on a loaded machine the repaint after a resize waits its turn behind other applications.
    bool painted = false;
    for (int i = 0; i < 200 && !painted; ++i, std::this_thread::sleep_for(50ms))
        painted = pixelAt(x.x(), window->id, 1290, 810) == background;
    EXPECT_TRUE(painted) << "the grown area was not painted";
    EXPECT_TRUE(
        screenshot(x.name(), window->id, std::string(OLVAR_SCREENSHOT_DIR) + "/main-window-resized.png"));

    ASSERT_TRUE(acceptsCloseRequests(x.x(), window->id));
    const auto closing = closeAndWait(x.x(), window->id, *app);
    ASSERT_TRUE(closing.status.has_value()) << "the application did not quit after the close request:\n"
                                            << closing.hang;
    EXPECT_EQ(*closing.status, 0);
    EXPECT_TRUE(windowsTitled(x.x(), "Olvar Rack").empty());
}

TEST_F(AppFixture, SecondLaunchLeavesTheRunningInstanceAlone)
{
    auto first = launch();
    const auto window = waitForSettledWindow(x.x(), "Olvar Rack", 30s);
    ASSERT_TRUE(window.has_value());

    auto second = launch();
    const auto secondStatus = second->waitForExit(20s);
    ASSERT_TRUE(secondStatus.has_value()) << "a second instance kept running";
    EXPECT_EQ(*secondStatus, 0);
    EXPECT_EQ(windowsTitled(x.x(), "Olvar Rack").size(), 1u);
    EXPECT_FALSE(first->hasExited());

    const auto closing = closeAndWait(x.x(), window->id, *first);
    EXPECT_EQ(closing.status, std::optional<int>(0)) << closing.hang;
}

// The engine opens the audio device and every MIDI input when it starts, and says so on stderr whether
// or not a device opened. A second launch must quit before that, or it takes the devices of the
// instance it defers to.
TEST_F(AppFixture, SecondLaunchOpensNoAudioOrMidiDevice)
{
    const std::string engineLine = "Vren Rack: audio device";
    const auto firstLog = home.path() + "/first-stderr.log";
    const auto secondLog = home.path() + "/second-stderr.log";

    auto first = launch(firstLog);
    const auto window = waitForSettledWindow(x.x(), "Olvar Rack", 30s);
    ASSERT_TRUE(window.has_value());
    // Without this the absence below would prove nothing: the line must be one a start does write.
    ASSERT_FALSE(linesStartingWith(firstLog, engineLine).empty())
        << "the running instance never reported its audio device";

    auto second = launch(secondLog);
    const auto secondStatus = second->waitForExit(20s);
    ASSERT_TRUE(secondStatus.has_value()) << "a second instance kept running";
    EXPECT_EQ(*secondStatus, 0);
    for (const auto& line : linesStartingWith(secondLog, engineLine))
        ADD_FAILURE() << "the second instance started the engine: " << line;
    EXPECT_FALSE(first->hasExited());

    const auto closing = closeAndWait(x.x(), window->id, *first);
    EXPECT_EQ(closing.status, std::optional<int>(0)) << closing.hang;
}

// One copy per user, not per machine: another user (here, another home with its own runtime folder) starts
// and plays while the first one's copy runs.
TEST_F(AppFixture, AnotherUsersCopyRunsBesideTheFirst)
{
    auto first = launch();
    const auto window = waitForSettledWindow(x.x(), "Olvar Rack", 30s);
    ASSERT_TRUE(window.has_value());

    TempHome otherUser;
    auto second = launchFor(otherUser);
    bool both = false;
    for (int i = 0; i < 600 && !both; ++i, std::this_thread::sleep_for(50ms))
        both = windowsTitled(x.x(), "Olvar Rack").size() == 2;
    EXPECT_TRUE(both) << "the other user's copy opened no window";
    EXPECT_FALSE(second->hasExited()) << "the other user's copy was turned away";
    EXPECT_FALSE(first->hasExited());
    EXPECT_TRUE(std::filesystem::exists(otherUser.path() + "/run/olvar-rack.lock"))
        << "the lock lives in the user's runtime folder";

    const auto windows = windowsTitled(x.x(), "Olvar Rack");
    ASSERT_EQ(windows.size(), 2u);
    // Which window is whose does not matter: each close ends one copy, and both must end.
    requestClose(x.x(), windows[0]);
    requestClose(x.x(), windows[1]);
    for (auto* copy : {first.get(), second.get()})
    {
        auto status = copy->waitForExit(10s);
        if (!status.has_value())
        {
            for (const auto w : windowsTitled(x.x(), "Olvar Rack"))
                requestClose(x.x(), w);
            status = copy->waitForExit(20s);
        }
        EXPECT_EQ(status, std::optional<int>(0));
    }
}
