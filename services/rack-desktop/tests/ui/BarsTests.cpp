// The perform screen's two strips, rendered into images and driven by mouse events and the real message
// loop: the morph bar's layout, its pads, its tap / hold / drag handling and its shared hold-and-flash
// timer; the status bar's texts, MIDI indicator, connector icon and twice-a-second polling.

#include "MorphBar.h"
#include "StatusBar.h"
#include "Theme.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using olvar::testing::Mouse;
using olvar::testing::render;
using olvar::testing::runMessageLoop;
using olvar::testing::saveScreenshot;
using olvar::testing::ScopedAppLookAndFeel;
using olvar::testing::send;
using vren::core::SnapshotSlot;

namespace
{

// Every expected colour below is compared against rendered pixels, several with zero tolerance, so
// a change to the bars' palette has to be mirrored here exactly.
const juce::Colour background(0xff17181c);
// The track's fill is its own constant, separate from the bar background, so a pixel check can
// tell the inside of the track from bare bar.
const juce::Colour trackFill(0xff17181d);
const juce::Colour accent(0xfff08a6e);
const juce::Colour accentFill(0x33f08a6e);
const juce::Colour primaryText(0xffeef0f4);
const juce::Colour secondaryText(0xff9298a2);
const juce::Colour mutedText(0xff6b7280);
const juce::Colour textOnAccent(0xff141519);
const juce::Colour white(0xffffffff);

// A 1.2 px stroke centred on a whole-pixel edge covers 0.6 of each of the two pixels beside the edge.
constexpr float strokeCoverage = 0.6f;

// Predicts what painting top at the given alpha over an opaque base yields. For example,
// blend(background, accent, 0.45f) is the flash fill, and alpha 1.0 keeps top's own alpha, as with
// accentFill.
juce::Colour blend(juce::Colour base, juce::Colour top, float alpha)
{
    return base.overlaidWith(top.withMultipliedAlpha(alpha));
}

// Masking with 0xffffff drops alpha, and padding to six digits keeps leading zero channels
// visible, so failure messages always read as 0xRRGGBB.
std::string hex(juce::Colour c)
{
    return (juce::String("0x") +
            juce::String::toHexString(static_cast<int>(c.getARGB() & 0xffffffu)).paddedLeft('0', 6))
        .toStdString();
}

// The largest of the three RGB differences, with alpha ignored, so a tolerance of N means no
// single channel is off by more than N levels.
int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

// Antialiased edges and blends are checked with a few levels of slack; flat fills with none.
::testing::AssertionResult colourAt(const juce::Image& image, int x, int y, juce::Colour expected,
                                    int tolerance)
{
    // Converts to bool inside if-conditions, so colourAt also serves as a plain predicate where no
    // expectation is wanted, as in the thumb scan.
    const auto actual = image.getPixelAt(x, y);
    if (channelDistance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << hex(actual)
                                         << ", expected " << hex(expected) << " within " << tolerance;
}

::testing::AssertionResult sameInRegion(const juce::Image& actual, const juce::Image& expected,
                                        juce::Rectangle<int> region, int tolerance = 2)
{
    // The region is half-open, from getX() up to but not including getRight(), and likewise in y.
    // Every mismatch is counted, but only the first one's position and colours are kept, which
    // keeps the failure message one line long.
    int mismatches = 0;
    std::ostringstream first;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (channelDistance(actual.getPixelAt(x, y), expected.getPixelAt(x, y)) > tolerance)
            {
                // The post-increment compares the old count, so only the very first mismatching
                // pixel writes into the message.
                if (mismatches++ == 0)
                    first << " first at (" << x << ", " << y << "): " << hex(actual.getPixelAt(x, y))
                          << " instead of " << hex(expected.getPixelAt(x, y));
            }
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << mismatches << " pixels differ in " << region.toString() << ";" << first.str();
}

// References are drawn on the same backdrop the bars paint on, so pixels neither side touches
// compare equal.
juce::Image canvas(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics(image).fillAll(background);
    return image;
}

// Any slot other than A prints as B.
const char* slotName(SnapshotSlot slot)
{
    return slot == SnapshotSlot::A ? "A" : "B";
}

// ---------------------------------------------------------------------------------------------------------
// Morph bar helpers

/** Everything the bar reports, in order, as readable lines. */
struct Reports
{
    // Every callback appends a line in call order. morphs holds only the values of the morph
    // reports, in the same order as their "morph" lines.
    std::vector<std::string> lines;
    // Kept apart from lines so tests can compare floats with EXPECT_FLOAT_EQ instead of parsing
    // text.
    std::vector<float> morphs;

    // The lambdas capture this, so the Reports object must stay where it is for as long as the bar
    // may fire them. Attaching replaces whatever callbacks the bar already had.
    void attach(MorphBar& bar)
    {
        bar.onCapture = [this](SnapshotSlot slot)
        { lines.push_back(std::string("capture ") + slotName(slot)); };
        bar.onRecall = [this](SnapshotSlot slot)
        { lines.push_back(std::string("recall ") + slotName(slot)); };
        bar.onMorph = [this](float p)
        {
            lines.push_back("morph");
            morphs.push_back(p);
        };
    }
};

using Lines = std::vector<std::string>;

// Pads are 60 px wide, or the whole width if the bar is narrower. A is flush left and B flush
// right, so at 420 px A is {0, 0, 60, h} and B is {360, 0, 60, h}.
juce::Rectangle<int> padArea(int width, int height, SnapshotSlot slot)
{
    const int padWidth = std::min(width, 60);
    return {slot == SnapshotSlot::A ? 0 : width - padWidth, 0, padWidth, height};
}

// Presses land here, e.g. (30, 22) for A and (390, 22) for B on a 420 x 44 bar.
juce::Point<float> padCentre(const MorphBar& bar, SnapshotSlot slot)
{
    return padArea(bar.getWidth(), bar.getHeight(), slot).toFloat().getCentre();
}

/** Which fill a pad shows, read well inside the pad, away from its texts. */
std::string padLook(const juce::Image& image, SnapshotSlot slot)
{
    // Samples column 5 for A or width - 6 for B, at half height.
    const int x = slot == SnapshotSlot::A ? 5 : image.getWidth() - 6;
    const auto fill = image.getPixelAt(x, image.getHeight() / 2);
    // Checked in this order with tolerances of 1, 2 and 2. A colour matching none of them is
    // returned as text with its hex, so the failing expectation shows the actual fill.
    if (channelDistance(fill, background) <= 1)
        return "empty";
    // At alpha 1.0 the blend keeps accentFill's own alpha, giving the translucent fill as it lands
    // on the background.
    if (channelDistance(fill, blend(background, accentFill, 1.0f)) <= 2)
        return "captured";
    if (channelDistance(fill, blend(background, accent, 0.45f)) <= 2)
        return "flash";
    return "unknown fill " + hex(fill);
}

// The three looks a pad can have, used to choose both the expected fill and the expected texts.
enum class PadState
{
    empty,
    captured,
    flash
};

/** What the inside of a pad must show: the texts of its state on the pad's fill, drawn independently of
    the bar. Only the inside is compared, where neither the rounded corners nor the outline reach. */
juce::Image padInsideReference(int width, int height, SnapshotSlot slot, PadState state)
{
    // An empty pad gets muted "CAPTURE" bottom-aligned in the top height - height / 2 + 2 rows,
    // and its letter top-aligned from half height. At 44 px that means the first 24 rows and from
    // row 22 down; at 36 px, the first 20 rows and from row 18.
    auto image = canvas(width, height);
    juce::Graphics g(image);
    const auto area = padArea(width, height, slot);
    const char* label = slotName(slot);
    if (state == PadState::empty)
    {
        g.setColour(mutedText);
        g.setFont(vren::ui::theme::plain(8.5f));
        g.drawText("CAPTURE", area.withHeight(height - height / 2 + 2), juce::Justification::centredBottom,
                   false);
        g.setFont(vren::ui::theme::medium(14.0f));
        g.drawText(label, area.withTrimmedTop(height / 2), juce::Justification::centredTop, false);
        return image;
    }
    // Over the background these two fills give exactly the colours padLook classifies as "flash"
    // and "captured".
    g.setColour(state == PadState::flash ? accent.withAlpha(0.45f) : accentFill);
    g.fillRect(area.reduced(9, 2));
    g.setColour(accent);
    g.setFont(vren::ui::theme::medium(16.0f));
    // The letter is centred in the pad minus its bottom 18 rows. The two 10-row caption lines
    // start at height - 19 and height - 10.
    g.drawText(label, area.withTrimmedBottom(18), juce::Justification::centred, false);
    g.setColour(secondaryText);
    g.setFont(vren::ui::theme::plain(7.0f));
    g.drawText("HOLD TO", area.getX(), height - 19, area.getWidth(), 10, juce::Justification::centred, false);
    g.drawText("RECAPTURE", area.getX(), height - 10, area.getWidth(), 10, juce::Justification::centred,
               false);
    return image;
}

// The comparison window, e.g. {9, 2, 42, 40} for pad A at 420 x 44. Only this rectangle of the
// reference is filled, so nothing outside it may be compared.
juce::Rectangle<int> padInside(int width, int height, SnapshotSlot slot)
{
    return padArea(width, height, slot).reduced(9, 2);
}

// Shrinking the thumb by 3 px keeps its antialiased edges out of the scan. Any remaining pixel
// more than 2 levels from the plain thumb colour counts as text, and the scan stops at the first
// one.
bool thumbHasTextPixels(const juce::Image& image, juce::Rectangle<int> thumb, juce::Colour thumbColour)
{
    const auto inside = thumb.reduced(3);
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            if (channelDistance(image.getPixelAt(x, y), thumbColour) > 2)
                return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Status bar helpers

struct StatusTexts
{
    // What one status bar is expected to display. An empty title is allowed and draws nothing.
    juce::String title;
    juce::String tempo;
    juce::String cpu;
    bool midiConnected = false;
};

struct StatusBoxes
{
    // Rectangles are the reference's text boxes, also used to cut the bar into separately reported
    // comparison regions.
    juce::Rectangle<int> title, tempo, cpu, icon, midi;
};

/** Where the texts belong, measured from the right edge with the texts' own font. */
StatusBoxes statusBoxes(int width, int height, const StatusTexts& texts)
{
    // Laid out right to left. MIDI is flush with the right edge. The 16 px icon starts 22 px left
    // of MIDI. CPU ends 44 px left of MIDI, which leaves 22 px before the icon. Tempo ends 22 px
    // before CPU.
    const auto font = vren::ui::theme::plain(14.5f);
    const int midiWidth = font.getStringWidth("MIDI");
    const int cpuWidth = font.getStringWidth(texts.cpu);
    const int tempoWidth = font.getStringWidth(texts.tempo);
    StatusBoxes boxes;
    boxes.midi = {width - midiWidth, 0, midiWidth, height};
    boxes.icon = {boxes.midi.getX() - 22, 0, 16, height};
    boxes.cpu = {boxes.midi.getX() - 44 - cpuWidth, 0, cpuWidth, height};
    boxes.tempo = {boxes.cpu.getX() - 22 - tempoWidth, 0, tempoWidth, height};
    // The title box spans all but the last 8 px and is drawn with ellipses allowed, so a long
    // title is shortened rather than clipped.
    boxes.title = {0, 0, width - 8, height};
    return boxes;
}

/** The whole bar as it must look with these texts; the icon comes from drawDin, which is tested on its own.
 */
juce::Image statusReference(int width, int height, const StatusTexts& texts)
{
    // Draws the whole bar in the colours and fonts it must use. Both the DIN icon and the MIDI
    // word switch to accent when connected and to muted text otherwise.
    auto image = canvas(width, height);
    juce::Graphics g(image);
    const auto boxes = statusBoxes(width, height, texts);
    g.setColour(primaryText);
    g.setFont(vren::ui::theme::medium(19.0f));
    g.drawText(texts.title, boxes.title, juce::Justification::centredLeft, true);
    g.setFont(vren::ui::theme::plain(14.5f));
    g.setColour(secondaryText);
    g.drawText(texts.tempo, boxes.tempo, juce::Justification::centredLeft, false);
    g.drawText(texts.cpu, boxes.cpu, juce::Justification::centredLeft, false);
    const auto midiColour = texts.midiConnected ? accent : mutedText;
    // Because the real drawing function paints the icon here, this comparison checks only where
    // the icon sits and its colour, not its shape.
    StatusBar::drawDin(g, boxes.icon, midiColour);
    g.setColour(midiColour);
    g.drawText("MIDI", boxes.midi, juce::Justification::centredLeft, false);
    return image;
}

juce::String tempoText(const char* bpm)
{
    // The escaped bytes are UTF-8. They are wrapped in CharPointer_UTF8 so JUCE reads them as
    // UTF-8 rather than as separate 8-bit characters.
    return juce::String(juce::CharPointer_UTF8("INT   \xc2\xb7   ")) + bpm;
}

void expectStatusShows(const juce::Image& actual, const StatusTexts& texts)
{
    // Both the reference and the boxes come from the actual image's size, so one helper serves
    // bars of any width or height.
    const auto expected = statusReference(actual.getWidth(), actual.getHeight(), texts);
    const auto boxes = statusBoxes(actual.getWidth(), actual.getHeight(), texts);
    const int h = actual.getHeight();
    // Each part is compared as its own region, so a failure names the part that differs. Every
    // region uses sameInRegion's default tolerance of 2.
    EXPECT_TRUE(sameInRegion(actual, expected, {0, 0, boxes.tempo.getX() - 10, h})) << "title area";
    EXPECT_TRUE(sameInRegion(actual, expected, boxes.tempo.withLeft(boxes.tempo.getX() - 10))) << "tempo";
    EXPECT_TRUE(sameInRegion(actual, expected, boxes.cpu.withRight(boxes.icon.getX()))) << "CPU";
    EXPECT_TRUE(sameInRegion(actual, expected, boxes.icon.withRight(boxes.midi.getX()))) << "MIDI icon";
    EXPECT_TRUE(sameInRegion(actual, expected, boxes.midi)) << "MIDI";
}

/** How far a pixel has moved from the background towards the colour: 0 untouched, 1 the colour itself. */
float coverageOf(const juce::Image& image, int x, int y, juce::Colour colour)
{
    // Projects the pixel's offset from the background onto the colour's offset from the
    // background. A pixel halfway between the two reads about 0.5, and values may fall below 0 or
    // exceed 1 when the pixel leans towards another hue.
    const auto p = image.getPixelAt(x, y);
    const float dr = static_cast<float>(colour.getRed() - background.getRed());
    const float dg = static_cast<float>(colour.getGreen() - background.getGreen());
    const float db = static_cast<float>(colour.getBlue() - background.getBlue());
    const float pr = static_cast<float>(p.getRed() - background.getRed());
    const float pg = static_cast<float>(p.getGreen() - background.getGreen());
    const float pb = static_cast<float>(p.getBlue() - background.getBlue());
    return (pr * dr + pg * dg + pb * db) / (dr * dr + dg * dg + db * db);
}

} // namespace

// =========================================================================================================
// MorphBar: layout and painting

TEST(MorphBarLayout, PadsTrackAndThumbSitAtTheirPlaces)
{
    ScopedAppLookAndFeel lookAndFeel;
    // With x0 at 0 here, the track spans [74, W - 74). The 28 px thumb starts 3 px inside it at
    // 77, so the travel is W - 182: 238 px at 420 wide and 18 px at 200.
    struct Case
    {
        int width, height;
        float position;
        int thumbX;   // x0 + 77 + the position's share of the travel, rounded
        int trackEnd; // x0 + 74 + (W - 148)
    };
    // Traced for 420 at 0.1: 0.1 * 238 = 23.8, which rounds to 24, so the thumb starts at 101. For
    // 200 at 0.1: 0.1 * 18 = 1.8, which rounds to 2, giving 79.
    const std::vector<Case> cases = {
        {420, 44, 0.0f, 77, 346},  {420, 44, 0.1f, 101, 346}, {420, 44, 0.5f, 196, 346},
        {420, 44, 1.0f, 315, 346}, {200, 36, 0.0f, 77, 126},  {200, 36, 0.1f, 79, 126},
        {200, 36, 0.5f, 86, 126},  {200, 36, 1.0f, 95, 126},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.position);
        MorphBar bar;
        bar.setSize(c.width, c.height);
        bar.hasA = bar.hasB = true;
        bar.position = c.position;
        const auto image = render(bar);
        // Half height runs through the pads, the track and the thumb alike, so one row probes them
        // all.
        const int mid = c.height / 2;

        // Nothing is painted between the pads and the track, nor between the track and pad B.
        EXPECT_TRUE(colourAt(image, 61, mid, background, 0));
        // Column 61 is just right of pad A's 60 columns, and 72 is two columns before the track's
        // left edge at 74.
        EXPECT_TRUE(colourAt(image, 72, mid, background, 0));
        EXPECT_TRUE(colourAt(image, c.trackEnd + 1, mid, background, 0));
        EXPECT_TRUE(colourAt(image, c.width - 61, mid, background, 0));

        // The track: its own fill inside, a white outline on its ends.
        EXPECT_TRUE(colourAt(image, 75, mid, trackFill, 0));
        EXPECT_TRUE(colourAt(image, c.trackEnd - 2, mid, trackFill, 0));
        // Row 1 at the middle column lies in the track but above the thumb, which starts 3 rows
        // down, even when the thumb sits under that column.
        EXPECT_TRUE(colourAt(image, c.width / 2, 1, trackFill, 0));
        // The end columns of the track get a white outline stroke partly covering the track fill.
        // The tolerance of 6 absorbs antialiasing differences.
        EXPECT_TRUE(colourAt(image, 74, mid, blend(trackFill, white, strokeCoverage), 6));
        EXPECT_TRUE(colourAt(image, c.trackEnd - 1, mid, blend(trackFill, white, strokeCoverage), 6));

        // The thumb: 28 px wide from thumbX, 3 px below the top to 3 px above the bottom.
        EXPECT_TRUE(colourAt(image, c.thumbX, mid, accent, 1));
        EXPECT_TRUE(colourAt(image, c.thumbX + 27, mid, accent, 1));
        EXPECT_TRUE(colourAt(image, c.thumbX - 1, mid, trackFill, 1));
        EXPECT_TRUE(colourAt(image, c.thumbX + 28, mid, trackFill, 1));
        EXPECT_TRUE(colourAt(image, c.thumbX + 14, 3, accent, 1));
        EXPECT_TRUE(colourAt(image, c.thumbX + 14, c.height - 4, accent, 1));
        EXPECT_TRUE(colourAt(image, c.thumbX + 14, 2, trackFill, 1));
        EXPECT_TRUE(colourAt(image, c.thumbX + 14, c.height - 3, trackFill, 1));
    }
}

TEST(MorphBarLayout, ANarrowBarNeverMovesTheThumbBackwards)
{
    ScopedAppLookAndFeel lookAndFeel;
    // All three widths are below 182, so W - 182 would be a negative travel. At 181 and position 1
    // an unclamped thumb would start at 76.
    for (const int width : {160, 170, 181})
        for (const float position : {0.0f, 1.0f})
        {
            SCOPED_TRACE(testing::Message() << width << " at " << position);
            MorphBar bar;
            bar.setSize(width, 44);
            bar.hasA = bar.hasB = true;
            bar.position = position;
            const auto image = render(bar);
            int firstThumbColumn = -1;
            // Starts past pad A and stops at the first column that matches accent within 1 level.
            for (int x = 61; x < width && firstThumbColumn < 0; ++x)
                if (colourAt(image, x, 22, accent, 1))
                    firstThumbColumn = x;
            EXPECT_EQ(firstThumbColumn, 77) << "the thumb stays at the start of the travel";
        }
}

TEST(MorphBarLayout, ThumbIsLitAndNumberedOnlyWhenBothSnapshotsExist)
{
    ScopedAppLookAndFeel lookAndFeel;
    struct Case
    {
        const char* name;
        bool hasA, hasB;
        const char* screenshot;
    };
    const std::vector<Case> cases = {
        {"nothing captured", false, false, "morph-bar-nothing-captured"},
        {"A only", true, false, "morph-bar-a-only"},
        {"B only", false, true, nullptr},
        {"both", true, true, "morph-bar-both-at-30"},
    };
    // 0.3 * 238 = 71.4, which rounds to 71. The height of 38 leaves 3 rows above and below in a 44
    // px bar.
    const juce::Rectangle<int> thumb(77 + 71, 3, 28, 38); // 0.3 of the 238 px travel at 420 x 44
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MorphBar bar;
        bar.setSize(420, 44);
        bar.hasA = c.hasA;
        bar.hasB = c.hasB;
        bar.position = 0.3f;
        const auto image = render(bar);
        // A null screenshot name, as in the "B only" case, skips saving.
        if (c.screenshot != nullptr)
            saveScreenshot(image, c.screenshot);

        const bool both = c.hasA && c.hasB;
        // Without both snapshots the thumb is dimmed to muted text at 35 % over the track fill,
        // and the track outline drops to 45 % of its full strength.
        const auto thumbColour = both ? accent : blend(trackFill, mutedText, 0.35f);
        EXPECT_TRUE(colourAt(image, thumb.getCentreX(), 5, thumbColour, 2));
        EXPECT_TRUE(
            colourAt(image, 74, 22, blend(trackFill, white, (both ? 1.0f : 0.45f) * strokeCoverage), 6));

        // The thumb is either plain or carries text, and the test expects text exactly when both
        // snapshots exist.
        EXPECT_EQ(thumbHasTextPixels(image, thumb, thumbColour), both) << "a number is shown only with both";
        if (both)
        {
            // The expected thumb: an accent block with "30" in the on-accent colour, so a position
            // of 0.3 reads as 30.
            auto expected = canvas(420, 44);
            juce::Graphics g(expected);
            g.setColour(accent);
            g.fillRect(thumb);
            g.setColour(textOnAccent);
            g.setFont(vren::ui::theme::medium(11.5f));
            g.drawText("30", thumb, juce::Justification::centred, false);
            EXPECT_TRUE(sameInRegion(image, expected, thumb.reduced(3))) << "the thumb reads 30";
        }
    }
}

