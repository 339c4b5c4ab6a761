#pragma once

#include "Rack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The selected track's signal chain as a row of blocks: its source, its effects in order, then "+ FX" and
    "out", which stay pinned at the right while the others shrink and then scroll. Under the selected block
    sit small buttons to move it or remove it. Rebuilt by set() on every refresh; the scroll position
    survives, and a newly selected block is scrolled into view once. Message thread only. */
class ChainView : public juce::Component
{
public:
    /** Holds the source and effect blocks, clips them to the room left by the pinned blocks and paints a
        chevron between neighbours. Scrolling moves its children; the chain view does the layout. */
    class Flow : public juce::Component
    {
    public:
        Flow();
        void paint(juce::Graphics& g) override;
    };

    std::function<void()> onSelectSource;
    std::function<void()> onAddSource;
    std::function<void(int fxIndex)> onSelectFx;
    std::function<void()> onAddFx;
    std::function<void()> onToggleBypass;
    std::function<void()> onMoveEarlier;
    std::function<void()> onMoveLater;
    std::function<void()> onRemoveFx;
    std::function<void()> onRemoveSource;
    /** A right click on a block that holds a slot: 0 the source, 1 + j effect j. */
    std::function<void(int block)> onBlockMenu;

    ChainView();
    ~ChainView() override;

    /** Shows the track's chain: a tap on its source selects it ("+ source" adds one), a tap on an effect
        selects it and a tap on the selected effect toggles its bypass. */
    void set(const vren::core::Track& track);
    /** The same, with a note in place of a block's name where one is given (by block, as onBlockMenu counts
        them): a plugin that crashed or does not respond, shown in the warning colour. */
    void set(const vren::core::Track& track, const std::vector<juce::String>& notes);

    /** Appends one block; pinned blocks stay at the right edge, the others go into the flow. Without a
        click the block is disabled. */
    void addBlock(const juce::String& label, bool selected, bool bypassed, bool endpoint, bool pinned,
                  std::function<void()> onClick);

    int getNumBlocks() const noexcept { return static_cast<int>(blocks.size()); }
    juce::TextButton& getBlock(int index) { return *blocks.at(static_cast<std::size_t>(index)); }
    /** Blocks from this index on are pinned ("+ FX" and "out"). */
    int getFirstPinnedBlock() const noexcept { return firstPinnedBlock; }
    /** The selected block (0 the source, 1 + j effect j), -1 when none. */
    int getSelectedBlock() const noexcept { return selectedBlock; }
    Flow& getFlow() noexcept { return flow; }
    juce::TextButton& getMoveEarlierButton() noexcept { return moveEarlierButton; }
    juce::TextButton& getMoveLaterButton() noexcept { return moveLaterButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }
    int getScrollOffset() const noexcept { return scrollOffset; }
    int getMaxScroll() const noexcept { return maxScroll; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    static constexpr int minFlowBlockWidth = 46;

private:
    struct Widths;

    void clearBlocks_();
    void slotBlock_(int index, bool warned);
    Widths measure_() const;
    void revealSelected_(const Widths& widths);
    void placeBlocks_(const Widths& widths, int blockTop, int blockHeight);
    void placeSmallButtons_(int top);
    juce::Rectangle<int> selectedBlockBounds_() const;

    Flow flow;
    std::vector<std::unique_ptr<juce::TextButton>> blocks;
    juce::TextButton moveEarlierButton{juce::CharPointer_UTF8("\xe2\x80\xb9")};
    juce::TextButton moveLaterButton{juce::CharPointer_UTF8("\xe2\x80\xba")};
    juce::TextButton removeButton{juce::CharPointer_UTF8("\xc3\x97")};
    int scrollOffset = 0;
    int maxScroll = 0;
    int lastRevealedBlock = -2;
    bool revealPending = false;
    int selectedBlock = -1;
    bool voiceSelected = false;
    int firstPinnedBlock = 0;
    int flowRightEdge = 0;

    int lastRevealedTrack = -1;                             // the track of lastRevealedBlock
    std::vector<int> naturalWidths;                         // per block, measured once when it is added
    std::vector<std::unique_ptr<juce::TextButton>> retired; // replaced while one of them was reporting
    int reporting = 0;
};
