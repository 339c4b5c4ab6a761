#pragma once

#include "MorphBar.h"
#include "ParameterPage.h"
#include "Rack.h"
#include "SnapshotPair.h"
#include "StatusBar.h"
#include "TrackAuxSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The perform screen and the two pieces only it uses: the track cards of its grid and the chain of the
// selected track. They come first because the screen holds them by value.

/** One tile of the perform screen's 16-track grid: the track's number, its voice and preset, mute, solo and
    keyboard state, and an optional badge from a host. The owner writes the fields and repaints; a press
    anywhere on the card reports through onClick. Message thread only. */
class TrackCard : public juce::Component
{
public:
    std::function<void()> onClick;

    int index = 0;         // 0-15; shown as 01-16
    juce::String name;     // the voice slot's name
    juce::String subtitle; // the voice slot's preset name
    int hasSource = 0;     // 1 when the track has a voice slot
    bool selected = false;
    bool muted = false;
    bool soloed = false;
    bool silenced = false;   // muted, or another track is soloed: the card is dimmed
    bool midiTarget = false; // the keyboard plays this track's instrument
    bool midiLocked = false; // ... because the keyboard is locked to it
    olvar::rack::ui::TrackAuxBadge badge;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    void paintFrame_(juce::Graphics& g, juce::Rectangle<float> card) const;
    void paintHeader_(juce::Graphics& g, juce::Rectangle<int> header) const;
    void paintTexts_(juce::Graphics& g, juce::Rectangle<int> content, juce::Rectangle<int> header) const;
    void paintKeyboardState_(juce::Graphics& g, juce::Rectangle<int> content) const;
    void paintBadge_(juce::Graphics& g, juce::Rectangle<int> content) const;
};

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

    ChainView();
    ~ChainView() override;

    /** Shows the track's chain: a tap on its source selects it ("+ source" adds one), a tap on an effect
        selects it and a tap on the selected effect toggles its bypass. */
    void set(const vren::core::Track& track);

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

/** The performance screen: a status strip, the 16 tracks as cards, the A/B morph bar, and a panel for the
    selected track with its header buttons, its chain and the macro pages of its source and of an effect.
    It owns no model state: the owner pushes the whole picture with setState after every change and gets
    every user intent back through the callbacks. Message thread only. */
class PerformView : public juce::Component, private juce::Timer
{
public:
    std::function<void(int track)> onSelectTrack;
    std::function<void()> onSelectSource;
    std::function<void()> onAddSource;
    std::function<void(int fxIndex)> onSelectFx;
    std::function<void()> onAddFx;
    std::function<void()> onToggleBypass;
    std::function<void()> onToggleMute;
    std::function<void()> onToggleSolo;
    std::function<void()> onToggleMidiLock;
    std::function<void()> onMoveFxEarlier;
    std::function<void()> onMoveFxLater;
    std::function<void()> onRemoveFx;
    std::function<void()> onRemoveSource;
    std::function<void()> onOpenEditor;
    std::function<void(const std::string& paramId, float value)> onVoiceParameter;
    std::function<void(const std::string& paramId, float value)> onFxParameter;
    std::function<void(vren::core::SnapshotSlot)> onCaptureSnapshot;
    std::function<void(vren::core::SnapshotSlot)> onRecallSnapshot;
    std::function<void(float position)> onMorphChanged;

    PerformView();
    ~PerformView() override;

    /** Shows the whole picture. lockedTrack is the track the keyboard is locked to, or -1; title is the
        selected slot's display title; voiceRow and fxRow are the macro rows of the voice and of the effect
        shown (the selected one, or the first when the voice is selected), of which the first 8 are shown;
        the value maps may be empty (live values arrive through the pages' setValues). Calling it again with
        the same picture changes nothing visible. */
    void setState(const vren::core::Rack& rack, int selectedTrack, int lockedTrack,
                  const juce::String& setName, const juce::String& title, bool fxSelected, bool hasPlugin,
                  bool hasVoice, const ParameterPage::Descriptors& voiceRow,
                  const ParameterPage::Values& voiceValues, const ParameterPage::Descriptors& fxRow,
                  const ParameterPage::Values& fxValues, const juce::String& fxName, bool hasFx);