TEST(MorphBarLayout, PadsShowCaptureOrHoldToRecaptureOrTheStrongFlash)
{
    ScopedAppLookAndFeel lookAndFeel;
    struct Size
    {
        int width, height;
    };
    // Two sizes, two slots and three states make twelve cases. In each, the other pad is never
    // captured and must stay empty.
    for (const auto size : {Size{420, 44}, Size{200, 36}})
        for (const auto slot : {SnapshotSlot::A, SnapshotSlot::B})
            for (const auto state : {PadState::empty, PadState::captured, PadState::flash})
            {
                const char* stateName = state == PadState::empty      ? "empty"
                                        : state == PadState::captured ? "captured"
                                                                      : "flash";
                SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", pad "
                                                << slotName(slot) << " " << stateName);
                MorphBar bar;
                bar.setSize(size.width, size.height);
                // Captured is set through the flag alone. Flash is reached through real pointer
                // events instead, since no flag produces it.
                if (state == PadState::captured)
                    (slot == SnapshotSlot::A ? bar.hasA : bar.hasB) = true;
                if (state == PadState::flash)
                {
                    // The flash comes only from a real capture: a tap on the empty pad.
                    send(bar, Mouse::down, padCentre(bar, slot));
                    send(bar, Mouse::up, padCentre(bar, slot));
                }
                const auto image = render(bar);
                const auto other = slot == SnapshotSlot::A ? SnapshotSlot::B : SnapshotSlot::A;

                EXPECT_EQ(padLook(image, slot), stateName);
                EXPECT_EQ(padLook(image, other), "empty");

                // The outline: muted when empty, accent when captured, twice as thick while flashing.
                const int edgeX = slot == SnapshotSlot::A ? 0 : size.width - 1;
                // Empty and captured outlines are expected at partial coverage over the
                // background. The flash is expected at full accent.
                const auto edge = state == PadState::empty      ? blend(background, mutedText, strokeCoverage)
                                  : state == PadState::captured ? blend(background, accent, strokeCoverage)
                                                                : accent;
                EXPECT_TRUE(colourAt(image, edgeX, size.height / 2, edge, 6));

                const auto expected = padInsideReference(size.width, size.height, slot, state);
                EXPECT_TRUE(sameInRegion(image, expected, padInside(size.width, size.height, slot)));
            }
}

