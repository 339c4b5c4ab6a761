/*
 * Tests the Setup screen and three overlays drawn above the screens: the set panel, the source
 * picker and the sequencing info panel. Each fixture wires every callback of its component to push
 * a short string into `fired`, so a case asserts the exact sequence of events that one tap or
 * selection caused. Layout is checked against exact rectangles derived from the content size
 * beside the 78 px rail. Painting is checked by redrawing a text alone and comparing pixels, and
 * pointer input goes through `send`, `mouseMove` and `mouseExit`. Screenshot tests compose the
 * rail, a Setup screen and an overlay with `windowShot` and save the images.
 */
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

namespace
{

// The window's content area beside the 78 px rail.
constexpr int contentWidth = 1022;
constexpr int contentHeight = 680;

// The three fills are bare RGB and are given an opaque alpha where used. The four text colours
// carry their full ARGB, both for drawing and for comparing with `findColour`.
constexpr juce::uint32 screenBackground = 0x17181c;
constexpr juce::uint32 cardFill = 0x1f2126;
constexpr juce::uint32 infoPanelFill = 0x1b1d22;
constexpr juce::uint32 primary = 0xffeef0f4;
constexpr juce::uint32 secondary = 0xff9298a2;
constexpr juce::uint32 muted = 0xff6b7280;
constexpr juce::uint32 accent = 0xfff08a6e;

// Wraps a literal as UTF-8. This is needed wherever an expected text holds characters beyond
// ASCII, so that it compares equal to the component's own strings.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// Compares two colours channel by channel, ignoring alpha by forcing it opaque. Each of red, green
// and blue may differ by at most `tolerance`: 0x101010 and 0x131313 match at 3, but 0x101010 and
// 0x141414 don't.
bool near(juce::uint32 a, juce::uint32 b, int tolerance = 3)
{
    const auto ca = juce::Colour(0xff000000 | a), cb = juce::Colour(0xff000000 | b);
    return std::abs(ca.getRed() - cb.getRed()) <= tolerance &&
           std::abs(ca.getGreen() - cb.getGreen()) <= tolerance &&
           std::abs(ca.getBlue() - cb.getBlue()) <= tolerance;
}

// Counts the pixels of `area` whose RGB lies within `tolerance` of `rgb`. The area is clipped to
// the image first, so a rectangle partly off the image counts only its visible part, and one fully
// off counts 0.
int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::uint32 rgb, int tolerance = 40)
{
    int count = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near(rgbAt(image, x, y), rgb & 0xffffffu, tolerance) ? 1 : 0;
    return count;
}

/** Whether the image shows exactly this text in this font and colour, drawn into `area` on a plain
    background: every pixel of `compared` (default: the area) must match the text drawn alone. */
::testing::AssertionResult paintsText(const juce::Image& image, juce::Rectangle<int> area,
                                      const juce::String& text, const juce::Font& font, juce::uint32 argb,
                                      juce::uint32 backgroundRgb,
                                      juce::Justification justification = juce::Justification::topLeft,
                                      juce::Rectangle<int> compared = {})
{
    // The expected image has the rendered image's size, so both share coordinates. The text is
    // drawn alone on the given background, with ellipsis allowed because the last drawText
    // argument is true.
    juce::Image expected(juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g(expected);
        g.fillAll(juce::Colour(0xff000000 | backgroundRgb));
        g.setColour(juce::Colour(argb));
        g.setFont(font);
        g.drawText(text, area, justification, true);
    }
    // An empty `compared` means the text area itself. A wider area also checks that nothing else
    // is drawn around the text; a narrower one leaves out neighbouring text that shares the box.
    if (compared.isEmpty())
        compared = area;
    compared = compared.getIntersection(image.getBounds());
    int differing = 0;
    // Every pixel counts, so even with a 2-level tolerance per channel one stray glyph pixel fails
    // the check, and the message reports how many pixels differ.
    for (int y = compared.getY(); y < compared.getBottom(); ++y)
        for (int x = compared.getX(); x < compared.getRight(); ++x)
            differing += near(rgbAt(image, x, y), rgbAt(expected, x, y), 2) ? 0 : 1;
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ from \"" << text << "\" in "
                                         << area.toString() << " compared over " << compared.toString();
}

juce::Font plain(float size)
{
    return vren::ui::theme::plain(size);
}
juce::Font medium(float size)
{
    return vren::ui::theme::medium(size);
}

juce::Point<float> centreOf(const juce::Component& c)
{
    return c.getLocalBounds().getCentre().toFloat();
}

juce::Point<float> centreOf(juce::Rectangle<int> r)
{
    return r.getCentre().toFloat();
}

/** A press and release in the middle of the component, as a tap of the real pointer. */
void tap(juce::Component& component)
{
    send(component, Mouse::down, centreOf(component));
    send(component, Mouse::up, centreOf(component));
}

/** A tap at a point of the component. */
void tapAt(juce::Component& component, juce::Point<float> at)
{
    send(component, Mouse::down, at);
    send(component, Mouse::up, at);
}

// Builds a pointer event at `at` with no buttons or modifiers; zero pressure, orientation,
// rotation and tilt; the component as both event and origin component; and a timestamp of now.
juce::MouseEvent pointerEvent(juce::Component& component, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(), 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, at, now, 0, false);
}

/** The pointer moving over the component without a button (hover). */
void hover(juce::Component& component, juce::Point<float> at)
{
    // Calls mouseMove directly rather than through a window peer, so no window is needed for hover
    // tests.
    component.mouseMove(pointerEvent(component, at));
}

void leave(juce::Component& component)
{
    // The point (−5, −5) lies outside any component, where the pointer would be after leaving it.
    component.mouseExit(pointerEvent(component, {-5.0f, -5.0f}));
}

struct CardAreas
{
    juce::Rectangle<int> image;
    juce::Rectangle<int> text;
};

/** Where the card painting puts a card's artwork and texts. */
CardAreas cardAreas(juce::Rectangle<int> bounds)
{
    // paintCardFrame fills the two rectangles as out-parameters. The 4 × 4 scratch image only
    // gives the Graphics something to draw into, so the painted frame is thrown away and only the
    // areas are kept.
    juce::Image scratch(juce::Image::ARGB, 4, 4, true);
    juce::Graphics g(scratch);
    CardAreas areas;
    vren::ui::cardpaint::paintCardFrame(g, bounds, false, areas.image, areas.text);
    return areas;
}

bool cardLooksHighlighted(const juce::Image& image, juce::Rectangle<int> cardBounds)
{
    // Samples one pixel, the middle of the top edge of the card inset by 6 px. The card counts as
    // lit when that pixel is within 40 per channel of the accent colour.
    const auto frame = cardBounds.reduced(6);
    return near(rgbAt(image, frame.getCentreX(), frame.getY()), accent & 0xffffffu, 40);
}

/** The whole window as the user sees it: the rail on the left, the screen beside it, an overlay above. */
juce::Image windowShot(juce::Component& screen, juce::Component* overlay, const juce::String& activeRailEntry)
{
    // Builds a fresh rail with the default entries at 78 × content height, marks `activeRailEntry`
    // as active, and paints the rail at the left of a 1100 × 680 image.
    olvar::rack::ui::RackDefaultRailModel model;
    ModeRail rail;
    rail.entries = model.entries();
    rail.activeId = activeRailEntry;
    rail.setSize(78, contentHeight);

    juce::Image image(juce::Image::ARGB, 78 + contentWidth, contentHeight, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff000000 | screenBackground));
    rail.paintEntireComponent(g, false);
    // Moving the origin by 78 puts the screen's (0, 0) just right of the rail. The overlay is
    // painted after the screen into the same clipped area, so it covers the screen.
    g.setOrigin(78, 0);
    g.reduceClipRegion(0, 0, contentWidth, contentHeight); // a screen fills only its own area
    screen.paintEntireComponent(g, false);
    if (overlay != nullptr)
        overlay->paintEntireComponent(g, false);
    return image;
}

// Two inputs, the first with role 0 and the second with role 1, so tests see both role texts.
std::vector<MidiInputsCard::Input> twoKeyboards()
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

    // Each callback records its arguments; for example, choosing role 1 for "usb-pocket-2" records
    // "role usb-pocket-2 1".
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
        // Every field is written before `applyRunState`, and the tests then expect the buttons,
        // progress bar and status line to match these fields.
        view.libraryPath = "/home/olvar/.config/Olvar Rack/Library";
        view.libraryStatus = status;
        view.firstRun = firstRun;
        view.running = running;
        view.applyRunState();
    }

    void pushRealisticDevices()
    {
        // An input device with two stereo pairs and two outputs, with each picker on its second
        // device, plus two MIDI inputs.
        view.setAudioState({"Built-in Audio", "Scarlett 4i4 USB"}, "Scarlett 4i4 USB",
                           utf8("In 1-2 \xc2\xb7 In 3-4"), {"Built-in Audio", "Scarlett 4i4 USB"},
                           "Scarlett 4i4 USB");
        view.setMidiInputs(twoKeyboards());
    }

    // Lines of the cards at the window's content size, from the layout rules.
    static juce::Rectangle<int> statusLine() { return {42, 64 + 50, 938, 16}; }
    // The status and detail lines are text rows of the library card. x 42 is the card's 26 plus 16
    // px of padding, and 938 is its inner width. The card starts at y 64, so the lines sit at 114
    // and 170.
    static juce::Rectangle<int> detailLine() { return {42, 64 + 106, 938, 16}; }
    // The audio card's left column (its pickers and their texts) and the settings column beside it.
    static juce::Rectangle<int> pairsLine() { return {42, 226 + 63, 340, 15}; }
    // The settings column starts at 42 + 340 + 24 = 406, one 24 px gap right of the 340 px picker
    // column, and spans the audio card's 138 px from y 226.
    static juce::Rectangle<int> settingsColumn() { return {42 + 340 + 24, 226, 340, 138}; }
};

} // namespace

