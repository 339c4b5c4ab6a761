/*
 * Helpers for end-to-end tests that run the real application on a private Xvfb server. XvfbServer
 * starts the server, learns its display number and keeps one Xlib connection open until
 * destruction. ChildProcess forks and execs the program with extra environment and an optional
 * stderr log, then reaps it. The window functions find viewable windows by exact title on that
 * connection, wait for them to appear, settle or resize, read pixels, and send close requests the
 * way a window manager would. Hands drives xdotool and screenshot drives ImageMagick's import
 * through the display name. TempHome provides a scratch directory removed on destruction.
 */
#include "AppHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace olvar::testing
{

namespace
{
using Clock = std::chrono::steady_clock;

// Reads the display number Xvfb writes to -displayfd once it accepts connections.
int readDisplayNumber(int fd, std::chrono::milliseconds timeout)
{
    std::string text;
    const auto deadline = Clock::now() + timeout;
    (void)::fcntl(fd, F_SETFL, O_NONBLOCK);
    while (Clock::now() < deadline)
    {
        char buffer[32];
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
        {
            text.append(buffer, static_cast<std::size_t>(n));
            // Xvfb ends the number with a newline, so "99\n" parses as 99. A read that stops
            // before the newline keeps waiting.
            if (text.find('\n') != std::string::npos)
                return std::atoi(text.c_str());
        }
        else if (n == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::string textProperty(Display* display, Window w, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is counted in 32-bit units, so up to 4096 bytes are read and longer titles are
    // cut off. The property is not deleted.
    if (XGetWindowProperty(display, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr)
    {
        // Only 8-bit data is taken, copied as raw bytes with no encoding conversion; any other
        // format yields an empty title.
        if (format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

// The title as a window manager reads it: _NET_WM_NAME, else WM_NAME in whatever encoding it is set.
std::string titleOf(Display* display, Window w)
{
    auto title = textProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False));
    // WM_NAME is used only when _NET_WM_NAME is absent or empty.
    return title.empty() ? textProperty(display, w, XA_WM_NAME) : title;
}

// Depth-first, each window before its children. Only viewable windows whose title matches exactly
// are collected, but unmapped windows are still descended into.
void collectTitled(Display* display, Window w, const std::string& title, std::vector<Window>& out)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, w, &attributes) != 0 && attributes.map_state == IsViewable &&
        titleOf(display, w) == title)
        out.push_back(w);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that vanished between the two queries ends this branch rather than the whole walk.
    if (XQueryTree(display, w, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        collectTitled(display, children[i], title, out);
    if (children != nullptr)
        XFree(children);
}

// Returning 0 makes Xlib carry on after errors such as BadWindow. The handler is installed
// process-wide, so it covers every connection in the test.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
} // windows may vanish while we walk the tree
} // namespace

XvfbServer::XvfbServer(int width, int height)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    // If fork fails, pid is -1. The parent then closes the only write end, so readDisplayNumber
    // sees end of file and the constructor returns with no display.
    pid = ::fork();
    if (pid == 0)
    {
        ::close(fds[0]);
        // For example 1280 by 800 gives the screen spec "1280x800x24".
        const auto screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const auto displayFd = std::to_string(fds[1]);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                 "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    number = readDisplayNumber(fds[0], std::chrono::seconds(20));
    ::close(fds[0]);
    if (number < 0)
        return;
    XSetErrorHandler(ignoreXErrors);
    display = XOpenDisplay(name().c_str());
    // A window manager interns these before any client starts; toolkits (JUCE among them) only look
    // them up, and without them a window never advertises or answers WM_DELETE_WINDOW.
    if (display != nullptr)
        for (const char* atom : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
                                 "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"})
            XInternAtom(display, atom, False);
}

// The client connection is closed before the server is terminated, and the server is reaped so no
// zombie remains. A pid of 0 or less means no server was started.
XvfbServer::~XvfbServer()
{
    if (display != nullptr)
        XCloseDisplay(display);
    if (pid > 0)
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

ChildProcess::ChildProcess(const std::string& program,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const std::string& stderrPath)
{
    pid = ::fork();
    if (pid == 0)
    {
        if (!stderrPath.empty())
        {
            // The log is truncated, so each run starts from an empty file.
            const int log = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Without the file the test would read an empty log and mistake it for a silent process.
            if (log < 0 || ::dup2(log, STDERR_FILENO) < 0)
                ::_exit(126);
            ::close(log);
        }
        // The variables are set only in the child, after fork, so the test process's environment
        // is unchanged. execl does no PATH search, so program must be a path.
        for (const auto& [key, value] : environment)
            ::setenv(key.c_str(), value.c_str(), 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

// Only a still-running process is killed, and it is reaped right away.
ChildProcess::~ChildProcess()
{
    if (pid > 0 && !hasExited())
    {
        ::kill(pid, SIGKILL);
        int raw = 0;
        ::waitpid(pid, &raw, 0);
    }
}

bool ChildProcess::hasExited()
{
    // The status is cached because a reaped process cannot be waited for again.
    if (status)
        return true;
    int raw = 0;
    if (pid <= 0 || ::waitpid(pid, &raw, WNOHANG) != pid)
        return false;
    // A normal exit gives its code, and a signal gives 128 plus its number: SIGKILL gives 137.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Polls every 20 ms and returns nothing on timeout. A process already seen exiting returns at
    // once.
    while (!hasExited() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return status;
}

std::vector<Window> windowsTitled(Display* display, const std::string& title)
{
    std::vector<Window> found;
    // XSync makes the server finish earlier requests before the tree is walked.
    XSync(display, False);
    collectTitled(display, DefaultRootWindow(display), title, found);
    return found;
}

std::optional<WindowInfo> waitForWindow(Display* display, const std::string& title,
                                        std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline)
    {
        const auto found = windowsTitled(display, title);
        if (!found.empty())
        {
            WindowInfo info;
            // The first match in depth-first order is used. The position is translated to root
            // coordinates, and the size is the window's own, without border.
            info.id = found.front();
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, info.id, &attributes);
            Window child = 0;
            XTranslateCoordinates(display, info.id, DefaultRootWindow(display), 0, 0, &info.x, &info.y,
                                  &child);
            info.width = attributes.width;
            info.height = attributes.height;
            return info;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

std::optional<WindowInfo> waitForSettledWindow(Display* display, const std::string& title,
                                               std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::optional<WindowInfo> last;
    int unchanged = 0;
    while (Clock::now() < deadline)
    {
        // Each round waits up to 200 ms for the window and compares it with the previous reading.
        const auto found = waitForWindow(display, title, std::chrono::milliseconds(200));
        const bool same = found && last && found->id == last->id && found->width == last->width &&
                          found->height == last->height && found->x == last->x && found->y == last->y;
        unchanged = same ? unchanged + 1 : 0;
        last = found;
        // Five unchanged comparisons, six equal readings in a row, count as settled; with the 100
        // ms pause that is at least about half a second. On timeout the last reading is returned,
        // which may be unsettled or empty.
        if (unchanged >= 5)
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
}

bool isResizable(Display* display, Window window)
{
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied) == 0)
        return true;
    const bool bothLimits = (hints.flags & PMinSize) != 0 && (hints.flags & PMaxSize) != 0;
    // Fixed only when both limits are set and equal in both directions: minimum and maximum both
    // 800 by 600 give false.
    return !(bothLimits && hints.min_width == hints.max_width && hints.min_height == hints.max_height);
}

void resize(Display* display, Window window, int width, int height)
{
    // Nothing here waits for the new size; use waitForSize for that.
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
}

bool waitForSize(Display* display, Window window, int width, int height, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline)
    {
        XWindowAttributes attributes{};
        // Polls every 50 ms for an exact match of both dimensions.
        if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.width == width &&
            attributes.height == height)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool acceptsCloseRequests(Display* display, Window window)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    // The window counts as closable only if its WM_PROTOCOLS list names WM_DELETE_WINDOW, which is
    // why XvfbServer interns these atoms.
    if (XGetWMProtocols(display, window, &protocols, &count) != 0)
    {
        const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        for (int i = 0; i < count; ++i)
            found = found || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return found;
}

void requestClose(Display* display, Window window)
{
    // The message matches what a window manager sends: WM_PROTOCOLS, format 32, the
    // WM_DELETE_WINDOW atom and a timestamp. With no event mask it goes to the client that created
    // the window.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

std::string stacksOf(const ChildProcess& app)
{
    // The file is named after the process id, so parallel runs do not collide. The shell's exit
    // status is ignored; whatever gdb printed, error text included, is returned and the file
    // removed.
    const auto file =
        std::filesystem::temp_directory_path() / ("olvar-stacks-" + std::to_string(app.processId()) + ".txt");
    (void)std::system(("gdb -p " + std::to_string(app.processId()) +
                       " -batch -ex 'thread apply all bt 20' > '" + file.string() + "' 2>&1")
                          .c_str());
    std::ifstream in(file);
    std::string stacks{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(file);
    return stacks;
}

Closing closeAndWait(Display* display, Window window, ChildProcess& app, const std::string& title,
                     Hands* hands)
{
    using namespace std::chrono_literals;
    requestClose(display, window);
    Closing closing;
    // The waits are shorter when keyboard answers are possible. At most that is 3 plus six times 4
    // s, 27 s, with hands, and 10 plus 60 s without.
    closing.status = app.waitForExit(hands != nullptr ? 3s : 10s);
    // As a person would: a question about unsaved changes is answered from the keyboard ("d": Discard), again
    // when a key went to a window that was not ready for it; a close request that was not taken is made
    // again, to whatever window carries the title now (JUCE can replace its native window while it settles),
    // and a question it raises is answered in turn.
    for (int attempt = 0; attempt < 6 && !closing.status.has_value(); ++attempt)
    {
        // Without hands no question is looked for, so every round sends the close request again.
        const auto questions =
            hands != nullptr ? windowsTitled(display, "Unsaved changes") : std::vector<Window>{};
        for (const auto question : questions)
        {
            hands->focus(question);
            hands->key("d");
        }
        if (questions.empty())
        {
            requestClose(display, window);
            for (const auto w : windowsTitled(display, title))
                requestClose(display, w);
        }
        closing.status = app.waitForExit(hands != nullptr ? 4s : 10s);
    }
    // A process still running after every attempt is left alive, and its thread stacks are stored
    // in hang.
    if (!closing.status.has_value())
        closing.hang = stacksOf(app);
    return closing;
}

unsigned long pixelAt(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // An all-ones value marks a failed read; a real pixel, masked to 24 bits, can never equal it.
    if (image == nullptr)
        return 0xffffffffUL;
    const auto pixel = XGetPixel(image, 0, 0) & 0xffffffUL;
    XDestroyImage(image);
    return pixel;
}

bool screenshot(const std::string& displayName, Window window, const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const auto command =
        "import -display " + displayName + " -window " + std::to_string(window) + " '" + path + "'";
    // Success needs both a zero exit and a non-empty file.
    return std::system(command.c_str()) == 0 && std::filesystem::file_size(path) > 0;
}

WindowImage grab(Display* display, Window window)
{
    WindowImage picture;
    XWindowAttributes attributes{};
    // A window that is not viewable, or cannot be read, yields an empty picture of zero size.
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return picture;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.reserve(static_cast<std::size_t>(picture.width) *
                           static_cast<std::size_t>(picture.height));
    // Pixels are row-major, so pixel (x, y) is at index y times width plus x, masked to RGB.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels.push_back(XGetPixel(image, x, y) & 0xffffffUL);
    XDestroyImage(image);
    return picture;
}

bool Hands::run(const std::string& arguments)
{
    // DISPLAY is set for this one command only. Output is discarded, and only a zero exit counts
    // as success.
    const auto command = "DISPLAY=" + display + " xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool Hands::click(int x, int y, int button)
{
    // --sync waits until the pointer has arrived before clicking; button 1 is the left button.
    return run("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click " +
               std::to_string(button));
}

bool Hands::move(int x, int y)
{
    return run("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
}

bool Hands::clickHolding(const std::string& heldKey, int x, int y)
{
    // The key stays down for the click and is released afterwards.
    return run("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " keydown " + heldKey +
               " click 1 keyup " + heldKey);
}

bool Hands::drag(int fromX, int fromY, int toX, int toY, int steps)
{
    std::string arguments =
        "mousemove --sync " + std::to_string(fromX) + " " + std::to_string(fromY) + " mousedown 1";
    // Points are linear with integer division, and the last step lands exactly on the target: from
    // 0 to 10 in 3 steps gives 3, 6, 10. steps must be at least 1.
    for (int i = 1; i <= steps; ++i)
        arguments += " mousemove --sync " + std::to_string(fromX + (toX - fromX) * i / steps) + " " +
                     std::to_string(fromY + (toY - fromY) * i / steps);
    return run(arguments + " mouseup 1");
}

bool Hands::key(const std::string& combination)
{
    // --clearmodifiers releases modifiers held at the time for the duration of the keystroke.
    return run("key --clearmodifiers " + combination);
}

bool Hands::type(const std::string& text)
{
    std::string quoted = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s'
    // for the shell. Keys are typed 20 ms apart.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return run("type --delay 20 " + quoted + "'");
}

bool Hands::focus(Window window)
{
    // --sync returns only once the window has the focus.
    return run("windowfocus --sync " + std::to_string(window));
}

std::vector<std::string> linesStartingWith(const std::string& path, const std::string& prefix)
{
    std::vector<std::string> found;
    std::ifstream file(path);
    // A match at position 0 means the line starts with the prefix. An empty prefix matches every
    // line, and a missing file gives no lines.
    for (std::string line; std::getline(file, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

TempHome::TempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "olvar-app-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the directory. On failure dir stays empty, and
    // the destructor removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr)
        dir = pattern;
}

TempHome::~TempHome()
{
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}

} // namespace olvar::testing
