/*
 * Helpers shared by the perform screen tests. A Picture holds a rack built from instrument,
 * live-input and effect slots plus the selection, and show turns it into the PerformView::State
 * that setState takes. The pixel helpers compare rendered images against colour constants or
 * against reference images built by redrawing one text or the card letters over a copy, and report
 * failures as gtest assertion results with hex colours. Reports turns every view callback into
 * ordered text lines. The Perform fixture installs the application look and feel before
 * constructing the view, then sizes it, makes it visible and attaches Reports.
 */
#pragma once

// What the perform screen's tests share: a rack as a performer has it in the middle of a set, the picture
// the window would push, pointer events delivered where the pointer is, the colours and parts checked, and
// the Perform fixture.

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
// These PrintTo overloads live in namespace juce so that gtest finds them by argument-dependent
// lookup and prints rectangles and colours readably instead of as raw bytes.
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

namespace perform_test
{

// Opaque ARGB colours compared against rendered pixels through channelDistance, with alpha
// ignored.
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

// Built from UTF-8 bytes so the source stays ASCII. Both characters appear in the titles that
// titleOf builds.
const juce::String emDash = juce::CharPointer_UTF8("\xe2\x80\x94");
const juce::String middleDot = juce::CharPointer_UTF8("\xc2\xb7");

// ---------------------------------------------------------------------------------------------------------
// Colours and pixels

inline int channelDistance(juce::Colour a, juce::Colour b)
{
    // Measures the largest per-channel difference, so one channel off by 8 gives 8 even when the
    // other two match exactly. Alpha does not count.
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

inline std::string hex(juce::Colour c)
{
    // Masks off alpha and pads to six digits, so an opaque pure blue prints as "0x0000ff".
    return (juce::String("0x") +
            juce::String::toHexString(static_cast<int>(c.getARGB() & 0xffffffu)).paddedLeft('0', 6))
        .toStdString();
}

inline ::testing::AssertionResult colourAt(const juce::Image& image, juce::Point<int> at,
                                           juce::Colour expected, int tolerance = 2)
{
    const auto actual = image.getPixelAt(at.x, at.y);
    if (channelDistance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << at.toString() << " is " << hex(actual)
                                         << ", expected " << hex(expected) << " within " << tolerance;
}

// Unlike colourAt, the default tolerance here is a loose 40 per channel, and the area is clipped
// to the image first.
inline int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                     int tolerance = 40)
{
    area = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += channelDistance(image.getPixelAt(x, y), colour) <= tolerance ? 1 : 0;
    return count;
}

inline ::testing::AssertionResult sameInRegion(const juce::Image& actual, const juce::Image& expected,
                                               juce::Rectangle<int> region, int tolerance = 3)
{
    // Every differing pixel is counted, but mismatches++ == 0 holds only for the first one, so the
    // message names just that pixel. The region is not clipped and must lie inside both images.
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

inline juce::Colour dimmed(juce::Colour c)
{
    // Reproduces a 55% background wash over a colour, the same veil lettersReference lays over the
    // letters.
    return c.overlaidWith(background.withAlpha(0.55f));
}

// ---------------------------------------------------------------------------------------------------------
// A rack in the middle of a set

inline Slot instrument(const std::string& name, const std::string& preset)
{
    Slot slot;
    slot.kind = SlotKind::Voice;
    slot.name = name;
    slot.presetName = preset;
    slot.targetType = TargetType::VstInstrument;
    // The path is non-empty, so show reports hasPlugin for a selected instrument. A live input has
    // no path and reports none.
    slot.path = "/usr/lib/vst3/" + name + ".vst3";
    return slot;
}

inline Slot liveInput(const std::string& name, const std::string& input)
{
    Slot slot;
    slot.kind = SlotKind::Voice;
    // For an audio input, presetName carries the input's label, such as "Vocal Mic".
    slot.name = name;
    slot.presetName = input;
    slot.targetType = TargetType::AudioInput;
    slot.inputChannelBase = 0;
    return slot;
}

inline Slot effect(const std::string& name, bool bypassed = false)
{
    Slot slot;
    slot.kind = SlotKind::Fx;
    slot.name = name;
    slot.targetType = TargetType::VstFx;
    slot.bypassed = bypassed;
    slot.path = "/usr/lib/vst3/" + name + ".vst3";
    return slot;
}

inline void put(Rack& rack, int track, std::optional<Slot> voice, std::vector<Slot> fx = {})
{
    // The track index is not checked, so it must lie inside rack.tracks. Both voice and fx are
    // replaced: std::nullopt clears the voice and the default clears the chain.
    auto& t = rack.tracks[static_cast<std::size_t>(track)];
    t.voice = std::move(voice);
    t.fx = std::move(fx);
}

inline Rack performanceRack()
{
    Rack rack;
    // Tracks 5, 9 and 12 are left as the Rack starts them. Track 2 ends with a bypassed Limiter
    // and track 3 is a live input with no plugin path.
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

inline void putManyEffects(Rack& rack, int track, std::size_t count)
{
    std::vector<Slot> chain;
    // The fourteen names repeat for longer chains, so a count of 20 reuses the first six names.
    for (std::size_t i = 0; i < count; ++i)
        chain.push_back(effect(manyEffects[i % manyEffects.size()]));
    put(rack, track, instrument("Olvar Keys", "Warm Rhodes"), std::move(chain));
}

inline void selectFx(Rack& rack, int track, int fxIndex)
{
    // Chooses which slot a track shows, an effect by its index in the chain. selectVoice always
    // uses index 0.
    rack.tracks[static_cast<std::size_t>(track)].selected = {SlotKind::Fx, fxIndex};
}

inline void selectVoice(Rack& rack, int track)
{
    rack.tracks[static_cast<std::size_t>(track)].selected = {SlotKind::Voice, 0};
}

const char* const synthNames[] = {"Cutoff", "Resonance", "Attack", "Decay",  "Sustain", "Release",
                                  "Drive",  "Glide",     "Detune", "Spread", "Tone",    "Width"};
const char* const effectNames[] = {"Time",  "Feedback",  "Mix",     "Tone",     "Width",
                                   "Decay", "Pre-delay", "Ducking", "Mod Rate", "Mod Depth"};

template <std::size_t N>
inline Descriptors macroRow(const char* const (&names)[N], int count)
{
    // Ids are p0, p1, … and the names cycle modulo N. Each shortName equals its displayName, so
    // labels never fall back or abbreviate, and the default is 0.5.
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

inline Values spread(const Descriptors& row)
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

inline juce::String titleOf(const Picture& p)
{
    const auto& track = p.rack.tracks[static_cast<std::size_t>(p.selected)];
    const auto* slot = track.selectedSlotPtr();
    // An empty selected slot gets a placeholder: an effect at index 2 reads "FX 3 — empty". The
    // track number is 1-based and padded to two digits, so selected 0 gives "track 01".
    juce::String title = slot != nullptr ? juce::String(slot->name)
                         : track.selected.kind == SlotKind::Fx
                             ? "FX " + juce::String(track.selected.index + 1) + " " + emDash + " empty"
                             : "Voice " + emDash + " empty";
    return title + "     " + middleDot + "     track " + juce::String(p.selected + 1).paddedLeft('0', 2);
}

/** Derives everything setState takes from the rack, as the main component's refresh does. */
inline void show(PerformView& view, const Picture& p)
{
    const auto& track = p.rack.tracks[static_cast<std::size_t>(p.selected)];
    const auto* slot = track.selectedSlotPtr();
    const bool fxSelected = slot != nullptr && track.selected.kind == SlotKind::Fx;
    const bool hasPlugin = slot != nullptr && !slot->path.empty();
    // The effect row shows the selected effect, otherwise the first in the chain, and nothing for
    // an empty chain. hasFx, fxRow and fxName all follow this one choice.
    const Slot* shownFx = fxSelected ? slot : track.fx.empty() ? nullptr : &track.fx.front();
    // The voice row exists only when the track has a voice; an empty track gets empty descriptors
    // and empty values.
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

inline juce::Rectangle<int> boundsIn(juce::Component& root, juce::Component& c)
{
    return root.getLocalArea(&c, c.getLocalBounds());
}

/** A press and a release at a point of the root, delivered to the component a real pointer reaches there.
    Returns that component. */
inline juce::Component* tapAt(juce::Component& root, juce::Point<int> at)
{
    // getComponentAt returns the deepest visible child under the point. The point is converted
    // into that child's own coordinates before the press and release are sent. When nothing is
    // there, nothing is sent and nullptr is returned.
    auto* target = root.getComponentAt(at);
    if (target == nullptr)
        return nullptr;
    const auto local = target->getLocalPoint(&root, at).toFloat();
    send(*target, Mouse::down, local);
    send(*target, Mouse::up, local);
    return target;
}

inline std::vector<std::string> blockLabels(ChainView& chain)
{
    std::vector<std::string> labels;
    for (int i = 0; i < chain.getNumBlocks(); ++i)
        labels.push_back(chain.getBlock(i).getButtonText().toStdString());
    return labels;
}

inline juce::TextButton& blockNamed(ChainView& chain, const juce::String& label)
{
    for (int i = 0; i < chain.getNumBlocks(); ++i)
        if (chain.getBlock(i).getButtonText() == label)
            return chain.getBlock(i);
    // A missing label records a failure but returns block 0 so the test can go on. This requires
    // the chain to have at least one block.
    ADD_FAILURE() << "no block " << label;
    return chain.getBlock(0);
}

/** Every callback of the view, in order, as readable lines. */
struct Reports
{
    // values grows only for parameter and morph callbacks, in the same order as their lines, so it
    // parallels those lines rather than all lines.
    Lines lines;
    std::vector<float> values;

    void attach(PerformView& view)
    {
        // note builds a callback that pushes one fixed line. The line is captured by value, so
        // each callback keeps its own text.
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
        // Columns are 13 px wide and run leftwards from 9 px inside the header's right edge.
        // Column 0 spans right - 22 to right - 9, and column 1 spans right - 35 to right - 22.
        return {header.getRight() - 9 - 13 * (fromDot + 1), header.getY(), 13, header.getHeight()};
    }
};

inline CardParts cardParts(juce::Rectangle<int> b)
{
    CardParts p;
    p.bounds = b;
    // For a card at (0, 0, 200, 100): header (12, 10, 176, 15), name (12, 27, 176, 18), subtitle
    // (12, 45, 176, 15), keys (173, 79, 17, 11), lock (162, 79, 8, 11), fill probe (6, 50) and dot
    // (183, 17).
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

inline juce::Colour cardFill(bool selected, const juce::String& sourceName, bool hasSource, bool dim)
{
    // A selected card without a source keeps the plain selected fill. Only cards with a source get
    // the 22% tint from their source name, and dimming is applied last.
    auto fill = selected ? selectedFill : hasSource ? blockFill : background;
    if (hasSource)
        fill = fill.overlaidWith(vren::ui::cardpaint::placeholderColour(sourceName).withAlpha(0.22f));
    return dim ? dimmed(fill) : fill;
}

/** The rendered image with one text drawn afresh over a flat fill in the region, for comparison. */
inline juce::Image withText(const juce::Image& rendered, juce::Rectangle<int> region, juce::Colour fill,
                            const juce::String& text, const juce::Font& font, juce::Colour colour,
                            juce::Justification justification)
{
    // The copy leaves the rest of the image untouched, so sameInRegion can compare only this
    // region against the real rendering. The text is drawn with ellipsis allowed if it is too
    // long.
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
inline juce::Image lettersReference(const juce::Image& rendered, const CardParts& parts, juce::Colour fill,
                                    bool solo, bool mute, bool dim)
{
    auto expected = rendered.createCopy();
    juce::Graphics g(expected);
    const auto area = parts.letterColumn(1).getUnion(parts.letterColumn(0));
    g.setColour(fill);
    g.fillRect(area);
    g.setFont(vren::ui::theme::medium(10.5f));
    // Letters fill columns from the dot leftwards, in the order S then M. A mute alone therefore
    // sits in column 0, next to the dot.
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
        // Dimming covers only the two letter columns, with the same 55% background that dimmed
        // applies to fills.
        g.setColour(background.withAlpha(0.55f));
        g.fillRect(area);
    }
    return expected;
}

} // namespace perform_test

using namespace perform_test;