TEST_F(Setup, CardsStackDownTheScreenAndShrinkToWhatRemains)
{
    struct Case
    {
        const char* name;
        int width, height;
        std::size_t midiInputs;
        juce::Rectangle<int> header, library, audio, midi;
        int innerWidth; // of the library and audio cards
    };
    // The header, library and audio cards keep fixed heights of 32, 150 and 138 px, with gaps of
    // 10 and 12 px. The MIDI card takes 42 px per input row, at least one row, plus 87 px: for two
    // inputs, 2 × 42 + 87 = 171. It is never taller than the space left above the 22 px bottom
    // margin.
    const std::vector<Case> cases{
        {"window",
         contentWidth,
         contentHeight,
         2,
         {26, 22, 970, 32},
         {26, 64, 970, 150},
         {26, 226, 970, 138},
         {26, 376, 970, 2 * 42 + 87},
         938},
        {"no MIDI inputs: one empty row",
         contentWidth,
         contentHeight,
         0,
         {26, 22, 970, 32},
         {26, 64, 970, 150},
         {26, 226, 970, 138},
         {26, 376, 970, 42 + 87},
         938},
        {"too many inputs: the card takes the rest",
         contentWidth,
         contentHeight,
         9,
         {26, 22, 970, 32},
         {26, 64, 970, 150},
         {26, 226, 970, 138},
         {26, 376, 970, 680 - 22 - 376},
         938},
        {"small",
         560,
         360,
         2,
         {26, 22, 508, 32},
         {26, 64, 508, 150},
         {26, 226, 508, 112},
         {26, 338, 508, 0},
         476},
        {"narrow",
         300,
         500,
         1,
         {26, 22, 248, 32},
         {26, 64, 248, 150},
         {26, 226, 248, 138},
         {26, 376, 248, 102},
         216},
    };
    // With nine inputs, 9 × 42 + 87 = 465 px won't fit, so the card gets 680 − 22 − 376 = 282. At
    // 560 × 360 the audio card itself shrinks to 360 − 22 − 226 = 112 px, and the MIDI card starts
    // at 338 with no height left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<MidiInputsCard::Input> inputs;
        // Inputs get distinct numbered names and identifiers, all with role 0, so only their count
        // changes between cases.
        for (std::size_t i = 0; i < c.midiInputs; ++i)
            inputs.push_back({"Device " + juce::String(static_cast<int>(i)),
                              "id-" + juce::String(static_cast<int>(i)), 0});
        view.setMidiInputs(inputs);
        view.setSize(c.width, c.height);

        EXPECT_EQ(view.getHeaderBounds(), c.header);
        EXPECT_EQ(view.getLibraryCardBounds(), c.library);
        EXPECT_EQ(view.getAudioCardBounds(), c.audio);
        EXPECT_EQ(view.midiCard.getBounds(), c.midi);

        // Buttons line up 16 px inside the library card and 72 px below its top. Full refresh is
        // min(inner width, 150) wide, assets-only starts 8 px after it and is 120 wide, and cancel
        // starts at full + 136. At 938 inner width that gives x 42, 200 and 328.
        const int x = c.library.getX() + 16;
        const int full = std::min(c.innerWidth, 150);
        EXPECT_EQ(view.fullRefreshButton.getBounds(),
                  juce::Rectangle<int>(x, c.library.getY() + 72, full, 28));
        EXPECT_EQ(view.assetsOnlyButton.getBounds(),
                  juce::Rectangle<int>(x + full + 8, c.library.getY() + 72, 120, 28));
        EXPECT_EQ(view.cancelButton.getBounds(),
                  juce::Rectangle<int>(x + full + 136, c.library.getY() + 72, 90, 28));
        // The progress bar sits on the detail row, 106 px down, capped at 380 px wide. Pickers cap
        // at 340 px, so in the 216 px narrow card both are 216 wide.
        EXPECT_EQ(view.progressBar.getBounds(),
                  juce::Rectangle<int>(x, c.library.getY() + 106, std::min(c.innerWidth, 380), 18));
        const int pickerWidth = std::min(c.innerWidth, 340);
        EXPECT_EQ(view.inputPicker.getBounds(),
                  juce::Rectangle<int>(x, c.audio.getY() + 31, pickerWidth, 26));
        EXPECT_EQ(view.outputPicker.getBounds(),
                  juce::Rectangle<int>(x, c.audio.getY() + 96, pickerWidth, 26));
    }
}

TEST_F(Setup, RunStatesDecideTheButtonsTheProgressAndTheStatusLine)
{
    const auto notBuilt =
        utf8("Library not built yet \xe2\x80\x94 run your first Refresh to scan plugins, presets, "
             "NKS + art.");
    struct Case
    {
        const char* name;
        bool firstRun, running;
        const char* status;
        const char* firstButton;
        juce::String statusLine;
        juce::uint32 statusColour;
    };
    // On first run the not-built text replaces the status line in the accent colour, whether or
    // not a refresh is running. Once the library is built, "Status: <status>" shows in muted grey,
    // and an empty status shows the install hint instead.
    const std::vector<Case> cases{
        {"before the first refresh", true, false, "Not built", "Run First Refresh", notBuilt, accent},
        {"first refresh running", true, true, "Refreshing", "Run First Refresh", notBuilt, accent},
        {"built and idle", false, false, "Ready", "Full Refresh", "Status: Ready", muted},
        {"refreshing a built library", false, true, "Refreshing", "Full Refresh", "Status: Refreshing",
         muted},
        {"no status yet", false, false, "", "Full Refresh",
         "Run a Refresh after installing plugins or content.", muted},
    };
    // A detail left from an earlier run, long enough to reach past the progress bar.
    view.refreshDetail =
        "Scanned 212 plugins, 4810 presets and 96 artwork files; 3 plugins could not be opened "
        "and were skipped";
    // The same earlier detail stays set through every case. While running it must not show past
    // the bar, yet it is still painted in the idle cases that follow.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pushRunState(c.firstRun, c.running, c.status);

        EXPECT_EQ(view.fullRefreshButton.getButtonText(), c.firstButton);
        EXPECT_EQ(view.fullRefreshButton.isEnabled(), !c.running);
        EXPECT_EQ(view.assetsOnlyButton.isEnabled(), !c.running);
        EXPECT_EQ(view.cancelButton.isVisible(), c.running);
        EXPECT_EQ(view.progressBar.isVisible(), c.running);

        const auto image = render(view);
        EXPECT_TRUE(paintsText(image, statusLine(), c.statusLine, plain(11.5f), c.statusColour, cardFill));
        EXPECT_TRUE(
            paintsText(image, {42, 64 + 31, 938, 19}, view.libraryPath, medium(13.5f), primary, cardFill));
        EXPECT_TRUE(paintsText(image, {42, 64 + 13, 938, 15}, "LIBRARY", plain(11.5f), secondary, cardFill));
        // While running the bar sits where the detail would be; past the bar the row stays empty.
        const auto pastTheBar = detailLine().withTrimmedLeft(380 + 4);
        // pastTheBar starts 384 px into the detail row, which is the 380 px bar plus 4. With
        // tolerance 0, every pixel there must be exactly the card fill.
        if (c.running)
        {
            EXPECT_EQ(countNear(image, pastTheBar, cardFill, 0),
                      pastTheBar.getWidth() * pastTheBar.getHeight());
        }
        else
        {
            EXPECT_TRUE(paintsText(image, detailLine(), view.refreshDetail, plain(11.0f), muted, cardFill));
        }
    }
}

TEST_F(Setup, TheHeaderNamesTheScreenAndTheApplicationVersion)
{
    // The title is checked over the left 200 px and the version caption over the rest, so neither
    // comparison sees the other text. An empty version leaves the caption without a version
    // suffix.
    const juce::Rectangle<int> header(26, 22, 970, 32);
    const auto left = header.withWidth(200), right = header.withTrimmedLeft(200);
    for (const auto& [version, caption] : std::vector<std::pair<const char*, const char*>>{
             {"0.12.0", "Olvar Rack v0.12.0"}, {"", "Olvar Rack"}})
    {
        SCOPED_TRACE(caption);
        view.version = version;
        const auto image = render(view);
        EXPECT_TRUE(paintsText(image, header, "Setup", medium(20.0f), primary, screenBackground,
                               juce::Justification::topLeft, left));
        EXPECT_TRUE(paintsText(image, header, caption, plain(13.0f), muted, screenBackground,
                               juce::Justification::centredRight, right));
    }
}