// =========================================================================================================
// MorphBar: pointer handling

TEST(MorphBarPointer, ShortTapOnACapturedPadOnlyRecallsIt)
{
    ScopedAppLookAndFeel lookAndFeel;
    struct Case
    {
        SnapshotSlot slot;
        bool hasA, hasB;
        float recalledPosition;
    };
    const std::vector<Case> cases = {
        {SnapshotSlot::A, true, true, 0.0f},
        {SnapshotSlot::B, true, true, 1.0f},
        {SnapshotSlot::A, true, false, 0.0f},
        {SnapshotSlot::B, false, true, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "tap " << slotName(c.slot) << " with A " << c.hasA << ", B " << c.hasB);
        // Each case uses a fresh bar at position 0.4, so any change to the position can only come
        // from the recall.
        MorphBar bar;
        Reports reports;
        reports.attach(bar);
        bar.setSize(420, 44);
        bar.hasA = c.hasA;
        bar.hasB = c.hasB;
        bar.position = 0.4f;

        send(bar, Mouse::down, padCentre(bar, c.slot));
        // 150 ms is well short of the half-second hold, so the press alone must not report
        // anything yet.
        runMessageLoop(150ms);
        EXPECT_EQ(reports.lines, Lines{}) << "a press on a captured pad waits for its release or the hold";
        EXPECT_EQ(bar.position, 0.4f);

        send(bar, Mouse::up, padCentre(bar, c.slot));
        EXPECT_EQ(reports.lines, Lines{std::string("recall ") + slotName(c.slot)});
        // A recall jumps the position to that pad's end, 0 for A and 1 for B, even when the other
        // pad is empty.
        EXPECT_EQ(bar.position, c.recalledPosition);

        // Together with the earlier wait this runs past the hold time measured from the press, so
        // the release must have cancelled the pending hold.
        runMessageLoop(700ms);
        EXPECT_EQ(reports.lines, Lines{std::string("recall ") + slotName(c.slot)}) << "no late recapture";
        EXPECT_EQ(padLook(render(bar), c.slot), "captured") << "a recall does not flash";
    }
}

