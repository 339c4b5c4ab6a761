/*
 * Builds and lays out the chain row: set() rebuilds every block from a track, addBlock() creates
 * each one as a ChainBlock and records its natural width, and resized() runs measure_() to turn
 * those widths into a Widths layout that placeBlocks_() and placeSmallButtons_() apply. Source and
 * effect blocks live inside the Flow child, which scrolls by shifting their x by scrollOffset,
 * while the pinned blocks are direct children of the chain view. blocks, naturalWidths and
 * firstPinnedBlock must stay in step, since measure_() splits naturalWidths at firstPinnedBlock
 * and placeBlocks_() indexes blocks by the same split. Block clicks run inside a reporting count
 * so that clearBlocks_() can defer destroying a block whose handler is still running.
 */
#include "ChainView.h"

#include "Palette.h"
#include "Theme.h"
#include "ViewHelpers.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

using vren::core::SlotKind;
using vren::core::TargetType;
using namespace vren::ui::palette;
using vren::ui::call;
using vren::ui::fromUtf8;

namespace
{
// addBlock's flags, named so that its call sites read.
constexpr bool notSelected = false;
constexpr bool notBypassed = false;
constexpr bool notEndpoint = false;
constexpr bool endpoint = true;
constexpr bool inFlow = false;
constexpr bool pinned = true;

// Space between flow blocks at full size, and between the flow and the first pinned block; a
// chevron is painted in it.
constexpr int chevronGap = 19;
// Gap between flow blocks once they have to shrink.
constexpr int tightGap = 7;
constexpr int pinnedGap = 7;
// Size of each small move or remove button under the selected block.
constexpr int smallButtonWidth = 30;
constexpr int smallButtonHeight = 22;
constexpr int smallButtonGap = 4;
// Pixels scrolled per unit of wheel delta: a delta of 0.25 moves 30 px.
constexpr float wheelStep = 120.0f;

// Draws a small right-pointing arrow, 4 px wide and 7 px tall, centred vertically on centre and
// placed horizontally around middle.
void paintChevron(juce::Graphics& g, float middle, float centre)
{
    juce::Path chevron;
    chevron.startNewSubPath(middle - 2.5f, centre - 3.5f);
    chevron.lineTo(middle + 1.5f, centre);
    chevron.lineTo(middle - 2.5f, centre + 3.5f);
    g.setColour(mutedText);
    g.strokePath(chevron,
                 juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

/** One layout's block widths and the room they get. */
struct ChainView::Widths
{
    std::vector<int> flow;   // final widths of the flow blocks
    std::vector<int> pinned; // final widths of the pinned blocks
    // Starts at the full chevron gap; measure_() drops it to tightGap when the flow must shrink.
    int flowGap = chevronGap;
    int viewport = 0;    // the flow's visible width
    int content = 0;     // the flow blocks and their gaps, end to end
    int pinnedStart = 0; // x of the first pinned block
};

ChainView::Flow::Flow()
{
    // Presses between the blocks and wheel moves fall through to the chain view, which scrolls.
    setInterceptsMouseClicks(false, true);
}

void ChainView::Flow::paint(juce::Graphics& g)
{
    const auto& children = getChildren();
    // Chevrons go between each pair of neighbouring children, so the children must be in chain
    // order, which addBlock keeps by adding them in order. Positions come from the children's
    // scrolled bounds, so the arrows move with the scroll.
    for (int i = 1; i < children.size(); ++i)
    {
        const auto previous = children[i - 1]->getBounds().toFloat();
        const auto next = children[i]->getBounds().toFloat();
        paintChevron(g, (previous.getRight() + next.getX()) / 2.0f, previous.getCentreY());
    }
}

ChainView::ChainView()
{
    const auto setUp = [this](juce::TextButton& button, const char* tooltip, juce::Colour text)
    {
        button.setTooltip(tooltip);
        button.setColour(juce::TextButton::buttonColourId, selectedFill);
        button.setColour(juce::TextButton::textColourOffId, text);
        // The small buttons start hidden; placeSmallButtons_() shows them only while a block is
        // selected.
        addChildComponent(button);
    };
    setUp(moveEarlierButton, "Move this effect earlier in the chain", secondaryText);
    setUp(moveLaterButton, "Move this effect later in the chain", secondaryText);
    setUp(removeButton, "Remove the selected block from this track", warningRed);
    moveEarlierButton.onClick = [this] { call(onMoveEarlier); };
    moveLaterButton.onClick = [this] { call(onMoveLater); };
    // One remove button serves both kinds of slot; voiceSelected, set by set(), picks the
    // callback.
    removeButton.onClick = [this] { call(voiceSelected ? onRemoveSource : onRemoveFx); };
    addAndMakeVisible(flow);
}

ChainView::~ChainView() = default;

namespace
{
/** A chain block that opens its slot's menu on a right click instead of being clicked. */
class ChainBlock final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    // When set, it runs instead of the button's own press handling; slotBlock_ sets it only on
    // blocks that hold a slot.
    std::function<void()> onMenu;

    void mouseDown(const juce::MouseEvent& event) override
    {
        // A popup-menu press never reaches TextButton, so a right click opens the block's menu
        // without also clicking it.
        if (event.mods.isPopupMenu() && onMenu)
        {
            onMenu();
            return;
        }
        juce::TextButton::mouseDown(event);
    }
};
} // namespace

void ChainView::set(const vren::core::Track& track)
{
    set(track, {});
}

void ChainView::set(const vren::core::Track& track, const std::vector<juce::String>& notes)
{
    // Every refresh starts from an empty row; blocks whose click is still running are kept alive
    // by clearBlocks_().
    clearBlocks_();
    // Notes are indexed by block, as onBlockMenu counts them (0 the source, 1 + j effect j); a
    // short or empty list simply gives no notes.
    const auto noteFor = [&](std::size_t block)
    { return block < notes.size() ? notes[block] : juce::String(); };

    const bool sourceSelected = track.selected.kind == SlotKind::Voice;
    if (track.voice)
    {
        auto label = fromUtf8(track.voice->name);
        // For a live audio input, the preset name is appended after the source name when there is
        // one.
        if (track.voice->targetType == TargetType::AudioInput && !track.voice->presetName.empty())
            label << " " << fromUtf8(track.voice->presetName);
        addBlock(noteFor(0).isNotEmpty() ? noteFor(0) : label, sourceSelected, notBypassed, notEndpoint,
                 inFlow, [this] { call(onSelectSource); });
        // Must follow addBlock, since slotBlock_ works on the last block added; a note also turns
        // the block's text warning red.
        slotBlock_(0, noteFor(0).isNotEmpty());
    }
    else
    {
        // Without a source, the first block adds one and gets no slot menu.
        addBlock("+ source", sourceSelected, notBypassed, notEndpoint, inFlow, [this] { call(onAddSource); });
    }

    const auto count = static_cast<int>(track.fx.size());
    const int index = track.selected.index;
    // A selection index outside the effect list counts as no effect selected.
    const bool fxSelected = track.selected.kind == SlotKind::Fx && index >= 0 && index < count;
    for (int j = 0; j < count; ++j)
    {
        const auto& fx = track.fx[static_cast<std::size_t>(j)];
        const bool selected = fxSelected && index == j;
        // A tap on the selected effect toggles its bypass; a tap on any other effect selects it by
        // index.
        std::function<void()> click = [this] { call(onToggleBypass); };
        if (!selected)
            click = [this, j]
            {
                if (onSelectFx)
                    onSelectFx(j);
            };
        const auto note = noteFor(static_cast<std::size_t>(j) + 1);
        addBlock(note.isNotEmpty() ? note : fromUtf8(fx.name), selected, fx.bypassed, notEndpoint, inFlow,
                 std::move(click));
        slotBlock_(j + 1, note.isNotEmpty());
    }
    // The two pinned blocks close the row; "out" has no click and so is disabled.
    addBlock("+ FX", notSelected, notBypassed, notEndpoint, pinned, [this] { call(onAddFx); });
    addBlock("out", notSelected, notBypassed, endpoint, pinned, nullptr);

    // voiceSelected needs an actual source, so a selected empty source slot gives selectedBlock -1
    // and no small buttons.
    voiceSelected = track.voice.has_value() && sourceSelected;
    // Example: effect 2 selected gives block 3; nothing valid selected gives -1.
    selectedBlock = voiceSelected ? 0 : fxSelected ? 1 + index : -1;
    // Earlier needs an effect before it and later one after it: with three effects, index 0
    // enables only later and index 2 only earlier.
    moveEarlierButton.setEnabled(fxSelected && index > 0);
    moveLaterButton.setEnabled(fxSelected && index < count - 1);
    // Only a newly selected block is scrolled to: a refresh must not undo the user's own scrolling. The
    // same position on another track is another block: the scroll left from the last track may hide it.
    if (selectedBlock != lastRevealedBlock || track.index != lastRevealedTrack)
    {
        lastRevealedBlock = selectedBlock;
        lastRevealedTrack = track.index;
        revealPending = true;
    }
    // Lays out the new blocks at once, which also runs a pending reveal.
    resized();
    repaint();
}

void ChainView::slotBlock_(int index, bool warned)
{
    // The static_cast holds because addBlock creates every block as a ChainBlock.
    auto& block = static_cast<ChainBlock&>(*blocks.back());
    if (warned)
        block.setColour(juce::TextButton::textColourOffId, warningRed);
    block.onMenu = [this, index]
    {
        if (onBlockMenu)
            onBlockMenu(index);
    };
}

void ChainView::addBlock(const juce::String& label, bool selected, bool bypassed, bool isEndpoint,
                         bool isPinned, std::function<void()> onClick)
{
    std::unique_ptr<juce::TextButton> block = std::make_unique<ChainBlock>(label);
    // A bypassed block keeps the plain fill even when selected; its muted text marks the bypass.
    block->setColour(juce::TextButton::buttonColourId, selected && !bypassed ? selectedFill : blockFill);
    block->setColour(juce::TextButton::textColourOffId, bypassed     ? mutedText
                                                        : selected   ? accent
                                                        : isEndpoint ? mutedText
                                                                     : primaryText);
    block->setEnabled(onClick != nullptr);
    if (onClick)
        block->onClick = [this, click = std::move(onClick)]
        {
            // reporting counts clicks in progress; a click that rebuilds the chain makes
            // clearBlocks_() retire this block instead of destroying it while its handler runs.
            ++reporting;
            click();
            --reporting;
        };

    // Natural width is the label's width in the 12.5 font, at least 30, plus 24: a 40 px label
    // gives 64 and a 10 px one 54. Measured once here so layout never measures text again.
    naturalWidths.push_back(std::max(vren::ui::theme::plain(12.5f).getStringWidth(label), 30) + 24);
    if (isPinned)
    {
        addAndMakeVisible(*block);
    }
    else
    {
        flow.addAndMakeVisible(*block);
        // Set before push_back, so after it the value equals the number of flow blocks: a source
        // and two effects end at 3. Pinned blocks leave it alone, so all flow blocks must be added
        // before any pinned one.
        firstPinnedBlock = static_cast<int>(blocks.size()) + 1;
    }
    blocks.push_back(std::move(block));
}

// A block's click usually ends in a refresh that rebuilds the chain while that block is still inside its
// own mouse handler; such blocks are kept alive until the message loop turns again.
void ChainView::clearBlocks_()
{
    // Each block leaves its parent first, so nothing paints or hit-tests it after the rebuild.
    for (auto& block : blocks)
        if (auto* parent = block->getParentComponent())
            parent->removeChildComponent(block.get());
    // With no click running, blocks retired by an earlier rebuild can go now.
    if (reporting == 0)
        retired.clear();
    // Inside a click the whole old row moves to retired; the async task clears it on the next
    // message loop turn, unless the view has been destroyed or a click is running again.
    if (reporting > 0)
    {
        for (auto& block : blocks)
            retired.push_back(std::move(block));
        juce::MessageManager::callAsync(
            [chainView = juce::Component::SafePointer<ChainView>(this)]
            {
                if (chainView != nullptr && chainView->reporting == 0)
                    chainView->retired.clear();
            });
    }
    blocks.clear();
    naturalWidths.clear();
    firstPinnedBlock = 0;
}

ChainView::Widths ChainView::measure_() const
{
    const int width = getWidth();
    const auto split = naturalWidths.begin() + firstPinnedBlock;
    const std::vector<int> flowNatural(naturalWidths.begin(), split),
        pinnedNatural(split, naturalWidths.end());
    const auto flowCount = static_cast<int>(flowNatural.size());
    const int flowGaps = std::max(0, flowCount - 1);

    const int pinnedTotal = std::accumulate(pinnedNatural.begin(), pinnedNatural.end(), 0) +
                            pinnedGap * std::max(0, static_cast<int>(pinnedNatural.size()) - 1);
    // Pinned blocks are scaled only when they alone exceed the width, and then to fill exactly the
    // width.
    const double pinnedScale = pinnedTotal > width ? static_cast<double>(width) / pinnedTotal : 1.0;
    const int flowTotal = std::accumulate(flowNatural.begin(), flowNatural.end(), 0);
    // The whole row at natural size: pinned group, the chevron gap before it and the flow with
    // full gaps; an empty flow adds nothing.
    const int total = pinnedTotal + (flowCount > 0 ? chevronGap + flowTotal + chevronGap * flowGaps : 0);

    Widths widths;
    double flowScale = 1.0;
    // Example, width 400, flow naturals 100, 80, 80 and pinned 60, 54: pinnedTotal 121, flowTotal
    // 260, total 438, so it does not fit. The pinned group starts at 279, the viewport is 260,
    // under 298 at full gaps, so gaps drop to 7 and the scale is 246 / 260, giving 95, 76, 76,
    // content 261 and one pixel of scroll.
    const bool fits = total <= width;
    if (fits)
    {
        // When everything fits there is no scrolling, and the pinned blocks then follow the flow
        // directly instead of sitting at the right edge.
        widths.viewport = width;
    }
    else
    {
        const int pinnedWidth = std::min(width, juce::roundToInt(pinnedTotal * pinnedScale));
        const int rest = width - pinnedWidth;
        // The flow's room leaves one chevron gap before the pinned group, unless that room is no
        // wider than the gap.
        widths.viewport = rest > chevronGap ? rest - chevronGap : rest;
        widths.pinnedStart = width - pinnedWidth;
        // Natural widths are never below 54, so the flow fits at full gaps exactly when it fits unscaled.
        if (widths.viewport < chevronGap * flowGaps + flowTotal && flowTotal > 0)
        {
            widths.flowGap = tightGap;
            // The scale is clamped to 0..1, and the 46 px floor below can still leave the content
            // wider than the viewport; the surplus becomes scroll.
            flowScale =
                std::clamp(static_cast<double>(widths.viewport - tightGap * flowGaps) / flowTotal, 0.0, 1.0);
        }
    }

    // Flow blocks never shrink below minFlowBlockWidth, pinned ones never below 1 px.
    for (const int natural : flowNatural)
        widths.flow.push_back(std::max(minFlowBlockWidth, juce::roundToInt(natural * flowScale)));
    for (const int natural : pinnedNatural)
        widths.pinned.push_back(std::max(1, juce::roundToInt(natural * pinnedScale)));
    widths.content = std::accumulate(widths.flow.begin(), widths.flow.end(), 0) + widths.flowGap * flowGaps;
    if (fits)
        widths.pinnedStart = flowCount > 0 ? widths.content + chevronGap : 0;
    return widths;
}

void ChainView::resized()
{
    const int height = getHeight();
    // row is the height above the small buttons: from 54 px up, 24 px are kept below for them (80
    // gives 56); a shorter view gives at most 30. Blocks are at most 32 tall and centred in the
    // row.
    const int row = height >= 54 ? height - 24 : std::min(height, 30);
    const int blockHeight = std::min(row, 32);
    const auto widths = measure_();

    // The scroll is clamped again on every layout, so a wider view or fewer blocks pulls it back
    // into range.
    maxScroll = std::max(0, widths.content - widths.viewport);
    scrollOffset = std::clamp(scrollOffset, 0, maxScroll);
    // A chain without a width yet has nothing to reveal: the reveal waits for its first real layout.
    if (getWidth() > 0)
    {
        // The reveal runs only when something can scroll; either way the pending flag is spent.
        if (revealPending && maxScroll > 0)
            revealSelected_(widths);
        revealPending = false;
    }

    placeBlocks_(widths, (row - blockHeight) / 2, blockHeight);
    placeSmallButtons_(row);
}

void ChainView::revealSelected_(const Widths& widths)
{
    // Pinned blocks never scroll, and -1 means nothing is selected.
    if (selectedBlock < 0 || selectedBlock >= firstPinnedBlock)
        return;
    // left and right are in content coordinates, before scrolling.
    int left = 0;
    for (int i = 0; i < selectedBlock; ++i)
        left += widths.flow[static_cast<std::size_t>(i)] + widths.flowGap;
    const int right = left + widths.flow[static_cast<std::size_t>(selectedBlock)];
    // Scrolls as little as needed: a block past the right edge is aligned to it, one before the
    // left edge to the left edge, which wins for a block wider than the viewport.
    if (right > scrollOffset + widths.viewport)
        scrollOffset = right - widths.viewport;
    if (left < scrollOffset)
        scrollOffset = left;
    scrollOffset = std::clamp(scrollOffset, 0, maxScroll);
}

void ChainView::placeBlocks_(const Widths& widths, int blockTop, int blockHeight)
{
    // The flow clips its children to the viewport width; they are placed relative to it and
    // shifted left by the scroll.
    flow.setBounds(0, blockTop, widths.viewport, blockHeight);
    int x = -scrollOffset;
    for (std::size_t i = 0; i < widths.flow.size(); ++i)
    {
        blocks[i]->setBounds(x, 0, widths.flow[i], blockHeight);
        x += widths.flow[i] + widths.flowGap;
    }
    // The visible right end of the flow, where the chevron before the first pinned block starts;
    // less than the viewport when the content ends sooner.
    flowRightEdge = std::min(widths.viewport, widths.content - scrollOffset);

    // Pinned blocks are children of the chain view, so they take blockTop themselves; in blocks
    // they follow the flow blocks.
    x = widths.pinnedStart;
    for (std::size_t i = 0; i < widths.pinned.size(); ++i)
    {
        blocks[widths.flow.size() + i]->setBounds(x, blockTop, widths.pinned[i], blockHeight);
        x += widths.pinned[i] + pinnedGap;
    }
}

juce::Rectangle<int> ChainView::selectedBlockBounds_() const
{
    if (selectedBlock < 0 || selectedBlock >= getNumBlocks())
        return {};
    const auto& block = *blocks[static_cast<std::size_t>(selectedBlock)];
    // Flow blocks report bounds relative to the flow, so its position is added to give chain view
    // coordinates; a scrolled block may lie partly outside the view.
    return selectedBlock < firstPinnedBlock ? block.getBounds() + flow.getPosition() : block.getBounds();
}

void ChainView::placeSmallButtons_(int top)
{
    const auto block = selectedBlockBounds_();
    const bool shown = !block.isEmpty();
    // The source can be removed but not moved.
    const bool moves = shown && !voiceSelected;
    moveEarlierButton.setVisible(moves);
    moveLaterButton.setVisible(moves);
    removeButton.setVisible(shown);
    if (!shown)
        return;

    // Three buttons and two gaps make 98 px; the remove button alone is 30.
    const int groupWidth = moves ? 3 * smallButtonWidth + 2 * smallButtonGap : smallButtonWidth;
    // Centred under the block and clamped inside the view: a block centred at x 20 puts the
    // three-button group at 0 instead of -29.
    const int x = std::clamp(block.getCentreX() - groupWidth / 2, 0, std::max(0, getWidth() - groupWidth));
    juce::Rectangle<int> group(x, top, groupWidth, smallButtonHeight);
    if (moves)
    {
        moveEarlierButton.setBounds(group.removeFromLeft(smallButtonWidth));
        group.removeFromLeft(smallButtonGap);
        moveLaterButton.setBounds(group.removeFromLeft(smallButtonWidth));
        group.removeFromLeft(smallButtonGap);
    }
    removeButton.setBounds(group.removeFromLeft(smallButtonWidth));
}

void ChainView::paint(juce::Graphics& g)
{
    // Only chevrons from the first pinned block on are drawn here; Flow::paint draws those between
    // flow blocks.
    for (int i = firstPinnedBlock; i < getNumBlocks(); ++i)
    {
        const auto block = blocks[static_cast<std::size_t>(i)]->getBounds();
        if (i == 0)
            continue; // nothing before it to point from
        // For the first pinned block the arrow starts at the flow's visible right edge, not at the
        // last flow block, which may be scrolled out of view.
        const int previousRight =
            i == firstPinnedBlock ? flowRightEdge : blocks[static_cast<std::size_t>(i) - 1]->getRight();
        // No arrow without room, as when the flow had no more than a chevron gap of space to give.
        if (block.getX() > previousRight)
            paintChevron(g, static_cast<float>(previousRight + block.getX()) / 2.0f,
                         block.toFloat().getCentreY());
    }
}

void ChainView::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // With nothing to scroll, the wheel is passed on.
    if (maxScroll <= 0)
    {
        juce::Component::mouseWheelMove(event, wheel); // let an enclosing view scroll instead
        return;
    }
    // Horizontal wheel motion is used when present, vertical otherwise; a positive delta scrolls
    // toward the start.
    const float delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    const int next = std::clamp(scrollOffset - juce::roundToInt(delta * wheelStep), 0, maxScroll);
    // At either end the event is swallowed with no new layout.
    if (next == scrollOffset)
        return;
    scrollOffset = next;
    resized();
    repaint();
}