TEST_F(Setup, AFailureSpanningSeveralLinesShowsOnOneLineWithStatusFailed)
{
    struct Case
    {
        const char* message;
        bool ok;
        const char* detail;
        const char* status;
    };
    // Each line break, LF or CR LF alike, becomes two spaces, and the message is trimmed at both
    // ends. In the second case four spaces appear between "failed" and "plugin": two for the break
    // and two that began the next line.
    const std::vector<Case> cases{
        {"vren-refresh exited with code 2:\nno write access to index/\nsee the log\n", false,
         "vren-refresh exited with code 2:  no write access to index/  see the log", "Status: Failed"},
        {"scan failed\r\n  plugin crashed\r\n", false, "scan failed    plugin crashed", "Status: Failed"},
        {"  Library refreshed: 4810 presets  \n", true, "Library refreshed: 4810 presets", "Status: Ready"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Every case starts from a running refresh at 60 %, so the test can see setRefreshDone
        // stop it, zero the progress, hide the bar and cancel button, and enable both refresh
        // buttons.
        pushRunState(false, true, "Refreshing");
        view.progress = 0.6;
        // The ok flag chooses the status line: false gives "Status: Failed" and true gives
        // "Status: Ready", both muted.
        view.setRefreshDone(c.message, c.ok);

        EXPECT_EQ(view.refreshDetail, c.detail);
        EXPECT_FALSE(view.running);
        EXPECT_EQ(view.progress, 0.0);
        EXPECT_FALSE(view.progressBar.isVisible());
        EXPECT_FALSE(view.cancelButton.isVisible());
        EXPECT_TRUE(view.fullRefreshButton.isEnabled());
        EXPECT_TRUE(view.assetsOnlyButton.isEnabled());

        const auto image = render(view);
        EXPECT_TRUE(paintsText(image, statusLine(), c.status, plain(11.5f), muted, cardFill));
        EXPECT_TRUE(paintsText(image, detailLine(), c.detail, plain(11.0f), muted, cardFill));
    }
}

TEST_F(Setup, DevicePickersFollowTheDevicesThatExist)
{
    struct Case
    {
        const char* name;
        juce::StringArray inputs;
        const char* currentInput;
        juce::String pairs;
        juce::StringArray outputs;
        const char* currentOutput;
        int inputId; // selected id, 0: none
        const char* inputPrompt;
        int outputId;
        const char* outputPrompt;
        juce::String note;
    };
    // Picker ids are 1-based positions in the list, and 0 means nothing is selected. A current
    // name that isn't in the list selects nothing, and a name listed twice selects its last
    // position, id 2.
    const std::vector<Case> cases{
        {"no devices at all",
         {},
         "",
         "",
         {},
         "",
         0,
         "No audio inputs found",
         0,
         "No audio outputs found",
         "Plug in an audio interface, then reopen Setup."},
        {"an interface with pairs",
         {"Built-in Audio", "Scarlett 4i4 USB"},
         "Scarlett 4i4 USB",
         utf8("In 1-2 \xc2\xb7 In 3-4"),
         {"Built-in Audio"},
         "",
         2,
         "Tap to choose an input",
         0,
         "Tap to choose an output",
         utf8("Pairs: In 1-2 \xc2\xb7 In 3-4")},
        {"a mono input, named twice: the last one is chosen",
         {"USB Audio", "USB Audio"},
         "USB Audio",
         "",
         {"USB Audio"},
         "USB Audio",
         2,
         "Tap to choose an input",
         1,
         "Tap to choose an output",
         utf8("This device has no stereo pairs \xe2\x80\x94 mono input only.")},
        {"the current devices are gone",
         {"Built-in Audio"},
         "Scarlett 4i4 USB",
         "In 1-2",
         {"Built-in Audio"},
         "Scarlett 4i4 USB",
         0,
         "Tap to choose an input",
         0,
         "Tap to choose an output",
         "Pairs: In 1-2"},
        {"inputs but no outputs",
         {"Built-in Audio"},
         "Built-in Audio",
         "In 1-2",
         {},
         "",
         1,
         "Tap to choose an input",
         0,
         "No audio outputs found",
         "Pairs: In 1-2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The view is refilled case after case without a reset, so each case also checks that the
        // earlier items and selections are replaced.
        view.setAudioState(c.inputs, c.currentInput, c.pairs, c.outputs, c.currentOutput);

        EXPECT_EQ(view.inputPicker.getNumItems(), c.inputs.size());
        EXPECT_EQ(view.inputPicker.getSelectedId(), c.inputId);
        EXPECT_EQ(view.inputPicker.getTextWhenNothingSelected(), c.inputPrompt);
        // An empty list disables the picker and switches its prompt to the "No audio … found"
        // text; otherwise the prompt invites a tap.
        EXPECT_EQ(view.inputPicker.isEnabled(), !c.inputs.isEmpty());
        EXPECT_EQ(view.inputPicker.getText(), c.inputId > 0 ? c.inputs[c.inputId - 1] : juce::String());
        EXPECT_EQ(view.outputPicker.getNumItems(), c.outputs.size());
        EXPECT_EQ(view.outputPicker.getSelectedId(), c.outputId);
        EXPECT_EQ(view.outputPicker.getTextWhenNothingSelected(), c.outputPrompt);
        EXPECT_EQ(view.outputPicker.isEnabled(), !c.outputs.isEmpty());

        const auto image = render(view);
        // The note under the input picker lists the pairs, shows a mono note when the input has
        // none, or shows a plug-in hint when there are no devices. It is always drawn in muted
        // grey at pairsLine.
        EXPECT_TRUE(paintsText(image, pairsLine(), c.note, plain(11.5f), muted, cardFill));
        EXPECT_TRUE(
            paintsText(image, {42, 226 + 13, 340, 15}, "AUDIO INPUT", plain(11.5f), secondary, cardFill));
        EXPECT_TRUE(paintsText(image, {42, 226 + 81, 340, 15}, "OUTPUT", plain(11.5f), secondary, cardFill));
    }
    EXPECT_TRUE(fired.empty()) << "refilling the pickers reports no choice";
}

TEST_F(Setup, ChoosingADeviceReportsItsNameOnlyForARealItem)
{
    pushRealisticDevices();
    // The owner answers a choice by pushing the new state, from inside the picker's callback.
    view.onInputDevice = [this](const juce::String& name)
    {
        fired.push_back("input " + name);
        // The callback pushes a new state from inside the picker's own notification, as the owner
        // does, so the test also shows that refilling the picker mid-callback adds no second
        // report.
        view.setAudioState({"Built-in Audio", "Scarlett 4i4 USB"}, name, "",
                           {"Built-in Audio", "Scarlett 4i4 USB"}, "Scarlett 4i4 USB");
    };
    // The pop-up menu of a picker needs a window; its choice reaches the picker as this call.
    view.inputPicker.setSelectedId(1, juce::sendNotificationSync);
    view.outputPicker.setSelectedId(1, juce::sendNotificationSync);
    // Id 0 clears the selection. The expected list holds only the two id-1 choices, so clearing
    // either picker reports nothing.
    view.inputPicker.setSelectedId(0, juce::sendNotificationSync);
    view.outputPicker.setSelectedId(0, juce::sendNotificationSync);
    EXPECT_EQ(fired, (std::vector<juce::String>{"input Built-in Audio", "output Built-in Audio"}))
        << "clearing a picker is no choice";
    // After the re-push from inside the callback, the input picker still holds both devices.
    EXPECT_EQ(view.inputPicker.getNumItems(), 2);
}

TEST_F(Setup, TheSettingsColumnShowsTheSystemRateAndBufferWithTheirLatency)
{
    pushRealisticDevices();
    // Rates and buffer sizes become picker items in order. Rates are shown in kHz with a decimal
    // only when needed, 96000 as "96 kHz" and 44100 as "44.1 kHz", and sizes as "<n> samples".
    SetupView::AudioSettings settings;
    settings.types = {"ALSA", "JACK"};
    settings.type = "ALSA";
    settings.rates = {44100.0, 48000.0, 88200.0, 96000.0};
    settings.rate = 96000.0;
    settings.sizes = {64, 128, 256};
    settings.size = 128;
    settings.outputLatencyMs = 1.3333;
    settings.inputLatencyMs = 2.6667;
    view.setAudioSettings(settings);

    const auto column = settingsColumn();
    // The type picker spans the column's full 340 px on the input picker's row. Rate and buffer
    // split the output row into 166 px each with an 8 px gap: 166 + 8 + 166 = 340.
    EXPECT_EQ(view.typePicker.getBounds(), juce::Rectangle<int>(column.getX(), 226 + 31, 340, 26));
    EXPECT_EQ(view.ratePicker.getBounds(), juce::Rectangle<int>(column.getX(), 226 + 96, 166, 26));
    EXPECT_EQ(view.bufferPicker.getBounds(), juce::Rectangle<int>(column.getX() + 174, 226 + 96, 166, 26));
    EXPECT_EQ(view.typePicker.getText(), "ALSA");
    EXPECT_EQ(view.ratePicker.getText(), "96 kHz");
    EXPECT_EQ(view.ratePicker.getItemText(0), "44.1 kHz");
    EXPECT_EQ(view.ratePicker.getItemText(2), "88.2 kHz");
    EXPECT_EQ(view.bufferPicker.getText(), "128 samples");
    for (auto* picker : {&view.typePicker, &view.ratePicker, &view.bufferPicker})
        EXPECT_TRUE(picker->isEnabled() && picker->isVisible());
    // Latencies are rounded to one decimal, output first: 1.3333 shows as 1.3 and 2.6667 as 2.7.
    EXPECT_EQ(view.latencyText(), utf8("Latency 1.3 ms out \xc2\xb7 2.7 ms in"));

    auto image = render(view);
    saveScreenshot(image, "setup-audio-settings");
    EXPECT_TRUE(paintsText(image, {column.getX(), 226 + 13, 340, 15}, "AUDIO SYSTEM", plain(11.5f), secondary,
                           cardFill));
    EXPECT_TRUE(paintsText(image, {column.getX(), 226 + 63, 340, 15}, view.latencyText(), plain(11.5f), muted,
                           cardFill));

    // A JACK server sets its own rate and buffer: shown, not offered. Without inputs, one latency.
    settings.type = "JACK";
    settings.rates = {48000.0};
    settings.rate = 48000.0;
    settings.sizes = {256};
    settings.size = 256;
    // An input latency of 0 drops the "in" part, leaving only the output figure, 10.6667 rounded
    // to 10.7.
    settings.inputLatencyMs = 0.0;
    settings.outputLatencyMs = 10.6667;
    view.setAudioSettings(settings);
    EXPECT_EQ(view.ratePicker.getText(), "48 kHz");
    // Under this system type, the rate and buffer pickers are disabled but still show their value,
    // while the type picker stays enabled.
    EXPECT_FALSE(view.ratePicker.isEnabled());
    EXPECT_FALSE(view.bufferPicker.isEnabled());
    EXPECT_TRUE(view.typePicker.isEnabled());
    EXPECT_EQ(view.latencyText(), "Latency 10.7 ms");

    // A device that does not play says why, in red, where the pairs note was.
    settings.error = "Couldn't open Scarlett 4i4 USB: device busy";
    view.setAudioSettings(settings);
    image = render(view);
    saveScreenshot(image, "setup-audio-error");
    // The error spans the whole 938 px inner width on the pairs-note row, 226 + 63, so it can run
    // past the picker column into the settings column.
    EXPECT_TRUE(
        paintsText(image, {42, 226 + 63, 938, 15}, settings.error, plain(11.5f), 0xffd06a5au, cardFill));

    // No room beside the pickers: the column stays out rather than squeezed.
    view.setSize(500, contentHeight);
    // At 500 px wide the inner width is 500 − 52 − 32 = 416, short of 340 + 24 + 340 = 704, so the
    // settings pickers are hidden.
    EXPECT_FALSE(view.typePicker.isVisible());
    EXPECT_FALSE(view.ratePicker.isVisible());
}

TEST_F(Setup, ChoosingARateOrBufferReportsTheNumberOnlyForARealItem)
{
    SetupView::AudioSettings settings;
    settings.types = {"ALSA", "JACK"};
    settings.type = "ALSA";
    settings.rates = {44100.0, 96000.0};
    settings.rate = 44100.0;
    settings.sizes = {64, 512};
    settings.size = 512;
    view.setAudioSettings(settings);
    // Ids map to list positions: rate id 2 is 96000, buffer id 1 is 64, and type id 2 is the
    // second type. Buffer id 0 clears the selection and reports nothing.
    view.onSampleRate = [this](double rate) { fired.push_back("rate " + juce::String(rate, 0)); };
    view.onBufferSize = [this](int size) { fired.push_back("size " + juce::String(size)); };
    view.onDeviceType = [this](const juce::String& type)
    {
        fired.push_back("type " + type);
        view.setAudioSettings({}); // the owner answers from inside the callback
    };
    view.ratePicker.setSelectedId(2, juce::sendNotificationSync);
    view.bufferPicker.setSelectedId(1, juce::sendNotificationSync);
    view.bufferPicker.setSelectedId(0, juce::sendNotificationSync);
    view.typePicker.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(fired, (std::vector<juce::String>{"rate 96000", "size 64", "type JACK"}));
    // The empty settings pushed from inside the type callback leave the rate picker with no items
    // and add no report to `fired`.
    EXPECT_EQ(view.ratePicker.getNumItems(), 0) << "refilled without a choice";
}

TEST_F(Setup, ButtonsReportRefreshAndCancelOnlyWhenTheyCanBePressed)
{
    struct Case
    {
        const char* name;
        bool running;
        juce::Button* button;
        const char* event; // nullptr: nothing
    };
    const std::vector<Case> cases{
        {"full refresh", false, &view.fullRefreshButton, "refresh full"},
        {"assets only", false, &view.assetsOnlyButton, "refresh assets"},
        {"cancel is hidden while idle", false, &view.cancelButton, nullptr},
        {"full refresh while running", true, &view.fullRefreshButton, nullptr},
        {"assets only while running", true, &view.assetsOnlyButton, nullptr},
        {"cancel while running", true, &view.cancelButton, "cancel"},
        {"refresh MIDI devices", false, &view.midiCard.getRefreshButton(), "refresh midi"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases use first-run state. The running flag decides whether the refresh buttons are
        // disabled and cancel is visible, and a tap on a disabled or hidden button must fire
        // nothing.
        pushRunState(true, c.running, c.running ? "Refreshing" : "Not built");
        fired.clear();
        tap(*c.button);
        const auto expected =
            c.event == nullptr ? std::vector<juce::String>{} : std::vector<juce::String>{c.event};
        EXPECT_EQ(fired, expected);
    }
}

TEST_F(Setup, TheMidiCardListsEachInputWithItsRole)
{
    struct Case
    {
        const char* name;
        std::vector<MidiInputsCard::Input> inputs;
    };
    const std::vector<Case> cases{
        {"none", {}},
        {"a keyboard and a sequencer", twoKeyboards()},
        {"three",
         {{"Launch Control XL 3", "lcxl3", 0}, {"MiniLab 3", "minilab3", 0}, {"Drum Brain", "drums", 1}}},
    };
    // The MIDI card sits at the fixed origin (26, 376) at this content size, below the library and
    // audio cards.
    const int cardX = 26, cardY = 376;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setMidiInputs(c.inputs);
        const auto& card = view.midiCard;
        // An empty input list still reserves one row for the empty note, so the height is max(1,
        // n) × 42 + 87; with no inputs that is 129.
        const int rows = std::max(1, static_cast<int>(c.inputs.size()));
        ASSERT_EQ(card.getBounds(), juce::Rectangle<int>(cardX, cardY, 970, rows * 42 + 87));
        // Refresh button coordinates are relative to the card: 16 px in, and 10 px below the last
        // row, with rows starting at y 36.
        EXPECT_EQ(view.midiCard.getRefreshButton().getBounds(),
                  juce::Rectangle<int>(16, 36 + rows * 42 + 10, 168, 28));
        EXPECT_EQ(view.midiCard.getRefreshButton().findColour(juce::TextButton::textColourOffId).getARGB(),
                  secondary);

        const auto image = render(view);
        EXPECT_TRUE(paintsText(image, {cardX + 16, cardY + 13, 938, 15}, "MIDI INPUTS", plain(11.5f),
                               secondary, cardFill));
        if (c.inputs.empty())
        {
            EXPECT_TRUE(
                paintsText(image, {cardX + 16, cardY + 36, 938, 42},
                           utf8("No MIDI inputs \xe2\x80\x94 connect a keyboard or sequencer, then Refresh."),
                           plain(12.5f), muted, cardFill));
        }
        for (int i = 0; i < static_cast<int>(c.inputs.size()); ++i)
        {
            SCOPED_TRACE(i);
            const auto& input = c.inputs[static_cast<std::size_t>(i)];
            auto& picker = view.midiCard.getRolePicker(i);
            const int rowY = 36 + i * 42;
            // Each role picker is 190 px wide, right-aligned in the row's 938 px at x 764 and 2 px
            // above the name line. Ids are role + 1, so role 0 shows "Keyboard" as id 1.
            EXPECT_EQ(picker.getBounds(), juce::Rectangle<int>(16 + 938 - 190, rowY - 2, 190, 24));
            EXPECT_EQ(picker.getSelectedId(), input.role + 1);
            EXPECT_EQ(picker.getItemText(0), "Keyboard");
            EXPECT_EQ(picker.getItemText(1), "Sequencer / 16-track");

            // The name box is the row less 200 px, which leaves 10 px before the picker. The note
            // under the name depends on the role.
            const juce::Rectangle<int> row(cardX + 16, cardY + rowY, 938 - 200, 20);
            EXPECT_TRUE(paintsText(image, row, input.name, medium(13.5f), primary, cardFill,
                                   juce::Justification::centredLeft));
            const auto note = input.role == 1 ? "MIDI ch 1-16 drive rack tracks 1-16."
                                              : "Plays the selected track, or the MIDI-locked track.";
            EXPECT_TRUE(paintsText(image, row.translated(0, 20).withHeight(15), note, plain(11.0f), muted,
                                   cardFill, juce::Justification::centredLeft));
        }
    }
    EXPECT_TRUE(fired.empty()) << "showing roles reports no choice";
}

TEST_F(Setup, ANarrowMidiCardKeepsTheStartOfEachName)
{
    view.setSize(320, contentHeight); // rows 236 px wide
    view.setMidiInputs(twoKeyboards());
    const auto image = render(view);
    const int cardX = 26, cardY = 376;
    // The role picker (190 px, right-aligned) covers the end of the 60 px name box.
    const int pickerX = cardX + 16 + 236 - 190;
    // pickerX = 26 + 16 + 236 − 190 = 88. The role picker's x is relative to the card, so adding
    // the card's 26 must land on that value.
    EXPECT_EQ(view.midiCard.getRolePicker(0).getX() + cardX, pickerX);
    // Only x 42 to 88 is compared, the part of the 60 px name box left of the picker. The check
    // passes when the start of the name is drawn, even though the picker covers the rest.
    EXPECT_TRUE(paintsText(image, {cardX + 16, cardY + 36, 60, 20}, "KeyStep 37", medium(13.5f), primary,
                           cardFill, juce::Justification::centredLeft,
                           {cardX + 16, cardY + 36, pickerX - cardX - 16, 20}));
}

TEST_F(Setup, ChoosingARoleReportsTheDeviceAndKeepsThePickersOfTheSameDevices)
{
    view.setMidiInputs(twoKeyboards());
    // Watches the picker itself: a new picker could take the freed one's address.
    juce::Component::SafePointer<juce::ComboBox> firstPicker(&view.midiCard.getRolePicker(0));
    // The owner stores the role and pushes the inputs back from inside the picker's callback.
    view.onMidiRole = [this](const juce::String& identifier, int role)
    {
        fired.push_back("role " + identifier + " " + juce::String(role));
        // Reads the inputs back from the card, changes the role of the matching identifier and
        // pushes the whole list, as an owner storing roles would.
        auto inputs = view.midiCard.getInputs();
        for (auto& input : inputs)
            if (input.identifier == identifier)
                input.role = role;
        view.setMidiInputs(inputs);
    };

    // Id 2 sets the first device to role 1, and id 1 on the second picker sets the second device
    // to role 0. Each choice pushes a full list from inside its picker's callback.
    firstPicker->setSelectedId(2, juce::sendNotificationSync);
    view.midiCard.getRolePicker(1).setSelectedId(1, juce::sendNotificationSync);
    ASSERT_NE(firstPicker, nullptr) << "a picker must outlive its own change callback";
    // Clearing the surviving first picker with id 0 must report nothing.
    firstPicker->setSelectedId(0, juce::sendNotificationSync);
    EXPECT_EQ(fired, (std::vector<juce::String>{"role usb-keystep-1 1", "role usb-pocket-2 0"}));
    EXPECT_EQ(&view.midiCard.getRolePicker(0), firstPicker.getComponent())
        << "the same devices keep their pickers";
    EXPECT_EQ(view.midiCard.getInputs()[0].role, 1);

    const auto image = render(view);
    // The first row's note now shows the role-1 text. It is read 376 + 36 + 20 down, under the
    // name, and 938 − 200 = 738 wide.
    EXPECT_TRUE(paintsText(image, {42, 376 + 36 + 20, 738, 15}, "MIDI ch 1-16 drive rack tracks 1-16.",
                           plain(11.0f), muted, cardFill, juce::Justification::centredLeft));

    // The same name with a new identifier counts as a different device. The card rebuilds with a
    // single picker at role 0, id 1, and has only that picker and the refresh button as children.
    view.setMidiInputs({{"KeyStep 37", "usb-keystep-9", 0}});
    EXPECT_EQ(view.midiCard.getInputs().size(), 1u);
    EXPECT_EQ(view.midiCard.getRolePicker(0).getSelectedId(), 1);
    EXPECT_EQ(view.midiCard.getNumChildComponents(), 2) << "one picker and the refresh button";
}

TEST_F(Setup, Screenshots)
{
    pushRealisticDevices();
    pushRunState(true, false, "Not built");
    saveScreenshot(windowShot(view, nullptr, "setup"), "setup-first-run");

    pushRunState(false, true, "Refreshing");
    view.progress = 0.42;
    view.progressBar.setTextToDisplay(utf8("Scanning presets\xe2\x80\xa6 1984 / 4810"));
    runMessageLoop(std::chrono::milliseconds(300)); // the bar follows the value on its own timer
    const auto running = windowShot(view, nullptr, "setup");
    saveScreenshot(running, "setup-refreshing");
    // The bar is read from the window shot, so its bounds move 78 px right, past the rail.
    const auto bar = view.progressBar.getBounds().translated(78, 0);
    const auto track = juce::Colour(0xff23252b);
    // The filled part is the track overlaid with a translucent accent. At 42 % of 380 px the fill
    // ends near x 160, so x 40 is filled and x 350 shows the bare track.
    const auto fill = track.overlaidWith(juce::Colour(0x33f08a6e)).getARGB();
    EXPECT_TRUE(near(rgbAt(running, bar.getX() + 40, bar.getCentreY()), fill)) << "filled up to 42 %";
    EXPECT_TRUE(near(rgbAt(running, bar.getX() + 350, bar.getCentreY()), track.getARGB())) << "the rest";

    // A multi-line failure message after the refresh gives the failed-state shot.
    view.setRefreshDone("vren-refresh exited with code 2:\nno write access to index/browser-index.json\n",
                        false);
    saveScreenshot(windowShot(view, nullptr, "setup"), "setup-failed");

    // With no devices and no MIDI inputs at a small size, the empty-state shot is rendered without
    // the rail.
    view.setAudioState({}, "", "", {}, "");
    view.setMidiInputs({});
    view.setSize(560, 420);
    saveScreenshot(render(view), "setup-small-no-devices");
}

// ---------------------------------------------------------------------------------------------------------
// Set panel

namespace
{

// Fixture for the set panel: every action, the close and the opening of a saved set land as
// strings in `fired`, so cases compare the exact events of one tap.
struct SetPanelTest : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SetPanel panel;
    std::vector<juce::String> fired;

    void SetUp() override
    {
        panel.onNewSet = [this] { fired.push_back("new"); };
        panel.onLoadSet = [this] { fired.push_back("load"); };
        panel.onSaveSet = [this] { fired.push_back("save"); };
        panel.onSaveSetAs = [this] { fired.push_back("save as"); };
        panel.onClose = [this] { fired.push_back("close"); };
        panel.onOpenSet = [this](const juce::File& folder)
        { fired.push_back("open " + folder.getFileName()); };
        panel.setSize(contentWidth, contentHeight);
    }

    // Builds saved sets in memory, each pointing at a "<name>.vrenrack" child of a fixed folder
    // that is never created. Only the name and folder matter to these tests.
    static std::vector<SetPanel::SavedSet> sets(std::initializer_list<const char*> names)
    {
        std::vector<SetPanel::SavedSet> list;
        for (const auto* name : names)
            list.push_back({name, juce::File("/sets").getChildFile(juce::String(name) + ".vrenrack")});
        return list;
    }
};

} // namespace

TEST_F(SetPanelTest, FourActionCardsShareOneRowAboveTheSavedSets)
{
    struct Case
    {
        const char* name;
        int width, height;
        int cardWidth;
        juce::Rectangle<int> list;
    };
    // The 942 px row less three 12 px gaps gives (942 − 36) / 4 = 226 px per card at window size,
    // and (480 − 36) / 4 = 111 at 560 wide. The list starts at y 250 and stops 40 px above the
    // bottom: 390 px high at 680 and 110 at 400.
    const std::vector<Case> cases{
        {"window", contentWidth, contentHeight, (942 - 36) / 4, {40, 250, 942, 390}},
        {"small", 560, 400, (480 - 36) / 4, {40, 250, 480, 110}},
    };
    panel.setState("Live Show", sets({"Alpha"}));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        panel.setSize(c.width, c.height);
        EXPECT_EQ(panel.getHeaderBounds(), juce::Rectangle<int>(40, 40, c.width - 80, 44));
        const auto& options = panel.getOptions();
        ASSERT_EQ(options.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(options[static_cast<std::size_t>(i)].bounds,
                      juce::Rectangle<int>(40 + i * (c.cardWidth + 12), 92, c.cardWidth, 118));
        EXPECT_EQ(panel.getLabelBounds(), juce::Rectangle<int>(40, 226, c.width - 80, 18));
        // The separator stays at y 244 at both sizes, at the bottom of the label row.
        EXPECT_EQ(panel.getSeparatorY(), 244);
        EXPECT_EQ(panel.getListArea(), c.list);
        EXPECT_EQ(panel.getList().getBounds(), c.list);
    }
}

TEST_F(SetPanelTest, EachCardFiresItsActionAndATapBesideThemCloses)
{
    panel.setState("Live Show", {});
    const auto& options = panel.getOptions();
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        std::vector<juce::String> events;
    };
    // The gap case taps 6 px right of the second card, the middle of the 12 px gap, and still
    // closes. A tap on the empty list area stays silent.
    const std::vector<Case> cases{
        {"New set", centreOf(options[0].bounds), {"new"}},
        {"Load set", centreOf(options[1].bounds), {"load"}},
        {"Save set", centreOf(options[2].bounds), {"save"}},
        {"Save set as", centreOf(options[3].bounds), {"save as"}},
        {"the gap between two cards",
         {static_cast<float>(options[1].bounds.getRight() + 6), 150.0f},
         {"close"}},
        {"the header", {300.0f, 60.0f}, {"close"}},
        {"the dimmed margin", {10.0f, 10.0f}, {"close"}},
        {"the SAVED SETS label", {60.0f, 235.0f}, {"close"}},
        {"the list area, even without sets", {500.0f, 400.0f}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fired.clear();
        tapAt(panel, c.at);
        EXPECT_EQ(fired, c.events);
    }
}

TEST_F(SetPanelTest, CardsShowTitleSubtitleAndBadgeAndLightUpUnderThePointer)
{
    panel.setState("Live Show", sets({"Alpha"}));
    const struct
    {
        const char* title;
        const char* subtitle;
        const char* badge;
    } expected[] = {{"New set", "empty 16-track rack", "NEW"},
                    {"Load set\xe2\x80\xa6", "open a .vrenrack", "LOAD"},
                    {"Save set", "write the current set", "SAVE"},
                    {"Save set as\xe2\x80\xa6", "write a new .vrenrack", "SAVE AS"}};
    const auto image = render(panel);
    for (std::size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const auto& option = panel.getOptions()[i];
        EXPECT_EQ(option.action, static_cast<int>(i));
        // Card text positions come from the same frame painting the panel uses: the title sits 10
        // px in and 6 px down in the text area, and the subtitle 18 px below it.
        const auto areas = cardAreas(option.bounds);
        const juce::Rectangle<int> title(areas.text.getX() + 10, areas.text.getY() + 6,
                                         areas.text.getWidth() - 20, 18);
        const auto badgeArea = areas.image.reduced(1);
        // The badge's background is the placeholder colour derived from the title, compared as RGB
        // only.
        const auto placeholder =
            vren::ui::cardpaint::placeholderColour(utf8(expected[i].title)).getARGB() & 0xffffffu;
        EXPECT_TRUE(paintsText(image, title, utf8(expected[i].title), medium(13.0f), primary, cardFill,
                               juce::Justification::centredLeft));
        EXPECT_TRUE(paintsText(image, title.translated(0, 18).withHeight(14), expected[i].subtitle,
                               plain(10.5f), muted, cardFill, juce::Justification::centredLeft));
        EXPECT_TRUE(paintsText(image, badgeArea, expected[i].badge, medium(15.0f), 0xebffffff, placeholder,
                               juce::Justification::centred));
        EXPECT_FALSE(cardLooksHighlighted(image, option.bounds));
    }
    // Title and hint share the 942 px header box. Limiting each comparison to its own side keeps
    // the other text out of it.
    EXPECT_TRUE(paintsText(image, {40, 40, 942, 44}, utf8("Set  \xc2\xb7  Live Show"), medium(18.0f), primary,
                           screenBackground, juce::Justification::centredLeft, {40, 40, 400, 44}));
    EXPECT_TRUE(paintsText(image, {40, 40, 942, 44}, "tap outside to cancel", plain(11.5f), muted,
                           screenBackground, juce::Justification::centredRight, {600, 40, 382, 44}));
    EXPECT_TRUE(paintsText(image, {40, 226, 942, 18}, "SAVED SETS", plain(11.0f), secondary, screenBackground,
                           juce::Justification::centredLeft));
    EXPECT_TRUE(near(rgbAt(image, 500, 244),
                     juce::Colour(0xff17181c).overlaidWith(juce::Colour(0x14ffffff)).getARGB()))
        << "the separator under the label";

    const auto third = panel.getOptions()[2].bounds;
    // Hover is kept by index. A move over card 2 lights it, a move onto the margin leaves the
    // index at 2, and only the exit resets it to −1 and removes the highlight.
    hover(panel, centreOf(third));
    EXPECT_EQ(panel.getHovered(), 2);
    EXPECT_TRUE(cardLooksHighlighted(render(panel), third));
    hover(panel, {10.0f, 10.0f});
    EXPECT_EQ(panel.getHovered(), 2) << "only leaving the overlay clears the hover";
    leave(panel);
    EXPECT_EQ(panel.getHovered(), -1);
    EXPECT_FALSE(cardLooksHighlighted(render(panel), third));
}

TEST_F(SetPanelTest, SavedSetsOfAFolderAreListedByNameIgnoringCase)
{
    TempFolder temp;
    // Top-level entries ending in .vrenrack are found whether they are files or folders. The .txt,
    // the .bak and the set under "older" are left out.
    for (const auto* set :
         {"beta.vrenrack/project.json", "Zulu.vrenrack/project.json", "Alpha.vrenrack/project.json",
          "gamma.vrenrack", "notes.txt", "older/zeta.vrenrack/project.json", "beta.vrenrack.bak"})
        writeText(temp.path / set, "{}");
    const juce::File folder(temp.path.string());

    const auto found = SetPanel::savedSetsIn(folder);
    std::vector<juce::String> names;
    for (const auto& set : found)
        names.push_back(set.name);
    // The order ignores case, so "beta" and "gamma" fall between "Alpha" and "Zulu", and found[1]
    // is beta's folder inside the temp folder.
    ASSERT_EQ(names, (std::vector<juce::String>{"Alpha", "beta", "gamma", "Zulu"}));
    EXPECT_EQ(found[1].folder, folder.getChildFile("beta.vrenrack"));
    EXPECT_TRUE(SetPanel::savedSetsIn(folder.getChildFile("missing")).empty());

    // Handed over in any order, the list still reads alphabetically.
    panel.setState("", sets({"Zulu", "gamma", "beta", "Alpha"}));
    ASSERT_TRUE(panel.getList().isVisible());
    const auto image = render(panel);
    const auto list = panel.getListArea();
    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE(row);
        // Row r starts at list top + 48 r and is 48 px tall. Names start 16 px in and end 108 px
        // before the right edge, leaving room for the LOAD label in the last 64 px.
        const juce::Rectangle<int> name(list.getX() + 16, list.getY() + row * 48, list.getWidth() - 108, 48);
        const auto insideTheRow = name.withTrimmedTop(4).withHeight(40);
        EXPECT_TRUE(paintsText(image, name, names[static_cast<std::size_t>(row)], medium(14.0f), primary,
                               cardFill, juce::Justification::centredLeft, insideTheRow));
        const juce::Rectangle<int> load(list.getRight() - 64, list.getY() + row * 48, 64, 48);
        EXPECT_TRUE(paintsText(image, load, "LOAD", plain(11.0f), 0xfff4a48e, cardFill,
                               juce::Justification::centred,
                               load.withTrimmedTop(4).withHeight(40).withTrimmedRight(12)));
    }
}