TEST(MorphBarPointer, HoldingACapturedPadRecapturesItAfterHalfASecond)
{
    ScopedAppLookAndFeel lookAndFeel;
    for (const auto slot : {SnapshotSlot::A, SnapshotSlot::B})
    {
        SCOPED_TRACE(testing::Message() << "hold " << slotName(slot));
        MorphBar bar;
        Reports reports;
        reports.attach(bar);
        bar.setSize(420, 44);
        bar.hasA = bar.hasB = true;
        bar.position = 0.4f;
        const Lines recaptured{std::string("capture ") + slotName(slot)};

        send(bar, Mouse::down, padCentre(bar, slot));
        // After 300 ms the hold has not fired, so the pad still shows its plain captured fill.
        runMessageLoop(300ms);
        EXPECT_EQ(reports.lines, Lines{}) << "not yet held long enough";
        EXPECT_EQ(padLook(render(bar), slot), "captured");

        // At 700 ms after the press the hold has fired and reported a capture. The pad is flashing
        // because the flash is still under way.
        runMessageLoop(400ms);
        EXPECT_EQ(reports.lines, recaptured);
        EXPECT_EQ(padLook(render(bar), slot), "flash") << "the recapture flashes the pad";

        // Releasing a pad whose hold has already fired neither recalls it nor moves the position.
        send(bar, Mouse::up, padCentre(bar, slot));
        EXPECT_EQ(reports.lines, recaptured) << "the release after a hold recalls nothing";
        EXPECT_EQ(bar.position, 0.4f);

        // This wait runs well past the 650 ms flash that began when the hold fired.
        runMessageLoop(900ms);
        EXPECT_EQ(reports.lines, recaptured);
        EXPECT_EQ(padLook(render(bar), slot), "captured") << "the flash is over";
    }
}

