// The perform screen, rendered at the window's content size (1022 x 680, beside the rail) and at a small
// size, with a rack as a performer has it in the middle of a set, and driven by mouse events delivered to
// whatever component sits under the pointer: the card grid and its dimming under solo, the selected track's
// chain (order, shrinking, scrolling, the small buttons), the header's buttons, the macro sections, a host's
// aux extension and every callback the owner relies on.

#include "CardPaint.h"
#include "PerformView.h"
#include "Theme.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Readable failure messages for the geometry and colours compared below.
namespace juce
{
inline void PrintTo(const Rectangle<int>& r, std::ostream* os)
{
    *os << r.toString();
}
inline void PrintTo(const Colour& c, std::ostream* os)
{
    *os << c.toDisplayString(true);
}
} // namespace juce

using namespace std::chrono_literals;
using olvar::rack::ui::TrackAuxBadge;
using olvar::testing::Mouse;
using olvar::testing::render;
using olvar::testing::runMessageLoop;
using olvar::testing::saveScreenshot;
using olvar::testing::ScopedAppLookAndFeel;
using olvar::testing::send;
using vren::core::Rack;
using vren::core::Slot;
using vren::core::SlotKind;
using vren::core::SnapshotSlot;
using vren::core::TargetType;
using Descriptors = ParameterPage::Descriptors;
using Values = ParameterPage::Values;
using Lines = std::vector<std::string>;

namespace
{

const juce::Colour background(0xff17181c);
const juce::Colour panelFill(0xff1b1d22);
const juce::Colour blockFill(0xff1f2126);
const juce::Colour selectedFill(0xff23252b);
const juce::Colour monogramFill(0xff2b2440);
const juce::Colour primaryText(0xffeef0f4);
const juce::Colour secondaryText(0xff9298a2);
const juce::Colour mutedText(0xff6b7280);
const juce::Colour accent(0xfff08a6e);
const juce::Colour lightAccent(0xfff4a48e);
const juce::Colour warningRed(0xffd06a5a);

constexpr int fullWidth = 1022, fullHeight = 680;
constexpr int smallWidth = 720, smallHeight = 560;

const juce::String emDash = juce::CharPointer_UTF8("\xe2\x80\x94");
const juce::String middleDot = juce::CharPointer_UTF8("\xc2\xb7");

// ---------------------------------------------------------------------------------------------------------
// Colours and pixels

int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

std::string hex(juce::Colour c)
{
    return (juce::String("0x") +
            juce::String::toHexString(static_cast<int>(c.getARGB() & 0xffffffu)).paddedLeft('0', 6))
        .toStdString();
}

::testing::AssertionResult colourAt(const juce::Image& image, juce::Point<int> at, juce::Colour expected,
                                    int tolerance = 2)
{
    const auto actual = image.getPixelAt(at.x, at.y);
    if (channelDistance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << at.toString() << " is " << hex(actual)
                                         << ", expected " << hex(expected) << " within " << tolerance;
}

int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
{
    area = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += channelDistance(image.getPixelAt(x, y), colour) <= tolerance ? 1 : 0;
    return count;
}

::testing::AssertionResult sameInRegion(const juce::Image& actual, const juce::Image& expected,
                                        juce::Rectangle<int> region, int tolerance = 3)
{
    int mismatches = 0;
    std::ostringstream first;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (channelDistance(actual.getPixelAt(x, y), expected.getPixelAt(x, y)) > tolerance &&
                mismatches++ == 0)
                first << " first at (" << x << ", " << y << "): " << hex(actual.getPixelAt(x, y))
                      << " instead of " << hex(expected.getPixelAt(x, y));
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << mismatches << " pixels differ in " << region.toString() << ";" << first.str();
}

juce::Colour dimmed(juce::Colour c)
{
    return c.overlaidWith(background.withAlpha(0.55f));
}

// ---------------------------------------------------------------------------------------------------------
// A rack in the middle of a set

Slot instrument(const std::string& name, const std::string& preset)
{
    Slot slot;
    slot.kind = SlotKind::Voice;
    slot.name = name;
    slot.presetName = preset;
    slot.targetType = TargetType::VstInstrument;
    slot.path = "/usr/lib/vst3/" + name + ".vst3";
    return slot;
}

Slot liveInput(const std::string& name, const std::string& input)
{
    Slot slot;
    slot.kind = SlotKind::Voice;
    slot.name = name;
    slot.presetName = input;
    slot.targetType = TargetType::AudioInput;
    slot.inputChannelBase = 0;
    return slot;
}

Slot effect(const std::string& name, bool bypassed = false)
{
    Slot slot;
    slot.kind = SlotKind::Fx;
    slot.name = name;
    slot.targetType = TargetType::VstFx;
    slot.bypassed = bypassed;
    slot.path = "/usr/lib/vst3/" + name + ".vst3";
    return slot;
}

void put(Rack& rack, int track, std::optional<Slot> voice, std::vector<Slot> fx = {})
{
    auto& t = rack.tracks[static_cast<std::size_t>(track)];
    t.voice = std::move(voice);
    t.fx = std::move(fx);
}

Rack performanceRack()
{
    Rack rack;
    put(rack, 0, instrument("Olvar Keys", "Warm Rhodes"), {effect("Tape Echo"), effect("Plate Reverb")});
    put(rack, 1, instrument("Olvar Bass", "Sub Pulse"), {effect("Drive")});
    put(rack, 2, instrument("Olvar Pad", "Glass Choir"),
        {effect("Chorus"), effect("Hall Reverb"), effect("Limiter", true)});
    put(rack, 3, liveInput("Input 1+2", "Vocal Mic"), {effect("Compressor"), effect("De-esser")});
    put(rack, 4, instrument("Olvar Lead", "Saw Stack"), {effect("Delay")});
    put(rack, 6, instrument("Drum Rack", "Dusty Kit"), {effect("Bus Glue")});
    put(rack, 7, instrument("Arp Synth", "Pluck Sequence"));
    put(rack, 8, instrument("Olvar Strings", "Chamber Section"), {effect("Hall Reverb")});
    put(rack, 10, instrument("Olvar Organ", "Drawbar 888"), {effect("Rotary")});
    put(rack, 11, instrument("Mono Synth", "Acid Line"), {effect("Drive"), effect("Filter")});
    put(rack, 13, instrument("Olvar Bells", "Crystal"), {effect("Shimmer")});
    return rack;
}

const std::vector<std::string> manyEffects = {"Tape Echo", "Plate Reverb", "Chorus",   "Phaser", "Compressor",
                                              "Limiter",   "Drive",        "Crusher",  "Filter", "Gate",
                                              "Flanger",   "Tremolo",      "Auto Pan", "Shimmer"};

void putManyEffects(Rack& rack, int track, std::size_t count)
{
    std::vector<Slot> chain;
    for (std::size_t i = 0; i < count; ++i)
        chain.push_back(effect(manyEffects[i % manyEffects.size()]));
    put(rack, track, instrument("Olvar Keys", "Warm Rhodes"), std::move(chain));
}

void selectFx(Rack& rack, int track, int fxIndex)
{
    rack.tracks[static_cast<std::size_t>(track)].selected = {SlotKind::Fx, fxIndex};
}

void selectVoice(Rack& rack, int track)
{
    rack.tracks[static_cast<std::size_t>(track)].selected = {SlotKind::Voice, 0};
}

const char* const synthNames[] = {"Cutoff", "Resonance", "Attack", "Decay",  "Sustain", "Release",
                                  "Drive",  "Glide",     "Detune", "Spread", "Tone",    "Width"};
const char* const effectNames[] = {"Time",  "Feedback",  "Mix",     "Tone",     "Width",
                                   "Decay", "Pre-delay", "Ducking", "Mod Rate", "Mod Depth"};

template <std::size_t N>
Descriptors macroRow(const char* const (&names)[N], int count)
{
    Descriptors row;
    for (int i = 0; i < count; ++i)
    {
        vren::core::ParameterDescriptor d;
        d.id = "p" + std::to_string(i);
        d.displayName = names[static_cast<std::size_t>(i) % N];
        d.shortName = d.displayName;
        d.defaultValue = 0.5f;
        row.push_back(std::move(d));
    }
    return row;
}

Values spread(const Descriptors& row)
{
    Values values;
    for (std::size_t i = 0; i < row.size(); ++i)
        values[row[i].id] = static_cast<float>((i * 37 + 11) % 100) / 100.0f;
    return values;
}

/** What the main component pushes after a change. */
struct Picture
{
    Rack rack = performanceRack();
    int selected = 0;
    int locked = -1;
    juce::String setName = "Friday late set";
    int voiceMacros = 8;
    int fxMacros = 8;
};

juce::String titleOf(const Picture& p)
{
    const auto& track = p.rack.tracks[static_cast<std::size_t>(p.selected)];
    const auto* slot = track.selectedSlotPtr();
    juce::String title = slot != nullptr ? juce::String(slot->name)
                         : track.selected.kind == SlotKind::Fx
                             ? "FX " + juce::String(track.selected.index + 1) + " " + emDash + " empty"
                             : "Voice " + emDash + " empty";
    return title + "     " + middleDot + "     track " + juce::String(p.selected + 1).paddedLeft('0', 2);
}

/** Derives everything setState takes from the rack, as the main component's refresh does. */
void show(PerformView& view, const Picture& p)
{
    const auto& track = p.rack.tracks[static_cast<std::size_t>(p.selected)];
    const auto* slot = track.selectedSlotPtr();
    const bool fxSelected = slot != nullptr && track.selected.kind == SlotKind::Fx;
    const bool hasPlugin = slot != nullptr && !slot->path.empty();
    const Slot* shownFx = fxSelected ? slot : track.fx.empty() ? nullptr : &track.fx.front();
    const auto voiceRow = track.voice ? macroRow(synthNames, p.voiceMacros) : Descriptors{};
    const auto fxRow = shownFx != nullptr ? macroRow(effectNames, p.fxMacros) : Descriptors{};
    PerformView::State state;
    state.selectedTrack = p.selected;
    state.lockedTrack = p.locked;
    state.setName = p.setName;
    state.title = titleOf(p);
    state.fxSelected = fxSelected;
    state.hasPlugin = hasPlugin;
    state.hasFx = shownFx != nullptr;
    state.voiceRow = voiceRow;
    state.voiceValues = spread(voiceRow);
    state.fxRow = fxRow;
    state.fxValues = spread(fxRow);
    state.fxName = shownFx != nullptr ? juce::String(shownFx->name) : juce::String();
    view.setState(p.rack, state);
}

// ---------------------------------------------------------------------------------------------------------
// Reaching and reading components

juce::Rectangle<int> boundsIn(juce::Component& root, juce::Component& c)
{
    return root.getLocalArea(&c, c.getLocalBounds());
}

/** A press and a release at a point of the root, delivered to the component a real pointer reaches there.
    Returns that component. */
juce::Component* tapAt(juce::Component& root, juce::Point<int> at)
{
    auto* target = root.getComponentAt(at);
    if (target == nullptr)
        return nullptr;
    const auto local = target->getLocalPoint(&root, at).toFloat();
    send(*target, Mouse::down, local);
    send(*target, Mouse::up, local);
    return target;
}

std::vector<std::string> blockLabels(ChainView& chain)
{
    std::vector<std::string> labels;
    for (int i = 0; i < chain.getNumBlocks(); ++i)
        labels.push_back(chain.getBlock(i).getButtonText().toStdString());
    return labels;
}

juce::TextButton& blockNamed(ChainView& chain, const juce::String& label)
{
    for (int i = 0; i < chain.getNumBlocks(); ++i)
        if (chain.getBlock(i).getButtonText() == label)
            return chain.getBlock(i);
    ADD_FAILURE() << "no block " << label;
    return chain.getBlock(0);
}

/** Every callback of the view, in order, as readable lines. */
struct Reports
{
    Lines lines;
    std::vector<float> values;

    void attach(PerformView& view)
    {
        const auto note = [this](std::string line) { return [this, line] { lines.push_back(line); }; };
        view.onSelectTrack = [this](int track) { lines.push_back("selectTrack " + std::to_string(track)); };
        view.onSelectSource = note("selectSource");
        view.onAddSource = note("addSource");
        view.onSelectFx = [this](int fx) { lines.push_back("selectFx " + std::to_string(fx)); };
        view.onAddFx = note("addFx");
        view.onToggleBypass = note("toggleBypass");
        view.onToggleMute = note("toggleMute");
        view.onToggleSolo = note("toggleSolo");
        view.onToggleMidiLock = note("toggleMidiLock");
        view.onMoveFxEarlier = note("moveFxEarlier");
        view.onMoveFxLater = note("moveFxLater");
        view.onRemoveFx = note("removeFx");
        view.onRemoveSource = note("removeSource");
        view.onOpenEditor = note("openEditor");
        view.onVoiceParameter = [this](const std::string& id, float value)
        {
            lines.push_back("voice " + id);
            values.push_back(value);
        };
        view.onFxParameter = [this](const std::string& id, float value)
        {
            lines.push_back("fx " + id);
            values.push_back(value);
        };
        view.onCaptureSnapshot = [this](SnapshotSlot slot)
        { lines.push_back(slot == SnapshotSlot::A ? "capture A" : "capture B"); };
        view.onRecallSnapshot = [this](SnapshotSlot slot)
        { lines.push_back(slot == SnapshotSlot::A ? "recall A" : "recall B"); };
        view.onMorphChanged = [this](float position)
        {
            lines.push_back("morph");
            values.push_back(position);
        };
    }
};

class Perform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setSize(fullWidth, fullHeight);
        view.setVisible(true); // as inside the main window; only visible components receive the pointer
        reports.attach(view);
    }