TEST_F(SetPanelTest, ARowOpensItsSetOnReleaseSoThatADragCanScroll)
{
    panel.setState("Live Show", sets({"Alpha", "beta", "gamma"}));
    panel.setVisible(true); // as its owner shows it
    const auto list = panel.getListArea();
    // The component a pointer would hit on the second row, and the point in its own coordinates.
    const juce::Point<int> onSecondRow(list.getX() + 100, list.getY() + 48 + 24);
    // getComponentAt walks the panel's children down to the row inside the list, the component a
    // real press would reach. The point is then converted into that row's own coordinates.
    auto* row = panel.getComponentAt(onSecondRow);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(panel.getList().isParentOf(row));
    const auto at = row->getLocalPoint(&panel, onSecondRow).toFloat();
    send(*row, Mouse::down, at);
    EXPECT_TRUE(fired.empty()) << "a press may still become a scroll";
    // The set opens only on release, with "beta.vrenrack" as the folder of the second of the three
    // rows.
    send(*row, Mouse::up, at);
    EXPECT_EQ(fired, std::vector<juce::String>{"open beta.vrenrack"});

    fired.clear();
    const juce::Point<int> nearTheRightOfTheFirstRow(list.getRight() - 200, list.getY() + 10);
    auto* first = panel.getComponentAt(nearTheRightOfTheFirstRow);
    ASSERT_TRUE(panel.getList().isParentOf(first));
    // The first row is tapped 200 px from the list's right edge and 10 px down, well away from its
    // name text.
    tapAt(*first, first->getLocalPoint(&panel, nearTheRightOfTheFirstRow).toFloat());
    EXPECT_EQ(fired, std::vector<juce::String>{"open Alpha.vrenrack"}) << "anywhere on the row";
}