TEST(MorphBarPointer, TapOnAnEmptyPadCapturesAtOnceAndFlashesFor650Ms)
{
    ScopedAppLookAndFeel lookAndFeel;
    struct Case
    {
        SnapshotSlot slot;
        bool otherCaptured;
        const char* screenshot;
    };
    // Case B also has A captured, so the other pad is checked in both the empty and the captured
    // look while this one flashes.
    for (const auto& c :
         {Case{SnapshotSlot::A, false, nullptr}, Case{SnapshotSlot::B, true, "morph-bar-flashing"}})
    {
        SCOPED_TRACE(testing::Message() << "tap empty " << slotName(c.slot));
        MorphBar bar;
        Reports reports;
        reports.attach(bar);
        bar.setSize(420, 44);
        const auto other = c.slot == SnapshotSlot::A ? SnapshotSlot::B : SnapshotSlot::A;
        (other == SnapshotSlot::A ? bar.hasA : bar.hasB) = c.otherCaptured;
        const Lines captured{std::string("capture ") + slotName(c.slot)};

        // The capture is reported on the press itself, unlike a captured pad, which waits for
        // release or hold.
        send(bar, Mouse::down, padCentre(bar, c.slot));
        EXPECT_EQ(reports.lines, captured) << "the capture does not wait for the release";
        send(bar, Mouse::up, padCentre(bar, c.slot));
        EXPECT_EQ(reports.lines, captured);

        // The owner has not reported the capture back: the flash alone lights the pad.
        const auto flashing = render(bar);
        if (c.screenshot != nullptr)
            saveScreenshot(flashing, c.screenshot);
        EXPECT_EQ(padLook(flashing, c.slot), "flash");
        EXPECT_EQ(padLook(flashing, other), c.otherCaptured ? "captured" : "empty");

        // 300 ms into the 650 ms flash.
        runMessageLoop(300ms);
        EXPECT_EQ(padLook(render(bar), c.slot), "flash") << "still flashing";
        // At 700 ms the flash is over. Since the flag was never set, the pad falls back to empty.
        runMessageLoop(400ms);
        EXPECT_EQ(padLook(render(bar), c.slot), "empty") << "the flash has ended";
        EXPECT_EQ(reports.lines, captured);
    }
}