    /** Hands the status bar its CPU load (0..1), MIDI presence and tempo (BPM) sources. */
    void setStatusSources(std::function<double()> cpu, std::function<bool()> midi,
                          std::function<double()> tempo);

    /** Attaches a host's per-track extension (not owned; null detaches it). */
    void setTrackAux(olvar::rack::ui::TrackAuxSource* source);
    /** Places a host's component left of the morph bar (not owned; null removes it). */
    void setGlobalStrip(juce::Component* component);

    /** Shows the macro pages again if the aux content is showing. */
    void leaveAuxContext();
    /** Shows either the aux content or the pages and their empty states. */
    void applyAuxVisibility();

    // The pieces, for the owner (which pushes live values into the pages and snapshot state into the morph
    // bar) and for tests.
    StatusBar& getStatusBar() noexcept { return status; }
    MorphBar& getMorphBar() noexcept { return morph; }
    ChainView& getChain() noexcept { return chain; }
    ParameterPage& getSourcePage() noexcept { return sourcePage; }
    ParameterPage& getFxPage() noexcept { return fxPage; }
    TrackCard& getCard(int track) { return *cards.at(static_cast<std::size_t>(track)); }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getSourceSectionLabel() noexcept { return sourceSectionLabel; }
    juce::Label& getFxSectionLabel() noexcept { return fxSectionLabel; }
    juce::Label& getSourceEmptyLabel() noexcept { return sourceEmptyLabel; }
    juce::Label& getFxEmptyLabel() noexcept { return fxEmptyLabel; }
    juce::TextButton& getEditorButton() noexcept { return editorButton; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::TextButton& getSoloButton() noexcept { return soloButton; }
    juce::TextButton& getLockButton() noexcept { return lockButton; }
    /** The aux toggle, null while no aux source is attached. */
    juce::TextButton* getAuxButton() noexcept { return auxButton.get(); }
    bool isAuxContext() const noexcept { return auxContext; }
    const juce::String& getMonogram() const noexcept { return monogram; }
    juce::Rectangle<int> getMonogramBounds() const noexcept { return monogramBounds; }
    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    void wireChain_();
    void wireControls_();
    void detachAux_();
    void updateCards_(const vren::core::Rack& rack, int selectedTrack, int lockedTrack);
    bool refreshBadge_(TrackCard& card);
    void updateHeader_(const vren::core::Track& track, int selectedTrack, int lockedTrack,
                       const juce::String& title, bool hasPlugin);
    void updateSections_(const vren::core::Track& track, bool fxSelected, bool hasVoice,
                         const ParameterPage::Descriptors& voiceRow, const ParameterPage::Values& voiceValues,
                         const ParameterPage::Descriptors& fxRow, const ParameterPage::Values& fxValues,
                         const juce::String& fxName, bool hasFx);
    juce::Rectangle<int> layoutStrips_(juce::Rectangle<int> area);
    void layoutHeader_(juce::Rectangle<int> header);
    int headerButtonsWidth_() const;
    void layoutSections_(juce::Rectangle<int> rest);

    juce::Label titleLabel;
    juce::Label sourceSectionLabel;
    juce::Label fxSectionLabel;
    juce::Label sourceEmptyLabel;
    juce::Label fxEmptyLabel;
    juce::TextButton editorButton{"Open editor"};
    juce::TextButton muteButton{"M"};
    juce::TextButton soloButton{"S"};
    juce::TextButton lockButton{"LOCK MIDI"};
    StatusBar status;
    MorphBar morph;
    ChainView chain;
    ParameterPage sourcePage;
    ParameterPage fxPage;
    std::array<std::unique_ptr<TrackCard>, vren::core::Rack::trackCount> cards;
    juce::String monogram;
    olvar::rack::ui::TrackAuxSource* auxSource = nullptr;
    juce::Component::SafePointer<juce::Component> globalStrip; // a host may delete it without telling us
    std::unique_ptr<juce::TextButton> auxButton;
    bool auxContext = false;
    bool voicePageVisible = false;
    bool fxPageVisible = false;
    int lastAuxTrack = -1;
    juce::Rectangle<int> panelBounds;
    juce::Rectangle<int> monogramBounds;
};