TEST_F(SetPanelTest, WithoutSavedSetsTheListHidesAndANoteShows)
{
    panel.setState("Live Show", sets({"Alpha"}));
    // Clearing to an empty list after a filled one hides the list, and the empty set name shows as
    // "Untitled set".
    panel.setState("", {});
    EXPECT_FALSE(panel.getList().isVisible());
    const auto image = render(panel);
    const auto list = panel.getListArea();
    EXPECT_TRUE(paintsText(image, {list.getX(), list.getY() + 26, list.getWidth(), 26}, "No saved sets yet",
                           medium(15.0f), secondary, screenBackground, juce::Justification::centredTop));
    EXPECT_TRUE(paintsText(
        image, {list.getX(), list.getY() + 56, list.getWidth(), 22},
        utf8("Build a rack, then tap \xe2\x80\x9cSave set as\xe2\x80\xa6\xe2\x80\x9d to keep it here."),
        plain(12.5f), muted, screenBackground, juce::Justification::centredTop));
    EXPECT_TRUE(paintsText(image, {40, 40, 942, 44}, utf8("Set  \xc2\xb7  Untitled set"), medium(18.0f),
                           primary, screenBackground, juce::Justification::centredLeft, {40, 40, 400, 44}));

    tapAt(panel, centreOf(panel.getOptions()[0].bounds));
    EXPECT_EQ(fired, std::vector<juce::String>{"new"}) << "the cards still work";
}

