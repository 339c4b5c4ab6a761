#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's macros (None, Bool, Status) break GoogleTest, so this header keeps X11 types opaque.
struct _XDisplay;

namespace olvar::testing
{

using Display = ::_XDisplay;
using Window = unsigned long;

/** A private Xvfb server, started on a free display number and killed when this goes away. */
class XvfbServer
{
public:
    XvfbServer(int width, int height);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return display != nullptr; }
    std::string name() const { return ":" + std::to_string(number); }
    Display* x() const { return display; }

private:
    int pid = -1;
    int number = -1;
    Display* display = nullptr;
};

/** A child process with its own environment additions; killed if still running at the end. With a
    stderr path, the child's standard error goes to that file (created or truncated), so a test can read
    what the process logged. */
class ChildProcess
{
public:
    ChildProcess(const std::string& program,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 const std::string& stderrPath = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /** The exit status once it ended within the timeout: the exit code, or 128 + signal. */
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    bool hasExited();
    int processId() const noexcept { return pid; }

private:
    int pid = -1;
    std::optional<int> status;
};

struct WindowInfo
{
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

/** Polls the server's window tree for a mapped top-level window with this exact title. */
std::optional<WindowInfo> waitForWindow(Display* display, const std::string& title,
                                        std::chrono::milliseconds timeout);

/** The window with this title once it has settled: the same native window at the same size and place for
    half a second (JUCE creates its window small and may replace it while it sets the title bar and size). */
std::optional<WindowInfo> waitForSettledWindow(Display* display, const std::string& title,
                                               std::chrono::milliseconds timeout);

/** All mapped windows with this exact title. */
std::vector<Window> windowsTitled(Display* display, const std::string& title);

/** True unless the window's size hints pin its minimum and maximum size to one value. */
bool isResizable(Display* display, Window window);

/** Resizes the window as a window manager would. */
void resize(Display* display, Window window, int width, int height);

/** Waits until the window reports this size. */
bool waitForSize(Display* display, Window window, int width, int height, std::chrono::milliseconds timeout);

/** True when the window lists WM_DELETE_WINDOW in its WM_PROTOCOLS, as a window manager checks. */
bool acceptsCloseRequests(Display* display, Window window);

/** Asks the window to close the way a window manager does: a WM_DELETE_WINDOW client message. */
void requestClose(Display* display, Window window);

/** Where every thread of the running process waits (gdb's backtraces), for whoever reads a failure. */
std::string stacksOf(const ChildProcess& app);

class Hands;

/** What closing an application's window came to: its exit status once it ended, else where its threads
    wait (gdb's backtraces), for whoever reads the failure. */
struct Closing
{
    std::optional<int> status;
    std::string hang;
};

/** Closes the application's window as a person does: a close request, and one more when the window is
    still there after a while (now and then it does not take the first, as a click is sometimes not taken
    right after a start, or it went to a native window JUCE has since replaced: the retry asks every window
    with the title); then waits for the process to end. When the set has unsaved changes the application
    asks about them first: with hands, the question is answered from the keyboard ("d": Discard). */
Closing closeAndWait(Display* display, Window window, ChildProcess& app,
                     const std::string& title = "Olvar Rack", Hands* hands = nullptr);

/** Reads the window's pixel at (x, y) as 0xRRGGBB. */
unsigned long pixelAt(Display* display, Window window, int x, int y);

/** Saves the window as a PNG with ImageMagick's import; true when the file was written. */
bool screenshot(const std::string& displayName, Window window, const std::string& path);

/** A picture of a window's pixels at one moment, each as 0xRRGGBB. */
struct WindowImage
{
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;

    bool empty() const { return pixels.empty(); }
    unsigned long at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

/** Reads the whole window; empty when it cannot be read (unmapped, gone). */
WindowImage grab(Display* display, Window window);

/** The pointer and the keyboard of one X server, driven through xdotool (XTEST), so that the application
    sees the same events a person's hands would produce. Coordinates are the screen's. */
class Hands
{
public:
    explicit Hands(std::string displayName) : display(std::move(displayName)) {}

    /** A click with this mouse button (1 the left, 3 the right). */
    bool click(int x, int y, int button = 1);
    /** Moves the pointer there (a click at the pointer's own place would wait for a move that never comes).
     */
    bool move(int x, int y);
    /** A click with a key held down ("alt", "ctrl", "shift"). */
    bool clickHolding(const std::string& heldKey, int x, int y);
    /** Presses at the start, moves in steps to the end and releases there. */
    bool drag(int fromX, int fromY, int toX, int toY, int steps = 8);
    /** Presses a key combination in xdotool's syntax ("ctrl+s", "Escape", "Return"). */
    bool key(const std::string& combination);
    bool type(const std::string& text);
    /** Gives the window the keyboard focus, as a window manager does when the window is clicked. */
    bool focus(Window window);

private:
    bool run(const std::string& arguments);
    std::string display;
};

/** The lines of a text file that begin with this prefix; none when the file cannot be read. */
std::vector<std::string> linesStartingWith(const std::string& path, const std::string& prefix);

/** A fresh folder below the system temp folder, removed with its contents at the end. */
class TempHome
{
public:
    TempHome();
    ~TempHome();
    const std::string& path() const { return dir; }

private:
    std::string dir;
};

} // namespace olvar::testing