    ScopedAppLookAndFeel lookAndFeel; // before the view, so every child takes the application's look
    PerformView view;
    Reports reports;
};

// ---------------------------------------------------------------------------------------------------------
// Track card geometry, from the card's bounds in the view

struct CardParts
{
    juce::Rectangle<int> bounds, header, number, nameLine, subtitleLine, keys, lock;
    juce::Point<int> fillProbe, dot;
    juce::Rectangle<int> letterColumn(int fromDot) const // 0 right beside the dot, 1 the next one
    {
        return {header.getRight() - 9 - 13 * (fromDot + 1), header.getY(), 13, header.getHeight()};
    }
};

CardParts cardParts(juce::Rectangle<int> b)
{
    CardParts p;
    p.bounds = b;
    p.header = {b.getX() + 12, b.getY() + 10, b.getWidth() - 24, 15};
    p.number = p.header.withWidth(22);
    p.nameLine = {p.header.getX(), p.header.getBottom() + 2, p.header.getWidth(), 18};
    p.subtitleLine = {p.header.getX(), p.nameLine.getBottom(), p.header.getWidth(), 15};
    p.keys = {b.getRight() - 10 - 17, b.getBottom() - 10 - 11, 17, 11};
    p.lock = {p.keys.getX() - 3 - 8, p.keys.getY(), 8, 11};
    p.fillProbe = {b.getX() + 6, b.getCentreY()};
    p.dot = {p.header.getRight() - 5, p.header.getY() + 7};
    return p;
}

juce::Colour cardFill(bool selected, const juce::String& sourceName, bool hasSource, bool dim)
{
    auto fill = selected ? selectedFill : hasSource ? blockFill : background;
    if (hasSource)
        fill = fill.overlaidWith(vren::ui::cardpaint::placeholderColour(sourceName).withAlpha(0.22f));
    return dim ? dimmed(fill) : fill;
}

/** The rendered image with one text drawn afresh over a flat fill in the region, for comparison. */
juce::Image withText(const juce::Image& rendered, juce::Rectangle<int> region, juce::Colour fill,
                     const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Justification justification)
{
    auto expected = rendered.createCopy();
    juce::Graphics g(expected);
    g.setColour(fill);
    g.fillRect(region);
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, region, justification, true);
    return expected;
}

/** The rendered image with the card's S and M letters drawn afresh right to left from the dot. */
juce::Image lettersReference(const juce::Image& rendered, const CardParts& parts, juce::Colour fill,
                             bool solo, bool mute, bool dim)
{
    auto expected = rendered.createCopy();
    juce::Graphics g(expected);
    const auto area = parts.letterColumn(1).getUnion(parts.letterColumn(0));
    g.setColour(fill);
    g.fillRect(area);
    g.setFont(vren::ui::theme::medium(10.5f));
    int column = 0;
    if (solo)
    {
        g.setColour(accent);
        g.drawText("S", parts.letterColumn(column++), juce::Justification::centred, false);
    }
    if (mute)
    {
        g.setColour(warningRed);
        g.drawText("M", parts.letterColumn(column++), juce::Justification::centred, false);
    }
    if (dim)
    {
        g.setColour(background.withAlpha(0.55f));
        g.fillRect(area);
    }
    return expected;
}

} // namespace

// =========================================================================================================
// Layout