TEST_F(SetPanelTest, Screenshots)
{
    SetupView behind;
    behind.version = "0.12.0";
    behind.setSize(contentWidth, contentHeight);
    behind.setAudioState({"Scarlett 4i4 USB"}, "Scarlett 4i4 USB", "In 1-2", {"Scarlett 4i4 USB"},
                         "Scarlett 4i4 USB");
    panel.setState("Live Show", sets({"Tuesday rehearsal", "ambient drones", "Live Show", "Basement jam",
                                      "cinematic pads", "Warm-up", "Encore"}));
    // The first shot shows seven sets with the fourth card lit; the empty shot follows after leave
    // clears the hover.
    hover(panel, centreOf(panel.getOptions()[3].bounds));
    saveScreenshot(windowShot(behind, &panel, "setup"), "set-panel");

    panel.setState("", {});
    leave(panel);
    saveScreenshot(windowShot(behind, &panel, "setup"), "set-panel-empty");
    // The small shot renders the panel alone, without the rail or a screen behind it.
    panel.setSize(560, 400);
    saveScreenshot(render(panel), "set-panel-small");
}

// ---------------------------------------------------------------------------------------------------------
// Source picker

namespace
{

// Fixture for the source picker. `show` sets the device name, pair list and track and then
// rebuilds the cards, so every case goes through it before reading the options.
struct SourcePickerTest : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SourcePicker picker;
    std::vector<juce::String> fired;