TEST(MorphBarPointer, TrackPressStartsADragOnlyWithBothSnapshotsAndInsideTheTrack)
{
    ScopedAppLookAndFeel lookAndFeel;
    // A press drags only if both flags are set and its x lies in the half-open track [74, 346).
    // 73.5 misses, 74 hits, 345.5 hits and 346 misses.
    struct Case
    {
        bool hasA, hasB;
        float pressX;
        bool drags;
        float pressPosition; // the position set by the press when it starts a drag
    };
    // At 420 px the track spans [74, 346) and p = (x - 91) / 238.
    const std::vector<Case> cases = {
        {false, false, 210.0f, false, 0.0f}, {true, false, 210.0f, false, 0.0f},
        {false, true, 210.0f, false, 0.0f},  {true, true, 210.0f, true, 0.5f},
        {true, true, 67.0f, false, 0.0f},    {true, true, 73.5f, false, 0.0f},
        {true, true, 74.0f, true, 0.0f},     {true, true, 345.5f, true, 1.0f},
        {true, true, 346.0f, false, 0.0f},
    };
    // Traced: a press at 74 gives (74 - 91) / 238 < 0, clamped to 0. A press at 345.5 gives 254.5
    // / 238 > 1, clamped to 1. A press at 210 gives 119 / 238 = 0.5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "A " << c.hasA << ", B " << c.hasB << ", press at " << c.pressX);
        MorphBar bar;
        Reports reports;
        reports.attach(bar);
        bar.setSize(420, 44);
        bar.hasA = c.hasA;
        bar.hasB = c.hasB;
        bar.position = 0.4f;

        // One press, one drag, a release and one more drag: a drag that started must report
        // exactly twice, and the final drag must be ignored.
        send(bar, Mouse::down, {c.pressX, 22.0f});
        send(bar, Mouse::drag, {150.0f, 22.0f}); // p = 59 / 238
        send(bar, Mouse::up, {150.0f, 22.0f});
        send(bar, Mouse::drag, {300.0f, 22.0f}); // after the release, drags move nothing

        if (!c.drags)
        {
            EXPECT_EQ(reports.lines, Lines{});
            EXPECT_EQ(bar.position, 0.4f);
            continue;
        }
        // ASSERT rather than EXPECT, so morphs is indexed only when exactly two reports arrived.
        ASSERT_EQ(reports.lines, (Lines{"morph", "morph"}));
        EXPECT_FLOAT_EQ(reports.morphs[0], c.pressPosition);
        EXPECT_FLOAT_EQ(reports.morphs[1], 59.0f / 238.0f);
        EXPECT_FLOAT_EQ(bar.position, 59.0f / 238.0f);
    }
}

