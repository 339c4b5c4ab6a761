#pragma once

// Helpers for tests that render real components: the application's look and feel, component snapshots,
// screenshots in the build folder, mouse events sent to a component, and a message loop turned for a
// while so timers fire as they do in the running application.

#include "AppLookAndFeel.h"
#include "MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace olvar::testing
{

/** Makes the application's look and feel the default while it lives, as the application does. */
class ScopedAppLookAndFeel
{
public:
    ScopedAppLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel); }
    ~ScopedAppLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
    ScopedAppLookAndFeel(const ScopedAppLookAndFeel&) = delete;
    ScopedAppLookAndFeel& operator=(const ScopedAppLookAndFeel&) = delete;

    AppLookAndFeel lookAndFeel;
};

/** What the component paints (children included), at scale 1, on an opaque background. */
inline juce::Image render(juce::Component& component, juce::Colour background = juce::Colour(0xff17181c))
{
    juce::Image image(juce::Image::ARGB, std::max(1, component.getWidth()),
                      std::max(1, component.getHeight()), true);
    juce::Graphics g(image);
    g.fillAll(background);
    component.paintEntireComponent(g, false);
    return image;
}

/** Saves the image as <build>/screenshots/<name>.png for a person to look at; returns the file. */
inline juce::File saveScreenshot(const juce::Image& image, const std::string& name)
{
    const juce::File folder(OLVAR_SCREENSHOT_DIR);
    (void)folder.createDirectory();
    const auto file = folder.getChildFile(juce::String(name) + ".png");
    (void)file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}

/** The pixel's colour as 0xRRGGBB (alpha dropped). */
inline juce::uint32 rgbAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB() & 0xffffffu;
}

/** Sends one mouse event of the given kind to the component at a point of its own, as a real pointer
    would (the desktop's main mouse source, left button for presses and drags). */
enum class Mouse
{
    down,
    drag,
    up,
    wheel
};

/** Whether two 0xRRGGBB colours differ by at most tolerance in each channel. */
inline bool near(juce::uint32 a, juce::uint32 b, int tolerance = 3)
{
    const auto ca = juce::Colour(0xff000000 | a), cb = juce::Colour(0xff000000 | b);
    return std::abs(ca.getRed() - cb.getRed()) <= tolerance &&
           std::abs(ca.getGreen() - cb.getGreen()) <= tolerance &&
           std::abs(ca.getBlue() - cb.getBlue()) <= tolerance;
}

/** How many pixels of the area are near the 0xRRGGBB colour (an alpha byte in it is ignored). */
inline int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::uint32 rgb, int tolerance = 40)
{
    int count = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near(rgbAt(image, x, y), rgb & 0xffffffu, tolerance) ? 1 : 0;
    return count;
}

inline void send(juce::Component& component, Mouse kind, juce::Point<float> at, float wheelDeltaY = 0.0f)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto buttons = kind == Mouse::up || kind == Mouse::wheel
                             ? juce::ModifierKeys()
                             : juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const juce::MouseEvent event(source, at, buttons, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                                 now, at, now, 1, false);
    switch (kind)
    {
    case Mouse::down:
        component.mouseDown(event);
        break;
    case Mouse::drag:
        component.mouseDrag(event);
        break;
    case Mouse::up:
        component.mouseUp(event);
        break;
    case Mouse::wheel:
    {
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = wheelDeltaY;
        component.mouseWheelMove(event, wheel);
        break;
    }
    }
}

/** Turns the message loop for the given time, so timers and posted calls run as in the application. */
inline void runMessageLoop(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
    {
        pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace olvar::testing