    void SetUp() override
    {
        picker.onBrowse = [this] { fired.push_back("browse"); };
        picker.onPickPair = [this](int base, const juce::String& label)
        { fired.push_back("pair " + juce::String(base) + " " + label); };
        picker.onClose = [this] { fired.push_back("close"); };
        picker.onOpenSetup = [this] { fired.push_back("setup"); };
        picker.setSize(contentWidth, contentHeight);
    }

    // Pair i is labelled "In (2i+1)-(2i+2)" with base channel 2i; for example, the third pair is
    // "In 5-6" at base 4.
    void show(const juce::String& device, int pairCount, int track = 1)
    {
        picker.deviceName = device;
        picker.pairs.clear();
        for (int i = 0; i < pairCount; ++i)
            picker.pairs.push_back({"In " + juce::String(2 * i + 1) + "-" + juce::String(2 * i + 2), 2 * i});
        picker.track = track;
        // rebuild is called only after every field is set, so the cards reflect the new device,
        // pairs and track together.
        picker.rebuild();
    }
};

} // namespace

TEST_F(SourcePickerTest, CardsForEachSourceSitInAGridOfThreeColumns)
{
    struct Case
    {
        const char* name;
        int width, height;
        int pairs;
        std::vector<int> kinds;
        int left, top; // of the first card
        int columns;
    };
    // Cards are 220 × 132 on a 238 × 150 pitch, so two cards span 458 px and three span 696. The
    // block is centred in the 942 px row and in the 542 px from y 98 down to 40 px above the
    // bottom. That gives (282, 303) for one row, and a top of 228 for two rows of 282 px.
    const std::vector<Case> cases{
        // Two cards: 458 px wide, centred in 942; 132 px high, centred in 98..640.
        {"no input pairs",
         contentWidth,
         contentHeight,
         0,
         {0, 2},
         40 + (942 - 458) / 2,
         98 + (542 - 132) / 2,
         2},
        {"one pair", contentWidth, contentHeight, 1, {0, 1}, 40 + (942 - 458) / 2, 98 + (542 - 132) / 2, 2},
        {"two pairs: one row",
         contentWidth,
         contentHeight,
         2,
         {0, 1, 1},
         40 + (942 - 696) / 2,
         98 + (542 - 132) / 2,
         3},
        {"four pairs: rows of three and two",
         contentWidth,
         contentHeight,
         4,
         {0, 1, 1, 1, 1},
         40 + (942 - 696) / 2,
         98 + (542 - 282) / 2,
         3},
        {"small: never above the title", 560, 360, 4, {0, 1, 1, 1, 1}, 40 + (480 - 696) / 2, 98, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // At 560 × 360 the three-column block is wider than the 480 px row, so its left goes to 40
        // + (480 − 696) / 2 = −68. Its top stays at 98, under the title, instead of centring
        // upward.
        picker.setSize(c.width, c.height);
        show("Scarlett 4i4 USB", c.pairs);
        EXPECT_EQ(picker.getTitleBounds(), juce::Rectangle<int>(40, 40, c.width - 80, 48));
        const auto& options = picker.getOptions();
        ASSERT_EQ(options.size(), c.kinds.size());
        for (int i = 0; i < static_cast<int>(options.size()); ++i)
        {
            SCOPED_TRACE(i);
            const auto& option = options[static_cast<std::size_t>(i)];
            EXPECT_EQ(option.kind, c.kinds[static_cast<std::size_t>(i)]);
            // pairIndex counts live-input cards only: a kind-1 card at position i has pair i − 1,
            // and the other cards carry −1.
            EXPECT_EQ(option.pairIndex, option.kind == 1 ? i - 1 : -1);
            EXPECT_EQ(option.bounds, juce::Rectangle<int>(c.left + (i % c.columns) * 238,
                                                          c.top + (i / c.columns) * 150, 220, 132));
        }
    }
}

TEST_F(SourcePickerTest, CardsNameTheSourceAndTheTitleTheTrack)
{
    struct Case
    {
        const char* name;
        const char* device;
        int pairs;
        int track;
        std::vector<std::pair<juce::String, juce::String>> cards; // title, subtitle
        const char* trackText;
        std::vector<const char*> badges;
    };
    // Without pairs, the second card sends the user to Setup. With pairs, each live input names
    // the device and its pair joined by a separator, or the pair alone when the device name is
    // empty. Track numbers show two digits, 7 as "07".
    const std::vector<Case> cases{
        {"no pairs",
         "Built-in Audio",
         0,
         7,
         {{"Plugin / Preset", "browse instruments"},
          {"Add an audio input", "Tap to pick your interface in Setup"}},
         "07",
         {"VST", "+"}},
        {"an interface",
         "Scarlett 4i4 USB",
         2,
         12,
         {{"Plugin / Preset", "browse instruments"},
          {"Live input", utf8("Scarlett 4i4 USB  \xc2\xb7  In 1-2")},
          {"Live input", utf8("Scarlett 4i4 USB  \xc2\xb7  In 3-4")}},
         "12",
         {"VST", "IN", "IN"}},
        {"no device name",
         "",
         1,
         1,
         {{"Plugin / Preset", "browse instruments"}, {"Live input", "In 1-2"}},
         "01",
         {"VST", "IN"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        show(c.device, c.pairs, c.track);
        const auto image = render(picker);
        // The title's left side and the hint's right side are compared in separate areas, x 40–440
        // and 640–982, so one text doesn't fail the other's check.
        EXPECT_TRUE(paintsText(image, picker.getTitleBounds(),
                               utf8("Add source  \xc2\xb7  track ") + c.trackText, medium(18.0f), primary,
                               screenBackground, juce::Justification::centredLeft, {40, 40, 400, 48}));
        EXPECT_TRUE(paintsText(image, picker.getTitleBounds(),
                               utf8("tap a card  \xc2\xb7  tap outside to cancel"), plain(11.5f), muted,
                               screenBackground, juce::Justification::centredRight, {640, 40, 342, 48}));
        ASSERT_EQ(picker.getOptions().size(), c.cards.size());
        for (std::size_t i = 0; i < c.cards.size(); ++i)
        {
            SCOPED_TRACE(i);
            const auto& option = picker.getOptions()[i];
            EXPECT_EQ(option.title, c.cards[i].first);
            EXPECT_EQ(option.subtitle, c.cards[i].second);
            const auto areas = cardAreas(option.bounds);
            const juce::Rectangle<int> title(areas.text.getX() + 10, areas.text.getY() + 6,
                                             areas.text.getWidth() - 20, 18);
            EXPECT_TRUE(paintsText(image, title, option.title, medium(13.5f), primary, cardFill,
                                   juce::Justification::centredLeft));
            EXPECT_TRUE(paintsText(image, title.translated(0, 18).withHeight(15), option.subtitle,
                                   plain(11.0f), muted, cardFill, juce::Justification::centredLeft));
            // Here the badge's placeholder colour is derived from the subtitle, not from the title
            // as on the set panel.
            const auto placeholder =
                vren::ui::cardpaint::placeholderColour(option.subtitle).getARGB() & 0xffffffu;
            EXPECT_TRUE(paintsText(image, areas.image.reduced(1), c.badges[i], medium(15.0f), 0xebffffff,
                                   placeholder, juce::Justification::centred));
        }
    }
}

TEST_F(SourcePickerTest, EachCardReportsItsChoiceAndATapBesideThemOnlyCloses)
{
    show("Scarlett 4i4 USB", 4);
    const auto& options = picker.getOptions();
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        std::vector<juce::String> events;
    };
    // With four pairs the fifth card opens a second row. The empty cell beside it, one 238 px
    // pitch to the right, closes the picker like any other gap.
    const std::vector<Case> cases{
        {"Plugin / Preset", centreOf(options[0].bounds), {"browse"}},
        {"the first pair", centreOf(options[1].bounds), {"pair 0 In 1-2"}},
        {"the fourth pair, second row", centreOf(options[4].bounds), {"pair 6 In 7-8"}},
        {"beside the cards", {static_cast<float>(options[0].bounds.getX() - 30), 300.0f}, {"close"}},
        {"the gap between two cards",
         {static_cast<float>(options[0].bounds.getRight() + 9), 300.0f},
         {"close"}},
        {"the empty third cell of the second row", centreOf(options[4].bounds.translated(238, 0)), {"close"}},
        {"the title", {100.0f, 60.0f}, {"close"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fired.clear();
        tapAt(picker, c.at);
        EXPECT_EQ(fired, c.events);
    }

    // With no pairs, the second card reports "setup" instead of a pair.
    show("Built-in Audio", 0);
    fired.clear();
    tapAt(picker, centreOf(picker.getOptions()[1].bounds));
    EXPECT_EQ(fired, std::vector<juce::String>{"setup"}) << "Add an audio input";

    show("Scarlett 4i4 USB", 1);
    picker.onPickPair = nullptr;
    fired.clear();
    tapAt(picker, centreOf(picker.getOptions()[1].bounds));
    EXPECT_TRUE(fired.empty()) << "a live input without a listener does nothing, and does not close";
}

TEST_F(SourcePickerTest, HoverLightsTheCardUnderThePointerUntilThePointerLeaves)
{
    show("Scarlett 4i4 USB", 2);
    const auto second = picker.getOptions()[1].bounds;
    EXPECT_FALSE(cardLooksHighlighted(render(picker), second));
    // Hover tracks the index of the card under the pointer, 1 for the second card. Only that card
    // gets the highlight, and leaving resets the index to −1.
    hover(picker, centreOf(second));
    EXPECT_EQ(picker.getHovered(), 1);
    const auto lit = render(picker);
    EXPECT_TRUE(cardLooksHighlighted(lit, second));
    EXPECT_FALSE(cardLooksHighlighted(lit, picker.getOptions()[0].bounds));
    leave(picker);
    EXPECT_EQ(picker.getHovered(), -1);
}

TEST_F(SourcePickerTest, Screenshots)
{
    SetupView behind;
    behind.version = "0.12.0";
    behind.setSize(contentWidth, contentHeight);
    // The first shot has four pairs on track 3 with the third card hovered; the no-pairs picker on
    // track 11 is shot after leave clears the hover.
    show("Scarlett 4i4 USB", 4, 3);
    hover(picker, centreOf(picker.getOptions()[2].bounds));
    saveScreenshot(windowShot(behind, &picker, "perform"), "source-picker-four-pairs");
    leave(picker);
    show("Built-in Audio", 0, 11);
    saveScreenshot(windowShot(behind, &picker, "perform"), "source-picker-no-pairs");
}

// ---------------------------------------------------------------------------------------------------------
// Sequencing info panel

namespace
{

// Fixture for the sequencing info panel; its link callback records the URL instead of opening it.
struct SeqInfo : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SeqInfoPanel panel;
    std::vector<juce::String> fired;

    void SetUp() override
    {
        panel.onClose = [this] { fired.push_back("close"); };
        panel.openLink = [this](const juce::URL& url) { fired.push_back("open " + url.toString(false)); };
        panel.setSize(contentWidth, contentHeight);
    }
};

} // namespace

TEST_F(SeqInfo, APanelInTheMiddleWithItsButtonsAtTheBottom)
{
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{contentWidth, contentHeight}, {500, 360}})
    {
        SCOPED_TRACE(width);
        panel.setSize(width, height);
        const auto p = panel.getPanelBounds();
        // The 440 × 320 panel is centred: at 1022 × 680 it sits at (291, 180) and at 500 × 360 at
        // (30, 20). Its buttons stay at fixed offsets, 264 px down from the panel's top.
        EXPECT_EQ(p, juce::Rectangle<int>((width - 440) / 2, (height - 320) / 2, 440, 320));
        EXPECT_EQ(panel.learnMoreButton.getBounds(),
                  juce::Rectangle<int>(p.getX() + 29, p.getY() + 264, 128, 30));
        EXPECT_EQ(panel.continueButton.getBounds(),
                  juce::Rectangle<int>(p.getX() + 169, p.getY() + 264, 168, 30));
    }
    EXPECT_EQ(panel.learnMoreButton.getButtonText(), utf8("Learn more\xe2\x80\xa6"));
    EXPECT_EQ(panel.learnMoreButton.findColour(juce::TextButton::textColourOffId).getARGB(), accent);
    EXPECT_EQ(panel.continueButton.findColour(juce::TextButton::textColourOffId).getARGB(), secondary);
}

TEST_F(SeqInfo, ItNamesTheSiblingProductAndWhatItOffers)
{
    const auto image = render(panel);
    const auto p = panel.getPanelBounds();
    // A point 10 px in and 150 px down lies inside the panel but away from its texts, so it shows
    // the bare panel fill.
    EXPECT_TRUE(near(rgbAt(image, p.getX() + 10, p.getY() + 150), infoPanelFill));
    EXPECT_TRUE(paintsText(image, {p.getX() + 28, p.getY() + 24, 384, 30},
                           "Sequencing is available in Olvar One.", medium(19.0f), primary, infoPanelFill,
                           juce::Justification::centredLeft));
    const auto features = SeqInfoPanel::features();
    ASSERT_EQ(features.size(), 5);
    const char* given[] = {"Step Sequencer", "Generative (Euclid, Turing...)", "Arpeggiator",
                           "Scenes & Variations"};
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        if (i < 4)
        {
            EXPECT_EQ(features[i], given[i]);
        }
        // Feature lines are 26 px apart, starting 66 px below the panel top. Their text starts 22
        // px in, and the left 22 px strip must hold more than six accent-coloured pixels.
        const juce::Rectangle<int> line(p.getX() + 28, p.getY() + 66 + i * 26, 384, 26);
        EXPECT_TRUE(paintsText(image, line.withTrimmedLeft(22), features[i], plain(13.5f), secondary,
                               infoPanelFill, juce::Justification::centredLeft));
        EXPECT_GT(countNear(image, line.withWidth(22), accent, 40), 6) << "the check mark";
    }
    // Behind the panel, the screen shows through the dimming.
    EXPECT_TRUE(near(rgbAt(render(panel, juce::Colours::white), 5, 5),
                     juce::Colours::white.overlaidWith(juce::Colour(0xff17181c).withAlpha(0.72f)).getARGB()));
}

