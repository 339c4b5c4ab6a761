#pragma once

#include "ChainView.h"
#include "MorphBar.h"
#include "ParameterPage.h"
#include "Rack.h"
#include "SnapshotPair.h"
#include "StatusBar.h"
#include "TrackAuxSource.h"
#include "TrackCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    /** A right click on a block of the chain (0 the source, 1 + j effect j). */
    std::function<void(int block)> onChainMenu;
    std::function<void()> onOpenEditor;
    std::function<void(const std::string& paramId, float value)> onVoiceParameter;
    std::function<void(const std::string& paramId, float value)> onFxParameter;
    std::function<void(vren::core::SnapshotSlot)> onCaptureSnapshot;
    std::function<void(vren::core::SnapshotSlot)> onRecallSnapshot;
    std::function<void(float position)> onMorphChanged;

    PerformView();
    ~PerformView() override;

    /** Everything the screen shows beside the rack itself. */
    struct State
    {
        int selectedTrack = 0;
        /** The track the keyboard is locked to, or -1. */
        int lockedTrack = -1;
        juce::String setName;
        /** The selected slot's display title. */
        juce::String title;
        bool fxSelected = false;
        bool hasPlugin = false;
        /** Whether an effect's macros are shown (the selected one, or the first while the voice is). */
        bool hasFx = false;
        /** The macro rows of the voice and of the effect shown, of which the first 8 are shown; the value
            maps may be empty (live values arrive through the pages' setValues). */
        ParameterPage::Descriptors voiceRow;
        ParameterPage::Values voiceValues;
        ParameterPage::Descriptors fxRow;
        ParameterPage::Values fxValues;
        juce::String fxName;
        /** Per block of the selected track's chain (source, then effects): a note shown in place of its
            name, such as "<plugin> crashed"; empty for none. */
        std::vector<juce::String> chainNotes;
    };

    /** Shows the whole picture. Calling it again with the same picture changes nothing visible. */
    void setState(const vren::core::Rack& rack, const State& state);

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
    void updateSections_(const vren::core::Track& track, const State& state);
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