TEST(MorphBarPointer, DragMapsThePointerToThePositionAndReportsOnlyChanges)
{
    ScopedAppLookAndFeel lookAndFeel;
    struct Step
    {
        float x;
        bool reports;
        float position;
    };
    struct Case
    {
        int width;
        float pressX;
        std::vector<Step> steps; // the press first, then the drags
    };
    // Each case runs its steps in order on one bar, so whether a step reports depends on the
    // position the previous step left.
    const std::vector<Case> cases = {
        // p = (x - 91) / 238, clamped: the thumb's centre is under the pointer.
        {420,
         210.0f,
         {{210.0f, true, 0.5f},
          {210.0f, false, 0.5f},
          {91.0f, true, 0.0f},
          {30.0f, false, 0.0f},
          {400.0f, true, 1.0f},
          {329.0f, false, 1.0f},
          {150.0f, true, 59.0f / 238.0f}}},
        // One pixel of travel: the smallest width that moves at all.
        {183, 100.0f, {{100.0f, true, 1.0f}, {91.5f, true, 0.5f}, {0.0f, true, 0.0f}}},
        // Below 183 px there is no travel: every pointer position means A.
        {182, 100.0f, {{100.0f, true, 0.0f}, {107.0f, false, 0.0f}, {180.0f, false, 0.0f}}},
        {160, 80.0f, {{80.0f, true, 0.0f}, {150.0f, false, 0.0f}}},
    };
    for (const auto& c : cases)
    {
        MorphBar bar;
        Reports reports;
        reports.attach(bar);
        bar.setSize(c.width, 44);
        bar.hasA = bar.hasB = true;
        bar.position = 0.4f;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            SCOPED_TRACE(testing::Message()
                         << "width " << c.width << ", " << (i == 0 ? "press" : "drag") << " to " << step.x);
            // Counting before each event isolates exactly what that single press or drag reported.
            const auto reportsBefore = reports.morphs.size();
            send(bar, i == 0 ? Mouse::down : Mouse::drag, {step.x, 22.0f});
            EXPECT_FLOAT_EQ(bar.position, step.position);
            // ASSERT so back() below is never read from an empty vector or from an older report.
            ASSERT_EQ(reports.morphs.size(), reportsBefore + (step.reports ? 1u : 0u));
            if (step.reports)
            {
                EXPECT_FLOAT_EQ(reports.morphs.back(), step.position);
            }

            // Only unclamped positions on the 420 px bar are checked. There the thumb's left edge
            // is the pointer's rounded x minus 14, e.g. 77 for x = 91.
            if (c.width == 420 && step.x >= 91.0f && step.x <= 329.0f)
            {
                // The thumb is centred under the pointer.
                const auto image = render(bar);
                const int left = juce::roundToInt(step.x) - 14;
                EXPECT_TRUE(colourAt(image, left, 22, accent, 1));
                EXPECT_TRUE(colourAt(image, left - 1, 22, trackFill, 1));
                EXPECT_TRUE(colourAt(image, left + 28, 22, trackFill, 1));
            }
        }
        // The release lands at x = 0, and the drag after it must add nothing to the reports.
        send(bar, Mouse::up, {0.0f, 22.0f});
        const auto reportsAfterRelease = reports.lines.size();
        send(bar, Mouse::drag, {250.0f, 22.0f});
        EXPECT_EQ(reports.lines.size(), reportsAfterRelease)
            << "width " << c.width << ": the release ends the drag";
    }
}

// =========================================================================================================
// StatusBar

TEST(StatusBar, DrawDinDrawsARingWithFivePinsOnItsUpperHalf)
{
    auto image = canvas(16, 40);
    {
        juce::Graphics g(image);
        StatusBar::drawDin(g, {0, 0, 16, 40}, accent);
    }
    // d = min(16, 40) - 4 = 12: a ring of radius 6 around (8, 20); pins on a circle of radius 0.58 * 6.
    const juce::Point<float> centre(8.0f, 20.0f);
    // Ring probes on the right, top, bottom and left of the circle. Each takes the strongest of
    // the pixel, its right neighbour and the one below, since antialiasing can shift the stroke's
    // coverage by a pixel.
    for (const auto& ring : {juce::Point<int>(13, 20), juce::Point<int>(14, 20), juce::Point<int>(7, 14),
                             juce::Point<int>(7, 25), juce::Point<int>(1, 20), juce::Point<int>(2, 20)})
    {
        SCOPED_TRACE(testing::Message() << "ring near " << ring.toString());
        const float strongest = std::max({coverageOf(image, ring.x, ring.y, accent),
                                          coverageOf(image, ring.x + 1, ring.y, accent),
                                          coverageOf(image, ring.x, ring.y + 1, accent)});
        EXPECT_GT(strongest, 0.5f);
    }
    // Five pin angles symmetric about 90 degrees. Subtracting the sine puts them above the centre
    // in screen coordinates.
    for (const float degrees : {27.0f, 63.0f, 90.0f, 117.0f, 153.0f})
    {
        SCOPED_TRACE(testing::Message() << "pin at " << degrees << " degrees");
        const float angle = juce::degreesToRadians(degrees);
        // The pin circle of radius 0.58 * 6 = 3.48. At 90 degrees the upper pin is at (8, 16.52)
        // and its mirror at (8, 23.48), probed as pixels (8, 16) and (8, 23).
        const float r = 0.58f * 6.0f;
        const juce::Point<float> upper(centre.x + r * std::cos(angle), centre.y - r * std::sin(angle));
        const juce::Point<float> lower(upper.x, 2.0f * centre.y - upper.y);
        EXPECT_GT(coverageOf(image, static_cast<int>(upper.x), static_cast<int>(upper.y), accent), 0.5f);
        EXPECT_LT(coverageOf(image, static_cast<int>(lower.x), static_cast<int>(lower.y), accent), 0.1f)
            << "the lower half of the face has no pins";
    }
    // The pixels at and just up-left of the face centre must carry almost no accent.
    EXPECT_LT(coverageOf(image, 7, 19, accent), 0.1f) << "the centre stays open";
    EXPECT_LT(coverageOf(image, 8, 20, accent), 0.1f);
}