TEST_F(SeqInfo, ButtonsAndTapsReachTheRightPlaces)
{
    const auto p = panel.getPanelBounds();
    struct Case
    {
        const char* name;
        juce::Component* target;
        juce::Point<float> at;
        std::vector<juce::String> events;
    };
    // Points inside the panel, even its top-left corner, are swallowed, while a point one pixel
    // left of the panel counts as the dimmed area and closes.
    const std::vector<Case> cases{
        {"Learn more",
         &panel.learnMoreButton,
         centreOf(panel.learnMoreButton),
         {"open https://olvar-one.example/"}},
        {"Continue using Rack", &panel.continueButton, centreOf(panel.continueButton), {"close"}},
        {"the dimmed area", &panel, {20.0f, 20.0f}, {"close"}},
        {"just left of the panel",
         &panel,
         {static_cast<float>(p.getX() - 1), static_cast<float>(p.getCentreY())},
         {"close"}},
        {"inside the panel", &panel, centreOf(p), {}},
        {"the panel's corner", &panel, p.getTopLeft().toFloat(), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fired.clear();
        tapAt(*c.target, c.at);
        EXPECT_EQ(fired, c.events);
    }
}

TEST_F(SeqInfo, Screenshot)
{
    SetupView behind;
    behind.version = "0.12.0";
    behind.setSize(contentWidth, contentHeight);
    behind.setAudioState({"Scarlett 4i4 USB"}, "Scarlett 4i4 USB", "In 1-2", {"Scarlett 4i4 USB"},
                         "Scarlett 4i4 USB");
    behind.setMidiInputs(twoKeyboards());
    // The info overlay is shot over a Setup screen with the rail's "seq" entry active.
    saveScreenshot(windowShot(behind, &panel, "seq"), "seq-info");
}