TEST_F(Perform, StripsCardGridMorphBarAndPanelTakeTheirPlacesAtFullAndSmallSize)
{
    struct Case
    {
        const char* name;
        int width, height;
        juce::Rectangle<int> status;
        int cardWidth;
        juce::Rectangle<int> morph, panel, chain, sourceLabel, sourcePage, fxLabel, fxPage;
    };
    const std::vector<Case> cases = {
        {"window content 1022 x 680",
         fullWidth,
         fullHeight,
         {16, 4, 990, 34},
         124,
         {591, 198, 419, 40},
         {12, 248, 998, 426},
         {26, 310, 970, 54},
         {30, 372, 962, 18},
         {26, 390, 970, 128},
         {30, 518, 962, 18},
         {26, 536, 970, 128}},
        {"small 720 x 560",
         smallWidth,
         smallHeight,
         {16, 4, 688, 34},
         87,
         {388, 198, 320, 40},
         {12, 248, 696, 306},
         {26, 310, 668, 54},
         {30, 372, 660, 18},
         {26, 390, 668, 68},
         {30, 458, 660, 18},
         {26, 476, 668, 68}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setSize(c.width, c.height);
        show(view, Picture{});

        EXPECT_EQ(view.getStatusBar().getBounds(), c.status);
        for (int i = 0; i < Rack::trackCount; ++i)
        {
            SCOPED_TRACE("card " + std::to_string(i));
            EXPECT_EQ(view.getCard(i).getBounds(),
                      juce::Rectangle<int>(12 + (i % 8) * c.cardWidth, 46 + (i / 8) * 72, c.cardWidth, 72));
        }
        EXPECT_EQ(view.getMorphBar().getBounds(), c.morph);
        EXPECT_EQ(view.getPanelBounds(), c.panel);
        EXPECT_EQ(view.getChain().getBounds(), c.chain);
        EXPECT_EQ(view.getSourceSectionLabel().getBounds(), c.sourceLabel);
        EXPECT_EQ(view.getSourcePage().getBounds(), c.sourcePage);
        EXPECT_EQ(view.getFxSectionLabel().getBounds(), c.fxLabel);
        EXPECT_EQ(view.getFxPage().getBounds(), c.fxPage);

        // What the user sees of it: the panel in its own fill with a hairline, the screen around it.
        const auto image = render(view, juce::Colours::magenta);
        EXPECT_TRUE(colourAt(image, {c.panel.getX() + 7, c.panel.getCentreY()}, panelFill, 0));
        EXPECT_TRUE(colourAt(image, {c.panel.getX() - 3, c.panel.getCentreY()}, background, 0));
        EXPECT_TRUE(colourAt(image, {c.panel.getX(), c.panel.getCentreY()},
                             panelFill.overlaidWith(juce::Colour(0x14ffffff)), 2));
        EXPECT_TRUE(colourAt(image, {c.width - 6, c.panel.getCentreY()}, background, 0));
        // The selected card (track 1) wears the accent outline, its neighbour only a hairline.
        EXPECT_GT(countNear(image, {15, 46 + 20, 1, 30}, accent, 60), 20);
        EXPECT_EQ(countNear(image, {12 + c.cardWidth + 3, 46 + 20, 1, 30}, accent, 60), 0);
    }
}

// =========================================================================================================
// Track cards

TEST_F(Perform, CardsShowTheVoiceItsStateAndWhereTheKeyboardPlays)
{
    struct CardCase
    {
        int track;
        bool dim, dot, mute, solo, keys, lock;
    };
    struct Case
    {
        const char* name;
        std::function<void(Picture&)> arrange;
        std::vector<CardCase> cards;
    };
    const std::vector<Case> cases = {
        {"the keyboard follows the selected instrument",
         [](Picture& p)
         {
             p.selected = 2;
             p.rack.tracks[1].muted = true;
         },
         {{2, false, true, false, false, true, false},
          {0, false, true, false, false, false, false},
          {1, true, true, true, false, false, false},
          {3, false, true, false, false, false, false},
          {5, false, false, false, false, false, false}}},
        {"the keyboard is locked to another track",
         [](Picture& p)
         {
             p.selected = 3;
             p.locked = 4;
         },
         {{4, false, true, false, false, true, true}, {3, false, true, false, false, false, false}}},
        {"a live input is not played from the keyboard",
         [](Picture& p) { p.selected = 3; },
         {{3, false, true, false, false, false, false}}},
        {"locked to a track without an instrument",
         [](Picture& p)
         {
             p.selected = 0;
             p.locked = 5;
         },
         {{0, false, true, false, false, false, false}, {5, false, false, false, false, false, false}}},
        {"solo and mute letters line up from the dot",
         [](Picture& p)
         {
             p.selected = 0;
             p.rack.tracks[6].soloed = true;
             p.rack.tracks[1].soloed = true;
             p.rack.tracks[1].muted = true;
         },
         {{6, false, true, false, true, false, false}, {1, true, true, true, true, false, false}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        const auto image = render(view);
        for (const auto& card : c.cards)
        {
            SCOPED_TRACE("card " + std::to_string(card.track));
            const auto& track = picture.rack.tracks[static_cast<std::size_t>(card.track)];
            const juce::String name = track.voice ? juce::String(track.voice->name) : juce::String();
            const bool selected = card.track == picture.selected;
            const auto parts = cardParts(view.getCard(card.track).getBounds());
            const auto fill = cardFill(selected, name, track.voice.has_value(), card.dim);
            const auto shade = [&](juce::Colour colour) { return card.dim ? dimmed(colour) : colour; };

            EXPECT_TRUE(colourAt(image, parts.fillProbe, fill, 2));
            EXPECT_TRUE(colourAt(image, parts.dot, card.dot ? shade(accent) : fill, 3));
            const auto letters = parts.letterColumn(1).getUnion(parts.letterColumn(0));
            EXPECT_TRUE(sameInRegion(
                image,
                lettersReference(image, parts, cardFill(selected, name, track.voice.has_value(), false),
                                 card.solo, card.mute, card.dim),
                letters))
                << "the S and M letters";
            EXPECT_EQ(countNear(image, parts.keys, shade(accent), 45) > 3, card.keys) << "keyboard glyph";
            EXPECT_EQ(countNear(image, parts.lock, shade(accent), 45) > 3, card.lock) << "padlock";
            if (card.dim)
                continue;

            // The number, the name (or "empty") and the preset, each in its font and colour at its place.
            const auto number = juce::String(card.track + 1).paddedLeft('0', 2);
            EXPECT_TRUE(
                sameInRegion(image,
                             withText(image, parts.number, fill, number, vren::ui::theme::plain(11.0f),
                                      selected ? accent : mutedText, juce::Justification::centredLeft),
                             parts.number));
            const auto shownName = track.voice ? name : juce::String("empty");
            EXPECT_TRUE(
                sameInRegion(image,
                             withText(image, parts.nameLine, fill, shownName, vren::ui::theme::medium(14.0f),
                                      track.voice ? primaryText : mutedText, juce::Justification::topLeft),
                             parts.nameLine));
            if (!track.voice)
                continue;
            auto subtitle = parts.subtitleLine;
            if (card.keys)
                subtitle.setRight(parts.keys.getX() - (card.lock ? 11 : 0) - 4);
            EXPECT_TRUE(sameInRegion(image,
                                     withText(image, subtitle, fill, track.voice->presetName,
                                              vren::ui::theme::plain(11.5f), secondaryText,
                                              juce::Justification::topLeft),
                                     subtitle));
        }
    }
}

TEST_F(Perform, SoloDimsEveryOtherCardAndMuteDimsACardEvenWhenSoloed)
{
    struct Case
    {
        const char* name;
        std::set<int> soloed, muted, dimmed;
    };
    std::set<int> allBut6, allBut6And11, allBut3, all;
    for (int i = 0; i < Rack::trackCount; ++i)
    {
        all.insert(i);
        if (i != 6)
            allBut6.insert(i);
        if (i != 6 && i != 11)
            allBut6And11.insert(i);
        if (i != 3)
            allBut3.insert(i);
    }
    const std::vector<Case> cases = {
        {"nothing soloed or muted", {}, {}, {}},          {"one muted track", {}, {1}, {1}},
        {"one soloed track", {6}, {}, allBut6},           {"two soloed tracks", {6, 11}, {}, allBut6And11},
        {"the soloed track is muted too", {6}, {6}, all}, {"a solo and a mute elsewhere", {3}, {0}, allBut3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        picture.selected = 2;
        for (const int t : c.soloed)
            picture.rack.tracks[static_cast<std::size_t>(t)].soloed = true;
        for (const int t : c.muted)
            picture.rack.tracks[static_cast<std::size_t>(t)].muted = true;
        show(view, picture);
        const auto image = render(view);
        for (int i = 0; i < Rack::trackCount; ++i)
        {
            SCOPED_TRACE("card " + std::to_string(i));
            const auto& track = picture.rack.tracks[static_cast<std::size_t>(i)];
            const auto name = track.voice ? juce::String(track.voice->name) : juce::String();
            const auto parts = cardParts(view.getCard(i).getBounds());
            EXPECT_TRUE(colourAt(image, parts.fillProbe,
                                 cardFill(i == 2, name, track.voice.has_value(), c.dimmed.count(i) > 0), 2));
        }
    }
}

// =========================================================================================================
// The chain

TEST_F(Perform, ChainShowsTheTracksBlocksInOrderWithTheirStateAndEnabledActions)
{
    struct Block
    {
        std::string label;
        bool pinned, enabled;
        juce::Colour text, fill;
    };
    struct Case
    {
        const char* name;
        int track;
        std::function<void(Rack&)> arrange;
        std::vector<Block> blocks;
        int selectedBlock;
        bool earlier, later;
    };
    const juce::String liveLabel = "Input 1+2 Vocal Mic";
    const std::vector<Case> cases = {
        {"a track with nothing in it",
         5,
         [](Rack&) {},
         {{"+ source", false, true, accent, selectedFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         -1,
         false,
         false},
        {"an instrument, its middle effect selected and the last bypassed",
         2,
         [](Rack& r) { selectFx(r, 2, 1); },
         {{"Olvar Pad", false, true, primaryText, blockFill},
          {"Chorus", false, true, primaryText, blockFill},
          {"Hall Reverb", false, true, accent, selectedFill},
          {"Limiter", false, true, mutedText, blockFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         2,
         true,
         true},
        {"a live input with its voice selected",
         3,
         [](Rack&) {},
         {{liveLabel.toStdString(), false, true, accent, selectedFill},
          {"Compressor", false, true, primaryText, blockFill},
          {"De-esser", false, true, primaryText, blockFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         0,
         false,
         false},
        {"the selected effect is bypassed",
         2,
         [](Rack& r) { selectFx(r, 2, 2); },
         {{"Olvar Pad", false, true, primaryText, blockFill},
          {"Chorus", false, true, primaryText, blockFill},
          {"Hall Reverb", false, true, primaryText, blockFill},
          {"Limiter", false, true, mutedText, blockFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         3,
         true,
         false},
        {"the first effect is selected",
         0,
         [](Rack& r) { selectFx(r, 0, 0); },
         {{"Olvar Keys", false, true, primaryText, blockFill},
          {"Tape Echo", false, true, accent, selectedFill},
          {"Plate Reverb", false, true, primaryText, blockFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         1,
         false,
         true},
        {"the only effect is selected",
         1,
         [](Rack& r) { selectFx(r, 1, 0); },
         {{"Olvar Bass", false, true, primaryText, blockFill},
          {"Drive", false, true, accent, selectedFill},
          {"+ FX", true, true, primaryText, blockFill},
          {"out", true, false, mutedText, blockFill}},
         1,
         false,
         false},
    };
    auto& chain = view.getChain();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        picture.selected = c.track;
        c.arrange(picture.rack);
        show(view, picture);
        const auto image = render(view);

        std::vector<std::string> expectedLabels;
        for (const auto& b : c.blocks)
            expectedLabels.push_back(b.label);
        ASSERT_EQ(blockLabels(chain), expectedLabels);
        for (int i = 0; i < chain.getNumBlocks(); ++i)
        {
            const auto& expected = c.blocks[static_cast<std::size_t>(i)];
            SCOPED_TRACE(expected.label);
            auto& block = chain.getBlock(i);
            EXPECT_EQ(block.getParentComponent() == &chain, expected.pinned);
            EXPECT_EQ(block.isEnabled(), expected.enabled);
            const auto area = boundsIn(view, block);
            EXPECT_TRUE(colourAt(image, {area.getX() + 4, area.getCentreY()}, expected.fill, 0));
            // A disabled block draws its text at half strength.
            const auto text =
                expected.enabled ? expected.text : expected.fill.overlaidWith(expected.text.withAlpha(0.5f));
            EXPECT_GT(countNear(image, area.reduced(6, 4), text, 24), 0) << "text colour " << hex(text);
        }
        EXPECT_EQ(chain.getSelectedBlock(), c.selectedBlock);
        EXPECT_EQ(chain.getMoveEarlierButton().isEnabled(), c.earlier);
        EXPECT_EQ(chain.getMoveLaterButton().isEnabled(), c.later);

        // Neighbours are joined by a chevron in the gap between them, the pinned blocks too.
        for (int i = 1; i < chain.getNumBlocks(); ++i)
        {
            SCOPED_TRACE("chevron before block " + std::to_string(i));
            const auto before = boundsIn(view, chain.getBlock(i - 1));
            const auto after = boundsIn(view, chain.getBlock(i));
            const juce::Rectangle<int> gap(before.getRight(), before.getCentreY() - 5,
                                           after.getX() - before.getRight(), 11);
            EXPECT_GT(countNear(image, gap, mutedText, 30), 0);
        }
    }
}

TEST_F(Perform, CrowdedChainsShrinkBlocksTo46PxKeepPlusFxAndOutPinnedAndThenScroll)
{
    struct Case
    {
        const char* name;
        int width;
        std::size_t effects;
        bool squeezed; // the flow does not fit at full gaps
        bool all46;    // every flow block is down to the minimum
        bool scrolls;
    };
    const std::vector<Case> cases = {
        {"two effects fit at full size", fullWidth, 2, false, false, false},
        {"nine effects squeeze at full size", fullWidth, 9, true, false, false},
        {"fourteen effects scroll at full size", fullWidth, 14, true, false, true},
        {"six effects squeeze at the small size", smallWidth, 6, true, false, false},
        {"fourteen effects scroll at the small size", smallWidth, 14, true, true, true},
    };
    auto& chain = view.getChain();
    const auto font = vren::ui::theme::plain(12.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setSize(c.width, fullHeight);
        Picture picture;
        putManyEffects(picture.rack, 0, c.effects);
        show(view, picture);

        const int width = chain.getWidth();
        const int flowCount = chain.getFirstPinnedBlock();
        ASSERT_EQ(flowCount, static_cast<int>(c.effects) + 1);
        auto& plusFx = chain.getBlock(flowCount);
        auto& out = chain.getBlock(flowCount + 1);
        const auto natural = [&](juce::TextButton& b)
        { return std::max(font.getStringWidth(b.getButtonText()), 30) + 24; };

        EXPECT_EQ(out.getX() - plusFx.getRight(), 7);
        EXPECT_EQ(plusFx.getWidth(), natural(plusFx)) << "pinned blocks keep their width";
        const int gap = c.squeezed ? 7 : 19;
        for (int i = 0; i < flowCount; ++i)
        {
            SCOPED_TRACE("flow block " + std::to_string(i));
            auto& block = chain.getBlock(i);
            EXPECT_EQ(block.getParentComponent(), &chain.getFlow());
            EXPECT_GE(block.getWidth(), ChainView::minFlowBlockWidth);
            if (c.all46)
            {
                EXPECT_EQ(block.getWidth(), 46);
            }
            if (!c.squeezed)
            {
                EXPECT_EQ(block.getWidth(), natural(block));
            }
            else
            {
                EXPECT_LE(block.getWidth(), std::max(46, natural(block)));
            }
            if (i > 0)
            {
                EXPECT_EQ(block.getX() - chain.getBlock(i - 1).getRight(), gap);
            }
        }
        const auto& flow = chain.getFlow();
        if (c.squeezed)
        {
            EXPECT_EQ(out.getRight(), width) << "the pinned group sits at the right edge";
            EXPECT_EQ(flow.getWidth(), plusFx.getX() - 19) << "the flow stops a chevron's gap before + FX";
        }
        else
        {
            EXPECT_EQ(plusFx.getX() - (flow.getX() + chain.getBlock(flowCount - 1).getRight()), 19);
        }
        const int content = chain.getBlock(flowCount - 1).getRight() - chain.getBlock(0).getX();
        EXPECT_EQ(chain.getMaxScroll(), std::max(0, content - flow.getWidth()));
        // Rounding each squeezed width to whole pixels may leave a pixel or two to scroll, never a block.
        if (c.scrolls)
        {
            EXPECT_GT(chain.getMaxScroll(), flowCount);
        }
        else
        {
            EXPECT_LE(chain.getMaxScroll(), flowCount / 2);
        }
    }
}

TEST_F(Perform, ANewlySelectedEffectScrollsIntoViewOnceAndTheUsersScrollingIsKept)
{
    view.setSize(smallWidth, smallHeight);
    auto& chain = view.getChain();
    Picture picture;
    putManyEffects(picture.rack, 0, 14);
    putManyEffects(picture.rack, 1, 14);
    selectFx(picture.rack, 1, 13);

    const auto visibleInFlow = [&](int block)
    {
        const auto b = chain.getBlock(block).getBounds();
        return b.getX() >= 0 && b.getRight() <= chain.getFlow().getWidth();
    };
    const auto wheel = [&](float deltaY) { send(chain, Mouse::wheel, {200.0f, 15.0f}, deltaY); };

    struct Step
    {
        const char* name;
        std::function<void()> act;
        int scrollOffset; // -1: the maximum
        int shownBlock;   // a block that must be wholly visible, or -1
    };
    const std::vector<Step> steps = {
        {"the source selected: nothing to scroll to", [&] { show(view, picture); }, 0, 0},
        {"the last effect selected scrolls to the end",
         [&]
         {
             selectFx(picture.rack, 0, 13);
             show(view, picture);
         },
         -1, 14},
        {"the user scrolls back to the start", [&] { wheel(10.0f); }, 0, 0},
        {"a refresh with the same selection keeps the user's scrolling", [&] { show(view, picture); }, 0, 0},
        {"an effect already in view does not scroll",
         [&]
         {
             selectFx(picture.rack, 0, 4);
             show(view, picture);
         },
         0, 5},
        {"an effect off to the right scrolls just far enough",
         [&]
         {
             selectFx(picture.rack, 0, 11);
             show(view, picture);
         },
         12 * 53 + 46 - 534, 12},
        {"the user scrolls to the end", [&] { wheel(-10.0f); }, -1, 14},
        {"the source selected again scrolls back to it",
         [&]
         {
             selectVoice(picture.rack, 0);
             show(view, picture);
         },
         0, 0},
        {"the last effect again",
         [&]
         {
             selectFx(picture.rack, 0, 13);
             show(view, picture);
         },
         -1, 14},
        {"the user scrolls back to the start once more", [&] { wheel(10.0f); }, 0, 0},
        {"another track with the same block selected is revealed too",
         [&]
         {
             picture.selected = 1;
             show(view, picture);
         },
         -1, 14},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(chain.getScrollOffset(), step.scrollOffset < 0 ? chain.getMaxScroll() : step.scrollOffset);
        if (step.shownBlock >= 0)
        {
            EXPECT_TRUE(visibleInFlow(step.shownBlock));
        }
    }
    EXPECT_EQ(chain.getFlow().getWidth(), 534) << "668 less the pinned 115 and a 19 px gap";
    EXPECT_EQ(chain.getMaxScroll(), 15 * 46 + 14 * 7 - 534);

    // What the user sees at the end: the selected last effect lit at the flow's right edge, a block cut
    // by its left edge, and nothing of the flow over the pinned group's gap.
    const auto image = render(view);
    const auto flowArea = boundsIn(view, chain.getFlow());
    EXPECT_TRUE(colourAt(image, {flowArea.getRight() - 10, flowArea.getY() + 4}, selectedFill, 0));
    EXPECT_TRUE(colourAt(image, {flowArea.getX() + 15, flowArea.getY() + 4}, blockFill, 0));
    EXPECT_TRUE(colourAt(image, {flowArea.getRight() + 2, flowArea.getY() + 2}, panelFill, 0));
}

TEST_F(Perform, TheWheelScrollsACrowdedChainWithinItsRangeAndLeavesAFittingOneAlone)
{
    struct Case
    {
        const char* name;
        std::size_t effects;
        std::vector<float> deltas;
        int expected; // -1: the maximum
    };
    const std::vector<Case> cases = {
        {"half a notch down", 14, {-0.5f}, 60},
        {"a notch down and back up", 14, {-1.0f, 1.0f}, 0},
        {"up at the start stays at the start", 14, {1.0f}, 0},
        {"far down stops at the end", 14, {-5.0f}, -1},
        {"a chain that fits does not scroll", 2, {-1.0f}, 0},
    };
    view.setSize(smallWidth, smallHeight);
    auto& chain = view.getChain();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        putManyEffects(picture.rack, 0, c.effects);
        show(view, picture);
        ASSERT_EQ(chain.getScrollOffset(), 0);
        const auto firstBlockX = chain.getBlock(0).getX();
        for (const float delta : c.deltas)
            send(chain, Mouse::wheel, {300.0f, 15.0f}, delta);
        const int expected = c.expected < 0 ? chain.getMaxScroll() : c.expected;
        EXPECT_EQ(chain.getScrollOffset(), expected);
        EXPECT_EQ(chain.getBlock(0).getX(), firstBlockX - expected) << "the blocks move with the scroll";
        // Back to the start for the next case, as a user would wheel.
        send(chain, Mouse::wheel, {300.0f, 15.0f}, 100.0f);
    }
}

TEST_F(Perform, SmallButtonsSitCentredUnderTheSelectedBlockAndStayInside)
{
    struct Case
    {
        const char* name;
        int width;
        std::function<void(Picture&)> arrange;
        float wheelAfter; // wheel moved after showing, to push the selected block out of view
        bool shown, moves;
    };
    const std::vector<Case> cases = {
        {"the voice selected: only remove", fullWidth, [](Picture& p) { p.selected = 0; }, 0.0f, true, false},
        {"an effect selected: move and remove", fullWidth,
         [](Picture& p)
         {
             p.selected = 2;
             selectFx(p.rack, 2, 1);
         },
         0.0f, true, true},
        {"nothing selected on an empty track", fullWidth, [](Picture& p) { p.selected = 5; }, 0.0f, false,
         false},
        {"a crowded chain's last effect", smallWidth,
         [](Picture& p)
         {
             putManyEffects(p.rack, 0, 14);
             selectFx(p.rack, 0, 13);
         },
         0.0f, true, true},
        {"the selected effect scrolled away to the left", smallWidth,
         [](Picture& p)
         {
             putManyEffects(p.rack, 0, 14);
             selectFx(p.rack, 0, 0);
         },
         -10.0f, true, true},
    };
    auto& chain = view.getChain();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setSize(c.width, fullHeight);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        if (c.wheelAfter != 0.0f)
            send(chain, Mouse::wheel, {300.0f, 15.0f}, c.wheelAfter);

        auto& earlier = chain.getMoveEarlierButton();
        auto& later = chain.getMoveLaterButton();
        auto& remove = chain.getRemoveButton();
        EXPECT_EQ(remove.isVisible(), c.shown);
        EXPECT_EQ(earlier.isVisible(), c.moves);
        EXPECT_EQ(later.isVisible(), c.moves);
        if (!c.shown)
            continue;

        const auto selected = boundsIn(chain, chain.getBlock(chain.getSelectedBlock()));
        const int group = c.moves ? 98 : 30;
        const int left = std::clamp(selected.getCentreX() - group / 2, 0, chain.getWidth() - group);
        EXPECT_EQ(remove.getBounds(), juce::Rectangle<int>(left + group - 30, 30, 30, 22));
        if (c.moves)
        {
            EXPECT_EQ(earlier.getBounds(), juce::Rectangle<int>(left, 30, 30, 22));
            EXPECT_EQ(later.getBounds(), juce::Rectangle<int>(left + 34, 30, 30, 22));
        }
        EXPECT_GE(remove.getX() - (c.moves ? 68 : 0), 0);
        EXPECT_LE(remove.getRight(), chain.getWidth());

        // The remove cross in warning red on the buttons' darker fill, the arrows in grey.
        const auto image = render(view);
        const auto removeArea = boundsIn(view, remove);
        EXPECT_TRUE(colourAt(image, {removeArea.getX() + 3, removeArea.getCentreY()}, selectedFill, 0));
        EXPECT_GT(countNear(image, removeArea.reduced(4), warningRed, 40), 0);
        // A disabled arrow draws at half strength.
        for (auto* arrow : {&earlier, &later})
        {
            if (!c.moves)
                break;
            const auto text =
                arrow->isEnabled() ? secondaryText : selectedFill.overlaidWith(secondaryText.withAlpha(0.5f));
            EXPECT_GT(countNear(image, boundsIn(view, *arrow).reduced(4), text, 20), 0);
        }
    }
}

// =========================================================================================================
// Header row and macro sections

TEST_F(Perform, HeaderButtonsFollowTheSelectedTrack)
{
    struct Case
    {
        const char* name;
        int width;
        std::function<void(Picture&)> arrange;
        juce::Colour mute, solo;
        bool lockShown;
        const char* lockText;
        juce::Colour lock;
        bool editor;
        const char* monogram;
    };
    const std::vector<Case> cases = {
        {"an instrument, nothing on", fullWidth, [](Picture& p) { p.selected = 0; }, secondaryText,
         secondaryText, true, "LOCK MIDI", secondaryText, true, "O"},
        {"muted, soloed and locked here", fullWidth,
         [](Picture& p)
         {
             p.selected = 4;
             p.locked = 4;
             p.rack.tracks[4].muted = p.rack.tracks[4].soloed = true;
         },
         warningRed, accent, true, "MIDI LOCKED", accent, true, "O"},
        {"locked to another track", smallWidth,
         [](Picture& p)
         {
             p.selected = 6;
             p.locked = 4;
         },
         secondaryText, secondaryText, true, "LOCK MIDI", secondaryText, true, "D"},
        {"a live input: no lock, no editor", fullWidth, [](Picture& p) { p.selected = 3; }, secondaryText,
         secondaryText, false, "", secondaryText, false, ""},
        {"an empty track", smallWidth, [](Picture& p) { p.selected = 5; }, secondaryText, secondaryText,
         false, "", secondaryText, false, ""},
        {"an effect selected on an instrument track", fullWidth,
         [](Picture& p)
         {
             p.selected = 2;
             selectFx(p.rack, 2, 0);
         },
         secondaryText, secondaryText, true, "LOCK MIDI", secondaryText, true, "C"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setSize(c.width, fullHeight);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        const auto image = render(view);

        EXPECT_EQ(view.getTitleLabel().getText(), titleOf(picture));
        EXPECT_EQ(view.getMonogram(), juce::String(c.monogram));
        EXPECT_EQ(view.getLockButton().isVisible(), c.lockShown);
        EXPECT_EQ(view.getEditorButton().isVisible(), c.editor);

        // Header: monogram column, 12 px, the title, then the buttons in 30 px slots, centred in 46 px.
        const int textWidth = vren::ui::theme::medium(15.0f).getStringWidth(titleOf(picture));
        const int titleWidth = textWidth < 54 ? 60 : textWidth + 6;
        EXPECT_EQ(view.getMonogramBounds(), juce::Rectangle<int>(28, 260, 42, 42));
        EXPECT_EQ(view.getTitleLabel().getBounds(), juce::Rectangle<int>(84, 258, titleWidth, 46));
        const int mSlot = 84 + titleWidth + 16;
        EXPECT_EQ(view.getMuteButton().getBounds(), juce::Rectangle<int>(mSlot + 1, 268, 28, 26));
        EXPECT_EQ(view.getSoloButton().getBounds(), juce::Rectangle<int>(mSlot + 34, 268, 28, 26));
        int next = mSlot + 63;
        if (c.lockShown)
        {
            EXPECT_EQ(view.getLockButton().getBounds(), juce::Rectangle<int>(next + 17, 268, 88, 26));
            EXPECT_EQ(view.getLockButton().getButtonText(), juce::String(c.lockText));
            next += 16 + 90;
        }
        if (c.editor)
        {
            EXPECT_EQ(view.getEditorButton().getBounds(),
                      juce::Rectangle<int>(next + (c.lockShown ? 3 : 16), 267, 98, 28));
        }

        // The colours the user reads: M red when muted, S and the lock in the accent when on.
        const auto letterColour = [&](juce::Component& button, juce::Colour colour)
        { return countNear(image, boundsIn(view, button).reduced(6, 5), colour, 30) > 0; };
        EXPECT_TRUE(letterColour(view.getMuteButton(), c.mute));
        EXPECT_EQ(letterColour(view.getMuteButton(), warningRed), c.mute == warningRed);
        EXPECT_TRUE(letterColour(view.getSoloButton(), c.solo));
        EXPECT_EQ(letterColour(view.getSoloButton(), accent), c.solo == accent);
        if (c.lockShown)
        {
            EXPECT_TRUE(letterColour(view.getLockButton(), c.lock));
            EXPECT_EQ(letterColour(view.getLockButton(), accent), c.lock == accent);
        }
        // The monogram: its letter in the light accent on the violet square, or nothing at all.
        const auto square = view.getMonogramBounds();
        EXPECT_TRUE(colourAt(image, {square.getX() + 4, square.getCentreY()},
                             *c.monogram != 0 ? monogramFill : panelFill, 0));
        EXPECT_EQ(countNear(image, square.reduced(8), lightAccent, 40) > 0, *c.monogram != 0);
    }
}

TEST_F(Perform, ALongTitleLeavesRoomForEveryHeaderButton)
{
    view.setSize(smallWidth, smallHeight);
    Picture picture;
    picture.rack.tracks[0].voice->name = "Olvar Grand Piano Concert Hall Stereo Deluxe";
    show(view, picture);

    const auto inner = view.getPanelBounds().reduced(14, 10);
    const std::vector<juce::Component*> row = {&view.getTitleLabel(), &view.getMuteButton(),
                                               &view.getSoloButton(), &view.getLockButton(),
                                               &view.getEditorButton()};
    for (std::size_t i = 1; i < row.size(); ++i)
    {
        SCOPED_TRACE("header item " + std::to_string(i));
        EXPECT_GT(row[i]->getX(), row[i - 1]->getRight());
    }
    EXPECT_LE(view.getEditorButton().getRight(), inner.getRight());
    EXPECT_GE(view.getTitleLabel().getWidth(), 60);
}

TEST_F(Perform, MacroSectionsNameTheirSlotsAndExplainWhatIsMissing)
{
    const auto voiceEmpty = "No source " + emDash + " tap + source to add one";
    const auto liveEmpty = "Live input " + emDash + " no source macros yet";
    const auto fxEmpty = "No effect " + emDash + " tap + FX to add one";
    struct Case
    {
        const char* name;
        std::function<void(Picture&)> arrange;
        juce::String voiceEmptyText; // empty: the page shows
        int voiceKnobs;
        juce::String fxLabel;
        int fxKnobs; // 0: the empty state shows
        bool fxHighlighted;
    };
    const std::vector<Case> cases = {
        {"an empty track", [](Picture& p) { p.selected = 5; }, voiceEmpty, 0, "FX", 0, false},
        {"a live input", [](Picture& p) { p.selected = 3; }, liveEmpty, 0,
         "FX   " + middleDot + "   Compressor", 8, false},
        {"an instrument with 12 macros, its second effect selected",
         [](Picture& p)
         {
             p.selected = 0;
             p.voiceMacros = 12;
             p.fxMacros = 10;
             selectFx(p.rack, 0, 1);
         },
         "", 8, "FX   " + middleDot + "   Plate Reverb", 8, true},
        {"an instrument without effects", [](Picture& p) { p.selected = 7; }, "", 8, "FX", 0, false},
        {"a short macro row",
         [](Picture& p)
         {
             p.selected = 1;
             p.voiceMacros = 3;
             p.fxMacros = 5;
         },
         "", 3, "FX   " + middleDot + "   Drive", 5, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        const auto image = render(view);

        EXPECT_EQ(view.getSourceSectionLabel().getText(), "VOICE");
        EXPECT_EQ(view.getFxSectionLabel().getText(), c.fxLabel);
        EXPECT_EQ(view.getSourceSectionLabel().findColour(juce::Label::textColourId),
                  c.fxHighlighted ? secondaryText : accent);
        EXPECT_EQ(view.getFxSectionLabel().findColour(juce::Label::textColourId),
                  c.fxHighlighted ? accent : secondaryText);

        const bool voicePage = c.voiceEmptyText.isEmpty();
        EXPECT_EQ(view.getSourcePage().isVisible(), voicePage);
        EXPECT_EQ(view.getSourceEmptyLabel().isVisible(), !voicePage);
        if (voicePage)
        {
            ASSERT_EQ(view.getSourcePage().getNumControls(), c.voiceKnobs) << "at most 8 macros";
            EXPECT_EQ(view.getSourcePage().getControl(0).label.getText(), "Cutoff");
        }
        else
        {
            EXPECT_EQ(view.getSourceEmptyLabel().getText(), c.voiceEmptyText);
        }
        EXPECT_EQ(view.getFxPage().isVisible(), c.fxKnobs > 0);
        EXPECT_EQ(view.getFxEmptyLabel().isVisible(), c.fxKnobs == 0);
        if (c.fxKnobs > 0)
        {
            ASSERT_EQ(view.getFxPage().getNumControls(), c.fxKnobs);
        }
        else
        {
            EXPECT_EQ(view.getFxEmptyLabel().getText(), fxEmpty);
        }

        // On screen: the highlighted section's name in the accent; the empty state's words in grey in
        // the middle of its half, or the knobs' accent arcs.
        const auto labelHas = [&](juce::Label& label, juce::Colour colour)
        { return countNear(image, boundsIn(view, label), colour, 40) > 0; };
        EXPECT_TRUE(labelHas(view.getSourceSectionLabel(), c.fxHighlighted ? secondaryText : accent));
        EXPECT_TRUE(labelHas(view.getFxSectionLabel(), c.fxHighlighted ? accent : secondaryText));
        const auto half = [&](juce::Component& page) { return boundsIn(view, page); };
        const auto middleBand = [](juce::Rectangle<int> r)
        { return r.withSizeKeepingCentre(r.getWidth(), 20); };
        EXPECT_EQ(countNear(image, middleBand(half(view.getSourcePage())), mutedText, 30) > 0, !voicePage);
        EXPECT_EQ(countNear(image, half(view.getSourcePage()), accent, 30) > 0, voicePage);
        EXPECT_EQ(countNear(image, half(view.getFxPage()), accent, 30) > 0, c.fxKnobs > 0);
    }
}

// =========================================================================================================
// Callbacks through real pointer events

TEST_F(Perform, EveryControlReportsTheUsersIntentThroughItsCallback)
{
    struct Case
    {
        const char* name;
        std::function<void(Picture&)> arrange;
        std::function<juce::Component&(PerformView&)> target;
        Lines expected;
        juce::Point<int> offset; // from the target's centre
    };
    const auto fxOfPad = [](Picture& p)
    {
        p.selected = 2;
        selectFx(p.rack, 2, 1);
    };
    const auto chainBlock = [](const char* label)
    {
        return [label](PerformView& v) -> juce::Component& { return blockNamed(v.getChain(), label); };
    };
    const std::vector<Case> cases = {
        {"a card's middle",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getCard(5); },
         {"selectTrack 5"},
         {}},
        {"a card's corner",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getCard(15); },
         {"selectTrack 15"},
         {-58, -32}},
        {"the selected card",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getCard(2); },
         {"selectTrack 2"},
         {}},
        {"the source block", fxOfPad, chainBlock("Olvar Pad"), {"selectSource"}, {}},
        {"an unselected effect", fxOfPad, chainBlock("Chorus"), {"selectFx 0"}, {}},
        {"a bypassed, unselected effect", fxOfPad, chainBlock("Limiter"), {"selectFx 2"}, {}},
        {"the selected effect", fxOfPad, chainBlock("Hall Reverb"), {"toggleBypass"}, {}},
        {"+ FX", fxOfPad, chainBlock("+ FX"), {"addFx"}, {}},
        {"out", fxOfPad, chainBlock("out"), {}, {}},
        {"+ source", [](Picture& p) { p.selected = 5; }, chainBlock("+ source"), {"addSource"}, {}},
        {"move earlier",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getChain().getMoveEarlierButton(); },
         {"moveFxEarlier"},
         {}},
        {"move later",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getChain().getMoveLaterButton(); },
         {"moveFxLater"},
         {}},
        {"move earlier with the first effect selected",
         [](Picture& p)
         {
             p.selected = 2;
             selectFx(p.rack, 2, 0);
         },
         [](PerformView& v) -> juce::Component& { return v.getChain().getMoveEarlierButton(); },
         {},
         {}},
        {"remove with an effect selected",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getChain().getRemoveButton(); },
         {"removeFx"},
         {}},
        {"remove with the source selected",
         [](Picture& p) { p.selected = 0; },
         [](PerformView& v) -> juce::Component& { return v.getChain().getRemoveButton(); },
         {"removeSource"},
         {}},
        {"M",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getMuteButton(); },
         {"toggleMute"},
         {}},
        {"S",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getSoloButton(); },
         {"toggleSolo"},
         {}},
        {"LOCK MIDI",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getLockButton(); },
         {"toggleMidiLock"},
         {}},
        {"MIDI LOCKED",
         [](Picture& p)
         {
             p.selected = 4;
             p.locked = 4;
         },
         [](PerformView& v) -> juce::Component& { return v.getLockButton(); },
         {"toggleMidiLock"},
         {}},
        {"Open editor",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getEditorButton(); },
         {"openEditor"},
         {}},
        {"an empty morph pad",
         fxOfPad,
         [](PerformView& v) -> juce::Component& { return v.getMorphBar(); },
         {"capture A"},
         {-175, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        c.arrange(picture);
        show(view, picture);
        reports.lines.clear();

        auto& target = c.target(view);
        const auto at = boundsIn(view, target).getCentre() + c.offset;
        EXPECT_EQ(tapAt(view, at), &target) << "the control is what the pointer reaches at " << at.toString();
        EXPECT_EQ(reports.lines, c.expected);
        runMessageLoop(5ms); // frees blocks kept alive through their own click
    }
}

TEST_F(Perform, KnobsAndTheMorphBarReportThroughTheView)
{
    Picture picture;
    picture.selected = 2;
    show(view, picture);

    const auto drag = [&](juce::Slider& knob)
    {
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        send(knob, Mouse::down, centre);
        send(knob, Mouse::drag, centre.translated(0, -40));
        send(knob, Mouse::up, centre.translated(0, -40));
    };
    drag(view.getSourcePage().getControl(3).slider);
    drag(view.getFxPage().getControl(1).slider);
    ASSERT_EQ(reports.lines, (Lines{"voice p3", "fx p1"}));
    EXPECT_GT(reports.values[0], spread(macroRow(synthNames, 8)).at("p3"));
    EXPECT_GT(reports.values[1], spread(macroRow(effectNames, 8)).at("p1"));

    // A captured pad recalls on a short tap; with both captured, the track morphs.
    reports.lines.clear();
    auto& morph = view.getMorphBar();
    morph.hasA = morph.hasB = true;
    const auto bar = boundsIn(view, morph);
    const juce::Point<int> padB(bar.getRight() - 30, bar.getCentreY());
    EXPECT_EQ(tapAt(view, padB), &morph);
    const auto local = morph.getLocalBounds().toFloat();
    send(morph, Mouse::down, {local.getCentreX(), local.getCentreY()});
    send(morph, Mouse::drag, {local.getCentreX() + 60.0f, local.getCentreY()});
    send(morph, Mouse::up, {local.getCentreX() + 60.0f, local.getCentreY()});
    EXPECT_EQ(reports.lines, (Lines{"recall B", "morph", "morph"}));
}

TEST_F(Perform, ABlockWhoseClickRebuildsTheChainSurvivesItsOwnClick)
{
    Picture picture;
    picture.selected = 2;
    view.onSelectFx = [&](int fx)
    {
        selectFx(picture.rack, 2, fx);
        show(view, picture); // what the owner's refresh does from inside the click
    };
    view.onToggleBypass = [&]
    {
        auto& fx = picture.rack.tracks[2].fx[1];
        fx.bypassed = !fx.bypassed;
        show(view, picture);
    };
    show(view, picture);

    auto& chain = view.getChain();
    const juce::Component::SafePointer<juce::Component> clicked(&blockNamed(chain, "Hall Reverb"));
    tapAt(view, boundsIn(view, *clicked).getCentre());
    EXPECT_EQ(chain.getSelectedBlock(), 2);
    EXPECT_NE(clicked.getComponent(), nullptr) << "kept until the loop turns";
    runMessageLoop(10ms);
    EXPECT_EQ(clicked.getComponent(), nullptr);

    // Tapping it again bypasses it, from a fresh block.
    tapAt(view, boundsIn(view, blockNamed(chain, "Hall Reverb")).getCentre());
    runMessageLoop(10ms);
    EXPECT_TRUE(picture.rack.tracks[2].fx[1].bypassed);
    EXPECT_EQ(blockNamed(chain, "Hall Reverb").findColour(juce::TextButton::textColourOffId), mutedText);
}

// =========================================================================================================
// A host's aux extension and global strip

namespace
{
class ColourPanel : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff2a3a4a)); }
};

class Sequencer : public olvar::rack::ui::TrackAuxSource
{
public:
    juce::String buttonLabel() override { return "SEQ"; }
    TrackAuxBadge badgeFor(int track) override { return badges[static_cast<std::size_t>(track)]; }
    juce::Component* component() override { return &panel; }
    void selectedTrackChanged(int track) override { told.push_back(track); }

    std::array<TrackAuxBadge, 16> badges;
    std::vector<int> told;
    ColourPanel panel;
};
} // namespace

TEST_F(Perform, AnAuxSourceAddsItsButtonBadgesAndContentInPlaceOfTheMacros)
{
    Sequencer sequencer;
    sequencer.badges[4] = {"8 bars", true, false};
    Picture picture;
    picture.selected = 2;
    selectFx(picture.rack, 2, 1);
    show(view, picture);
    const auto lockBefore = view.getLockButton().getBounds();

    view.setTrackAux(&sequencer);
    show(view, picture);
    show(view, picture);
    ASSERT_NE(view.getAuxButton(), nullptr);
    auto& aux = *view.getAuxButton();
    EXPECT_EQ(aux.getButtonText(), "SEQ");
    EXPECT_EQ(aux.getBounds(),
              juce::Rectangle<int>(view.getSoloButton().getRight() + 1 + 16 + 1, 268, 50, 26));
    EXPECT_EQ(view.getLockButton().getX(), lockBefore.getX() + 68)
        << "the lock moves over for the aux button";
    EXPECT_EQ(sequencer.told, std::vector<int>{2}) << "told once per change of track";
    EXPECT_EQ(view.getCard(4).badge.text, "8 bars");

    // Badges follow the source four times a second, without a refresh.
    sequencer.badges[9] = {"REC", false, true};
    runMessageLoop(400ms);
    EXPECT_EQ(view.getCard(9).badge, (TrackAuxBadge{"REC", false, true}));
    auto image = render(view);
    const auto content9 = view.getCard(9).getBounds().reduced(10);
    const juce::Rectangle<int> badgeArea(content9.getX(), content9.getBottom() - 11, 44, 11);
    EXPECT_GT(countNear(image, badgeArea, lightAccent, 40), 0);
    const auto content4 = view.getCard(4).getBounds().reduced(10);
    EXPECT_GT(countNear(image, {content4.getX(), content4.getBottom() - 11, 44, 11}, accent, 40), 0);
    EXPECT_EQ(countNear(image, {content4.getX(), content4.getBottom() - 17, 80, 6}, secondaryText, 30), 0)
        << "the badge takes the preset line's place";

    // The toggle swaps the macro sections for the host's content.
    tapAt(view, boundsIn(view, aux).getCentre());
    EXPECT_TRUE(view.isAuxContext());
    EXPECT_TRUE(sequencer.panel.isVisible());
    EXPECT_EQ(sequencer.panel.getBounds(), juce::Rectangle<int>(26, 372, 970, 292));
    for (auto* hidden :
         std::initializer_list<juce::Component*>{&view.getSourcePage(), &view.getFxPage(),
                                                 &view.getSourceSectionLabel(), &view.getFxSectionLabel()})
        EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(aux.findColour(juce::TextButton::textColourOffId), accent);
    image = render(view);
    saveScreenshot(image, "perform-aux-content");
    EXPECT_TRUE(colourAt(image, {500, 500}, juce::Colour(0xff2a3a4a), 0));

    // Editing the selected block keeps the aux content; going elsewhere in the chain leaves it.
    tapAt(view, boundsIn(view, view.getChain().getMoveLaterButton()).getCentre());
    EXPECT_TRUE(view.isAuxContext());
    tapAt(view, boundsIn(view, blockNamed(view.getChain(), "Chorus")).getCentre());
    EXPECT_FALSE(view.isAuxContext());
    EXPECT_FALSE(sequencer.panel.isVisible());
    EXPECT_TRUE(view.getSourcePage().isVisible());
    EXPECT_EQ(reports.lines, (Lines{"moveFxLater", "selectFx 0"}));

    picture.selected = 4;
    show(view, picture);
    EXPECT_EQ(sequencer.told, (std::vector<int>{2, 4}));

    const int lockWithAux = view.getLockButton().getX();
    view.setTrackAux(nullptr);
    EXPECT_EQ(view.getAuxButton(), nullptr);
    EXPECT_EQ(sequencer.panel.getParentComponent(), nullptr);
    EXPECT_TRUE(view.getCard(9).badge.text.isEmpty());
    EXPECT_EQ(view.getLockButton().getX(), lockWithAux - 68) << "the lock moves back";
}

TEST_F(Perform, AGlobalStripSitsLeftOfTheMorphBar)
{
    for (const int width : {fullWidth, smallWidth})
    {
        SCOPED_TRACE(width);
        ColourPanel strip;
        view.setSize(width, fullHeight);
        view.setGlobalStrip(&strip);
        show(view, Picture{});
        const auto morph = view.getMorphBar().getBounds();
        EXPECT_EQ(strip.getBounds(), juce::Rectangle<int>(12, 198, morph.getX() - 16 - 12, 40));
        const auto image = render(view);
        EXPECT_TRUE(colourAt(image, {14, 210}, juce::Colour(0xff2a3a4a), 0));
        view.setGlobalStrip(nullptr);
        EXPECT_EQ(strip.getParentComponent(), nullptr);
    }
}

// =========================================================================================================
// Refreshes

TEST_F(Perform, TheSamePictureTwiceLooksTheSameAndKeepsTheScroll)
{
    view.setSize(smallWidth, smallHeight);
    Picture picture;
    picture.selected = 0;
    putManyEffects(picture.rack, 0, 14);
    selectFx(picture.rack, 0, 9);
    picture.rack.tracks[6].soloed = true;
    show(view, picture);
    send(view.getChain(), Mouse::wheel, {300.0f, 15.0f}, -0.5f);
    const int scrolled = view.getChain().getScrollOffset();
    const auto first = render(view);

    show(view, picture);
    runMessageLoop(5ms);
    const auto second = render(view);
    EXPECT_EQ(view.getChain().getScrollOffset(), scrolled);
    EXPECT_TRUE(sameInRegion(second, first, second.getBounds(), 0));
    EXPECT_EQ(view.getStatusBar().title, "Friday late set");
}

TEST_F(Perform, AnEmptyRackShowsEmptyCardsAndInvitesToAddASource)
{
    Picture picture;
    picture.rack = Rack{};
    picture.setName = "Untitled";
    show(view, picture);
    const auto image = render(view);
    saveScreenshot(image, "perform-empty-rack");

    EXPECT_EQ(blockLabels(view.getChain()), (std::vector<std::string>{"+ source", "+ FX", "out"}));
    EXPECT_TRUE(view.getMonogram().isEmpty());
    EXPECT_FALSE(view.getLockButton().isVisible());
    EXPECT_FALSE(view.getEditorButton().isVisible());
    EXPECT_TRUE(view.getSourceEmptyLabel().isVisible());
    EXPECT_TRUE(view.getFxEmptyLabel().isVisible());
    for (int i = 0; i < Rack::trackCount; ++i)
    {
        SCOPED_TRACE(i);
        const auto parts = cardParts(view.getCard(i).getBounds());
        const auto fill = i == 0 ? selectedFill : background;
        EXPECT_TRUE(colourAt(image, parts.dot, fill, 0)) << "no dot";
        EXPECT_TRUE(
            sameInRegion(image,
                         withText(image, parts.nameLine, fill, "empty", vren::ui::theme::medium(14.0f),
                                  mutedText, juce::Justification::topLeft),
                         parts.nameLine));
    }
}

// =========================================================================================================
// Screenshots for a person to look at

TEST_F(Perform, Screenshots)
{
    struct Shot
    {
        const char* name;
        int width, height;
        std::function<void(Picture&)> arrange;
    };
    const std::vector<Shot> shots = {
        {"perform-full", fullWidth, fullHeight,
         [](Picture& p)
         {
             p.selected = 2;
             selectFx(p.rack, 2, 1);
             p.rack.tracks[1].muted = true;
         }},
        {"perform-small", smallWidth, smallHeight, [](Picture& p) { p.selected = 0; }},
        {"perform-solo-and-lock", fullWidth, fullHeight,
         [](Picture& p)
         {
             p.selected = 4;
             p.locked = 4;
             p.rack.tracks[4].soloed = p.rack.tracks[6].soloed = true;
             p.rack.tracks[6].muted = true;
         }},
        {"perform-live-input", fullWidth, fullHeight, [](Picture& p) { p.selected = 3; }},
        {"perform-many-effects", smallWidth, smallHeight,
         [](Picture& p)
         {
             putManyEffects(p.rack, 0, 14);
             selectFx(p.rack, 0, 12);
         }},
    };
    for (const auto& shot : shots)
    {
        SCOPED_TRACE(shot.name);
        view.setSize(shot.width, shot.height);
        Picture picture;
        shot.arrange(picture);
        show(view, picture);
        auto& morph = view.getMorphBar();
        morph.hasA = morph.hasB = true;
        morph.position = 0.35f;
        const auto file = saveScreenshot(render(view), shot.name);
        EXPECT_TRUE(file.existsAsFile());
    }
}