TEST(StatusBar, ShowsTheTitleTempoCpuAndMidiStateItPolled)
{
    ScopedAppLookAndFeel lookAndFeel;
    struct Case
    {
        const char* name;
        std::function<double()> cpu;
        std::function<bool()> midi;
        std::function<double()> tempo;
        StatusTexts expected;
        int width, height;
        const char* screenshot;
    };
    const juce::String title("Friday late set");
    // Traced: a missing source leaves that value at its initial state, 120.0, 0 % or closed. CPU
    // is clamped to 0 to 100 %, so 1.7 becomes 100 and -0.3 becomes 0. 0.426 rounds to 43. Tempo
    // shows one decimal, so 98.26 becomes 98.3 and 133 becomes 133.0.
    std::vector<Case> cases = {
        {"no sources",
         {},
         {},
         {},
         {title, tempoText("120.0"), "CPU 0%", false},
         1022,
         40,
         "status-bar-no-sources"},
        {"overloaded CPU",
         [] { return 1.7; },
         {},
         {},
         {title, tempoText("120.0"), "CPU 100%", false},
         1022,
         40,
         nullptr},
        {"negative CPU",
         [] { return -0.3; },
         {},
         {},
         {title, tempoText("120.0"), "CPU 0%", false},
         1022,
         40,
         nullptr},
        {"CPU rounds",
         [] { return 0.426; },
         [] { return true; },
         [] { return 98.26; },
         {title, tempoText("98.3"), "CPU 43%", true},
         1022,
         40,
         "status-bar"},
        {"MIDI closed, whole tempo",
         [] { return 0.07; },
         [] { return false; },
         [] { return 133.0; },
         {title, tempoText("133.0"), "CPU 7%", false},
         640,
         32,
         nullptr},
    };
    // All bars poll side by side, so one turn of the loop serves every case.
    std::vector<std::unique_ptr<StatusBar>> bars;
    // Each bar is checked before any timer has had a turn of the loop, so all must still show the
    // initial values.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bar = std::make_unique<StatusBar>();
        bar->setSize(c.width, c.height);
        bar->title = title;
        bar->cpuSource = c.cpu;
        bar->midiSource = c.midi;
        bar->tempoSource = c.tempo;
        // Until the timer has polled, the bar shows its initial values whatever the sources say.
        expectStatusShows(render(*bar), {title, tempoText("120.0"), "CPU 0%", false});
        bars.push_back(std::move(bar));
    }
    // 1200 ms gives each bar's timer more than one tick.
    runMessageLoop(1200ms);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        const auto image = render(*bars[i]);
        if (cases[i].screenshot != nullptr)
            saveScreenshot(image, cases[i].screenshot);
        expectStatusShows(image, cases[i].expected);
    }
}

TEST(StatusBar, PollsItsSourcesTwiceASecond)
{
    ScopedAppLookAndFeel lookAndFeel;
    int cpuCalls = 0, midiCalls = 0, tempoCalls = 0;
    StatusBar bar;
    bar.setSize(1022, 40);
    bar.cpuSource = [&]
    {
        ++cpuCalls;
        return 0.5;
    };
    bar.midiSource = [&]
    {
        ++midiCalls;
        return true;
    };
    bar.tempoSource = [&]
    {
        ++tempoCalls;
        return 90.0;
    };

    (void)render(bar);
    // 300 ms is short of the first 2 Hz tick, and the render before it must not have read any
    // source.
    runMessageLoop(300ms);
    EXPECT_EQ(cpuCalls + midiCalls + tempoCalls, 0)
        << "neither painting nor anything before the first tick polls";

    runMessageLoop(1000ms);
    for (const auto* calls : {&cpuCalls, &midiCalls, &tempoCalls})
    {
        // 1.3 s after the start of a 2 Hz timer: the ticks at 0.5 s and 1 s, never a third.
        EXPECT_GE(*calls, 1);
        EXPECT_LE(*calls, 2);
    }
    // The title was never set, so an empty title is expected.
    expectStatusShows(render(bar), {{}, tempoText("90.0"), "CPU 50%", true});
}

namespace
{

/** Sees every repaint request of the component it is attached to, without a window: JUCE hands each request
    to the component's cached image first. */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    // Keeps a reference to the test's counter, which must outlive this object. Each invalidate or
    // invalidateAll adds one.
    explicit RepaintCounter(int& requestCount) : requests(requestCount) {}
    // Draws nothing, since the bar is never shown on screen and only the requests are counted.
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++requests;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++requests;
        return true;
    }
    void releaseResources() override {}

private:
    int& requests;
};

} // namespace

TEST(StatusBar, RepaintsOnlyWhenWhatItShowsChanges)
{
    ScopedAppLookAndFeel lookAndFeel;
    double bpm = 120.0, load = 0.0;
    bool midi = false;
    int repaints = 0;
    StatusBar bar;
    bar.cpuSource = [&] { return load; };
    bar.midiSource = [&] { return midi; };
    bar.tempoSource = [&] { return bpm; };
    bar.setBounds(0, 0, 1022, 40);
    bar.setVisible(true); // a hidden component drops repaint requests before anyone could see them
    // The component takes ownership of the counter.
    bar.setCachedComponentImage(new RepaintCounter(repaints));

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool repaints;
    };
    // The steps run in order against one bar. Each is judged against what the earlier steps left
    // on display, e.g. 120.02 is compared with the 120.06 shown before it, not with 120.
    const std::vector<Step> steps = {
        {"nothing changes", [] {}, false},
        {"tempo up by 0.05", [&] { bpm = 120.05; }, false},
        {"tempo down by 0.05", [&] { bpm = 119.95; }, false},
        {"tempo up by 0.06", [&] { bpm = 120.06; }, true},
        {"tempo 0.04 below the shown 120.06", [&] { bpm = 120.02; }, false},
        {"CPU below half a percent", [&] { load = 0.004; }, false},
        {"CPU at 1 %", [&] { load = 0.01; }, true},
        {"MIDI connected", [&] { midi = true; }, true},
        {"MIDI still connected", [] {}, false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        // The sources are read only by the poll, so changing a value schedules nothing by itself.
        // Resetting here counts only what the coming polls request.
        repaints = 0;
        runMessageLoop(1000ms); // at least one 2 Hz poll
        if (step.repaints)
        {
            EXPECT_GT(repaints, 0);
        }
        else
        {
            EXPECT_EQ(repaints, 0);
        }
    }
    // Clearing the image deletes the counter while the test body still runs, so no later request
    // reaches it.
    bar.setCachedComponentImage(nullptr);
}
