#pragma once

// What the tests of the Setup screen and of the overlays share: the palette they check, taps and hovers,
// the card areas, a window shot beside the rail, and the Setup fixture.

#include "CardPaint.h"
#include "ModeRail.h"
#include "SeqInfoPanel.h"
#include "SetPanel.h"
#include "SetupView.h"
#include "SourcePicker.h"
#include "TestFiles.h"
#include "Theme.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

using namespace olvar::testing;

namespace screen_test
{

// The window's content area beside the 78 px rail.
constexpr int contentWidth = 1022;
constexpr int contentHeight = 680;

constexpr juce::uint32 screenBackground = 0x17181c;
constexpr juce::uint32 cardFill = 0x1f2126;
constexpr juce::uint32 infoPanelFill = 0x1b1d22;
constexpr juce::uint32 primary = 0xffeef0f4;
constexpr juce::uint32 secondary = 0xff9298a2;
constexpr juce::uint32 muted = 0xff6b7280;
constexpr juce::uint32 accent = 0xfff08a6e;

inline juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

/** Whether the image shows exactly this text in this font and colour, drawn into `area` on a plain
    background: every pixel of `compared` (default: the area) must match the text drawn alone. */
inline ::testing::AssertionResult paintsText(const juce::Image& image, juce::Rectangle<int> area,
                                             const juce::String& text, const juce::Font& font,
                                             juce::uint32 argb, juce::uint32 backgroundRgb,
                                             juce::Justification justification = juce::Justification::topLeft,
                                             juce::Rectangle<int> compared = {})
{
    juce::Image expected(juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g(expected);
        g.fillAll(juce::Colour(0xff000000 | backgroundRgb));
        g.setColour(juce::Colour(argb));
        g.setFont(font);
        g.drawText(text, area, justification, true);
    }
    if (compared.isEmpty())
        compared = area;
    compared = compared.getIntersection(image.getBounds());
    int differing = 0;
    for (int y = compared.getY(); y < compared.getBottom(); ++y)
        for (int x = compared.getX(); x < compared.getRight(); ++x)
            differing += near(rgbAt(image, x, y), rgbAt(expected, x, y), 2) ? 0 : 1;
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ from \"" << text << "\" in "
                                         << area.toString() << " compared over " << compared.toString();
}

inline juce::Font plain(float size)
{
    return vren::ui::theme::plain(size);
}
inline juce::Font medium(float size)
{
    return vren::ui::theme::medium(size);
}

inline juce::Point<float> centreOf(const juce::Component& c)
{
    return c.getLocalBounds().getCentre().toFloat();
}

inline juce::Point<float> centreOf(juce::Rectangle<int> r)
{
    return r.getCentre().toFloat();
}

/** A press and release in the middle of the component, as a tap of the real pointer. */
inline void tap(juce::Component& component)
{
    send(component, Mouse::down, centreOf(component));
    send(component, Mouse::up, centreOf(component));
}

/** A tap at a point of the component. */
inline void tapAt(juce::Component& component, juce::Point<float> at)
{
    send(component, Mouse::down, at);
    send(component, Mouse::up, at);
}

inline juce::MouseEvent pointerEvent(juce::Component& component, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(), 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, at, now, 0, false);
}

/** The pointer moving over the component without a button (hover). */
inline void hover(juce::Component& component, juce::Point<float> at)
{
    component.mouseMove(pointerEvent(component, at));
}

inline void leave(juce::Component& component)
{
    component.mouseExit(pointerEvent(component, {-5.0f, -5.0f}));
}

struct CardAreas
{
    juce::Rectangle<int> image;
    juce::Rectangle<int> text;
};

/** Where the card painting puts a card's artwork and texts. */
inline CardAreas cardAreas(juce::Rectangle<int> bounds)
{
    juce::Image scratch(juce::Image::ARGB, 4, 4, true);
    juce::Graphics g(scratch);
    CardAreas areas;
    vren::ui::cardpaint::paintCardFrame(g, bounds, false, areas.image, areas.text);
    return areas;
}

inline bool cardLooksHighlighted(const juce::Image& image, juce::Rectangle<int> cardBounds)
{
    const auto frame = cardBounds.reduced(6);
    return near(rgbAt(image, frame.getCentreX(), frame.getY()), accent & 0xffffffu, 40);
}

/** The whole window as the user sees it: the rail on the left, the screen beside it, an overlay above. */
inline juce::Image windowShot(juce::Component& screen, juce::Component* overlay,
                              const juce::String& activeRailEntry)
{
    olvar::rack::ui::RackDefaultRailModel model;
    ModeRail rail;
    rail.entries = model.entries();
    rail.activeId = activeRailEntry;
    rail.setSize(78, contentHeight);

    juce::Image image(juce::Image::ARGB, 78 + contentWidth, contentHeight, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff000000 | screenBackground));
    rail.paintEntireComponent(g, false);
    g.setOrigin(78, 0);
    g.reduceClipRegion(0, 0, contentWidth, contentHeight); // a screen fills only its own area
    screen.paintEntireComponent(g, false);
    if (overlay != nullptr)
        overlay->paintEntireComponent(g, false);
    return image;
}

inline std::vector<MidiInputsCard::Input> twoKeyboards()
{
    return {{"KeyStep 37", "usb-keystep-1", 0}, {"Pocket Sequencer", "usb-pocket-2", 1}};
}

// ---------------------------------------------------------------------------------------------------------
// Setup screen

struct Setup : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SetupView view;
    std::vector<juce::String> fired;

    void SetUp() override
    {
        view.version = "0.12.0";
        view.onInputDevice = [this](const juce::String& name) { fired.push_back("input " + name); };
        view.onOutputDevice = [this](const juce::String& name) { fired.push_back("output " + name); };
        view.onRefresh = [this](bool assetsOnly)
        { fired.push_back(assetsOnly ? "refresh assets" : "refresh full"); };
        view.onCancelRefresh = [this] { fired.push_back("cancel"); };
        view.onRefreshMidi = [this] { fired.push_back("refresh midi"); };
        view.onMidiRole = [this](const juce::String& identifier, int role)
        { fired.push_back("role " + identifier + " " + juce::String(role)); };
        view.setSize(contentWidth, contentHeight);
    }

    /** What the owner writes before applying a run state. */
    void pushRunState(bool firstRun, bool running, const juce::String& status)
    {
        view.libraryPath = "/home/olvar/.config/Olvar Rack/Library";
        view.libraryStatus = status;
        view.firstRun = firstRun;
        view.running = running;
        view.applyRunState();
    }

    void pushRealisticDevices()
    {
        view.setAudioState({"Built-in Audio", "Scarlett 4i4 USB"}, "Scarlett 4i4 USB",
                           utf8("In 1-2 \xc2\xb7 In 3-4"), {"Built-in Audio", "Scarlett 4i4 USB"},
                           "Scarlett 4i4 USB");
        view.setMidiInputs(twoKeyboards());
    }

    // Lines of the cards at the window's content size, from the layout rules.
    static juce::Rectangle<int> statusLine() { return {42, 64 + 50, 938, 16}; }
    static juce::Rectangle<int> detailLine() { return {42, 64 + 106, 938, 16}; }
    // The audio card's left column (its pickers and their texts) and the settings column beside it.
    static juce::Rectangle<int> pairsLine() { return {42, 226 + 63, 340, 15}; }
    static juce::Rectangle<int> settingsColumn() { return {42 + 340 + 24, 226, 340, 138}; }
};

} // namespace screen_test

using namespace screen_test;
