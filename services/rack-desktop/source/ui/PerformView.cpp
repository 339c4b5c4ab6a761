/*
 * Turns pushed state into the performance screen: setState copies the rack and a State into the
 * track cards, the selected track's header, the chain view and the two macro pages, then lays
 * everything out and repaints. Every user action on a card, header button, chain block, page or
 * the morph bar goes straight out through the matching public callback, wired once in the
 * constructor. An optional aux source can swap the two macro sections for its own component
 * through a toggle button, and while one is attached a 4 Hz timer polls it for per-card badges.
 * The layout stacks the status strip, the cards, the morph strip and a rounded panel holding
 * header, chain and the two sections.
 */
#include "PerformView.h"

#include "CardPaint.h"
#include "Palette.h"
#include "Theme.h"
#include "ViewHelpers.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

using vren::core::TargetType;
using namespace vren::ui::palette;
using vren::ui::call;
using vren::ui::fromUtf8;

namespace
{
const juce::Colour monogramFill(0xff2b2440);

// Only a voice whose target is a VST or AU instrument counts, so an effect, a live input or an
// empty track never becomes the MIDI target or shows the lock button.
bool hasInstrument(const vren::core::Track& track)
{
    return track.voice && (track.voice->targetType == TargetType::VstInstrument ||
                           track.voice->targetType == TargetType::AuInstrument);
}

// The owner always passes a track of the rack; anything else shows as an empty track rather than throwing
// out of a refresh.
const vren::core::Track& trackAt(const vren::core::Rack& rack, int index)
{
    // A function-local static, built once, so the returned reference stays valid after the call.
    static const vren::core::Track none;
    return index >= 0 && index < vren::core::Rack::trackCount ? rack.tracks[static_cast<std::size_t>(index)]
                                                              : none;
}

constexpr std::size_t macroCount = 8;

// Copies at most the first eight descriptors: a row of 12 gives 8, a row of 5 gives all 5.
ParameterPage::Descriptors firstMacros(const ParameterPage::Descriptors& row)
{
    return {row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(row.size(), macroCount))};
}

void showMacros(ParameterPage& page, const ParameterPage::Descriptors& row,
                const ParameterPage::Values& values)
{
    // A short row is passed as it is, with no copy. The title is always empty, so the pages draw
    // none, and the same leading ids on every push let the page keep its controls instead of
    // rebuilding.
    if (row.size() <= macroCount)
        page.setParameters({}, row, values);
    else
        page.setParameters({}, firstMacros(row), values);
}

// Cards per row of the strip: card i sits in column i % 8 and row i / 8.
constexpr int cardColumns = 8;
} // namespace

// wireControls_ creates the cards, so it must run before the loop below dereferences them. The
// editor and lock buttons and the empty labels start hidden; setState and applyAuxVisibility
// decide what shows.
PerformView::PerformView()
{
    titleLabel.setFont(vren::ui::theme::medium(15.0f));
    titleLabel.setColour(juce::Label::textColourId, primaryText);
    // The title's box is its text width plus 6 px, so the label keeps 3 px on either side, not its usual 5.
    titleLabel.setBorderSize({0, 3, 0, 3});
    for (auto* label : {&sourceSectionLabel, &fxSectionLabel})
    {
        label->setFont(vren::ui::theme::plain(11.0f));
        label->setColour(juce::Label::textColourId, secondaryText);
    }
    for (auto* label : {&sourceEmptyLabel, &fxEmptyLabel})
    {
        label->setJustificationType(juce::Justification::centred);
        label->setColour(juce::Label::textColourId, mutedText);
        label->setFont(vren::ui::theme::plain(12.5f));
    }
    // The same text updateSections_ sets for a track without a voice, so the screen reads right
    // before the first push.
    sourceEmptyLabel.setText(juce::CharPointer_UTF8("No source \xe2\x80\x94 tap + source to add one"),
                             juce::dontSendNotification);
    fxEmptyLabel.setText(juce::CharPointer_UTF8("No effect \xe2\x80\x94 tap + FX to add one"),
                         juce::dontSendNotification);
    for (auto* button : {&editorButton, &muteButton, &soloButton, &lockButton})
        button->setColour(juce::TextButton::textColourOffId, secondaryText);

    wireControls_();
    wireChain_();

    addAndMakeVisible(status);
    addAndMakeVisible(morph);
    addAndMakeVisible(titleLabel);
    addAndMakeVisible(muteButton);
    addAndMakeVisible(soloButton);
    addAndMakeVisible(chain);
    addAndMakeVisible(sourcePage);
    addAndMakeVisible(fxPage);
    for (auto& card : cards)
        addAndMakeVisible(*card);
    addAndMakeVisible(sourceSectionLabel);
    addAndMakeVisible(fxSectionLabel);
    addChildComponent(editorButton);
    addChildComponent(lockButton);
    addChildComponent(sourceEmptyLabel);
    addChildComponent(fxEmptyLabel);
}

PerformView::~PerformView()
{
    // Stopped first, so no timer callback can reach the aux source or the cards while members are
    // being destroyed.
    stopTimer();
}

void PerformView::wireControls_()
{
    for (int i = 0; i < vren::core::Rack::trackCount; ++i)
    {
        auto& card = cards[static_cast<std::size_t>(i)];
        // Each card's click lambda captures its own index by value.
        card = std::make_unique<TrackCard>();
        card->index = i;
        card->onClick = [this, i]
        {
            if (onSelectTrack)
                onSelectTrack(i);
        };
    }
    muteButton.onClick = [this] { call(onToggleMute); };
    soloButton.onClick = [this] { call(onToggleSolo); };
    lockButton.onClick = [this] { call(onToggleMidiLock); };
    editorButton.onClick = [this] { call(onOpenEditor); };
    sourcePage.onChange = [this](const std::string& id, float value)
    {
        if (onVoiceParameter)
            onVoiceParameter(id, value);
    };
    fxPage.onChange = [this](const std::string& id, float value)
    {
        if (onFxParameter)
            onFxParameter(id, value);
    };
    morph.onCapture = [this](vren::core::SnapshotSlot slot)
    {
        if (onCaptureSnapshot)
            onCaptureSnapshot(slot);
    };
    morph.onRecall = [this](vren::core::SnapshotSlot slot)
    {
        if (onRecallSnapshot)
            onRecallSnapshot(slot);
    };
    morph.onMorph = [this](float position)
    {
        if (onMorphChanged)
            onMorphChanged(position);
    };
}

// Going somewhere in the chain means looking at its macros again, so navigation leaves the aux content;
// editing the selected block does not.
void PerformView::wireChain_()
{
    chain.onSelectSource = [this]
    {
        leaveAuxContext();
        call(onSelectSource);
    };
    chain.onAddSource = [this]
    {
        leaveAuxContext();
        call(onAddSource);
    };
    chain.onSelectFx = [this](int fxIndex)
    {
        leaveAuxContext();
        if (onSelectFx)
            onSelectFx(fxIndex);
    };
    chain.onAddFx = [this]
    {
        leaveAuxContext();
        call(onAddFx);
    };
    // Editing the selected block keeps the aux content showing, unlike the navigation callbacks
    // above.
    chain.onToggleBypass = [this] { call(onToggleBypass); };
    chain.onMoveEarlier = [this] { call(onMoveFxEarlier); };
    chain.onMoveLater = [this] { call(onMoveFxLater); };
    chain.onRemoveFx = [this] { call(onRemoveFx); };
    chain.onRemoveSource = [this] { call(onRemoveSource); };
    chain.onBlockMenu = [this](int block)
    {
        if (onChainMenu)
            onChainMenu(block);
    };
}

void PerformView::setState(const vren::core::Rack& rack, const State& state)
{
    // The status bar repaints only when the set name really changes.
    if (state.setName != status.title)
    {
        status.title = state.setName;
        status.repaint();
    }
    // The cards are updated before the aux source hears of a new selection.
    updateCards_(rack, state.selectedTrack, state.lockedTrack);
    // lastAuxTrack starts at -1 after each attach, so the first push after attaching always tells
    // the source its track; later pushes tell it only when the selection moves.
    if (auxSource != nullptr && state.selectedTrack != lastAuxTrack)
    {
        lastAuxTrack = state.selectedTrack;
        auxSource->selectedTrackChanged(state.selectedTrack);
    }

    const auto& track = trackAt(rack, state.selectedTrack);
    updateHeader_(track, state.selectedTrack, state.lockedTrack, state.title, state.hasPlugin);
    chain.set(track, state.chainNotes);
    // updateSections_ sets the two page visibility flags that applyAuxVisibility reads next, and
    // updateHeader_ has already set the lock and editor visibility that resized needs to place the
    // header.
    updateSections_(track, state);
    applyAuxVisibility();
    resized();
    repaint();
}

void PerformView::updateCards_(const vren::core::Rack& rack, int selectedTrack, int lockedTrack)
{
    // Bit j is set when track j is soloed; this relies on trackCount fitting in the bits of
    // unsigned. Once any bit is set, every track that is not soloed is silenced: with tracks 2 and
    // 5 soloed, an unmuted track 3 is silenced.
    unsigned soloedMask = 0;
    for (int j = 0; j < vren::core::Rack::trackCount; ++j)
        if (rack.tracks[static_cast<std::size_t>(j)].soloed)
            soloedMask |= 1u << static_cast<unsigned>(j);
    // A lock wins over the selection: locked -1 and selected 3 gives 3; locked 7 gives 7 whatever
    // is selected.
    const int keyboardTarget = lockedTrack >= 0 ? lockedTrack : selectedTrack;

    for (int j = 0; j < vren::core::Rack::trackCount; ++j)
    {
        const auto& t = rack.tracks[static_cast<std::size_t>(j)];
        auto& card = *cards[static_cast<std::size_t>(j)];
        card.index = j;
        card.name = t.voice ? fromUtf8(t.voice->name) : juce::String();
        card.subtitle = t.voice ? fromUtf8(t.voice->presetName) : juce::String();
        card.hasSource = t.voice ? 1 : 0;
        card.selected = j == selectedTrack;
        card.muted = t.muted;
        card.soloed = t.soloed;
        card.silenced = t.muted || (soloedMask != 0 && !t.soloed);
        card.midiTarget = j == keyboardTarget && hasInstrument(t);
        card.midiLocked = j == lockedTrack;
        card.repaint();
        // Badges are read only while a source is attached; detachAux_ clears them otherwise.
        if (auxSource != nullptr)
            refreshBadge_(card);
    }
}

// Returns true only when the badge changed, and repaints only then, so the 4 Hz poll costs no
// repaint while badges stay the same.
bool PerformView::refreshBadge_(TrackCard& card)
{
    auto badge = auxSource->badgeFor(card.index);
    if (badge == card.badge)
        return false;
    card.badge = std::move(badge);
    card.repaint();
    return true;
}

void PerformView::updateHeader_(const vren::core::Track& track, int selectedTrack, int lockedTrack,
                                const juce::String& title, bool hasPlugin)
{
    muteButton.setColour(juce::TextButton::textColourOffId, track.muted ? warningRed : secondaryText);
    soloButton.setColour(juce::TextButton::textColourOffId, track.soloed ? accent : secondaryText);

    const bool locked = lockedTrack == selectedTrack;
    // The lock button's visibility feeds layoutHeader_ and headerButtonsWidth_, so it must be set
    // before resized runs.
    lockButton.setVisible(hasInstrument(track));
    lockButton.setButtonText(locked ? "MIDI LOCKED" : "LOCK MIDI");
    lockButton.setColour(juce::TextButton::textColourOffId, locked ? accent : secondaryText);

    titleLabel.setText(title, juce::dontSendNotification);
    // The first character of the title, uppercased ("piano" gives "P"), and only when a plugin is
    // loaded; an empty monogram makes paint skip the tile.
    monogram =
        hasPlugin && title.isNotEmpty() ? juce::String::charToString(title[0]).toUpperCase() : juce::String();
    editorButton.setVisible(hasPlugin);
}

void PerformView::updateSections_(const vren::core::Track& track, const State& state)
{
    // The highlighted section is the one holding the selected slot.
    sourceSectionLabel.setText("VOICE", juce::dontSendNotification);
    sourceSectionLabel.setColour(juce::Label::textColourId, state.fxSelected ? secondaryText : accent);
    fxSectionLabel.setText(
        state.hasFx ? juce::String(juce::CharPointer_UTF8("FX   \xc2\xb7   ")) + state.fxName : "FX",
        juce::dontSendNotification);
    fxSectionLabel.setColour(juce::Label::textColourId, state.fxSelected ? accent : secondaryText);

    // The track itself says whether there is a voice and of which kind.
    const bool liveInput = track.voice && track.voice->targetType == TargetType::AudioInput;
    voicePageVisible = track.voice && !liveInput;
    sourceEmptyLabel.setText(liveInput
                                 ? juce::CharPointer_UTF8("Live input \xe2\x80\x94 no source macros yet")
                                 : juce::CharPointer_UTF8("No source \xe2\x80\x94 tap + source to add one"),
                             juce::dontSendNotification);
    // A hidden page is not updated and keeps its last controls until it shows again.
    if (voicePageVisible)
        showMacros(sourcePage, state.voiceRow, state.voiceValues);

    // Whether the effect page shows comes from the pushed State alone, not from the track.
    fxPageVisible = state.hasFx;
    if (fxPageVisible)
        showMacros(fxPage, state.fxRow, state.fxValues);
}

void PerformView::setStatusSources(std::function<double()> cpu, std::function<bool()> midi,
                                   std::function<double()> tempo)
{
    status.cpuSource = std::move(cpu);
    status.midiSource = std::move(midi);
    status.tempoSource = std::move(tempo);
}

void PerformView::setTrackAux(olvar::rack::ui::TrackAuxSource* source)
{
    // Detaching first stops the timer, removes the old source's content and clears every badge, so
    // passing null just detaches.
    detachAux_();
    auxSource = source;
    if (source != nullptr)
    {
        // The button is made fresh for each source and labelled by it.
        auxButton = std::make_unique<juce::TextButton>(source->buttonLabel());
        auxButton->setColour(juce::TextButton::textColourOffId, secondaryText);
        auxButton->onClick = [this]
        {
            auxContext = !auxContext;
            applyAuxVisibility();
            resized();
        };
        addAndMakeVisible(*auxButton);
        // Added hidden; applyAuxVisibility shows it only while the aux context is on.
        if (auto* content = source->component())
            addChildComponent(content);
        startTimerHz(4);
    }
    applyAuxVisibility();
    resized();
}

void PerformView::detachAux_()
{
    stopTimer();
    if (auxSource != nullptr)
        if (auto* content = auxSource->component())
            removeChildComponent(content);
    auxButton.reset();
    auxSource = nullptr;
    auxContext = false;
    // auxContext and lastAuxTrack are reset so a new source starts on the macro pages and is told
    // its track on the next push.
    lastAuxTrack = -1;
    // Only cards holding a badge are cleared and repainted.
    for (auto& card : cards)
        if (card->badge != olvar::rack::ui::TrackAuxBadge{})
        {
            card->badge = {};
            card->repaint();
        }
}

void PerformView::setGlobalStrip(juce::Component* component)
{
    // A component the host has deleted reads as null through the SafePointer, so nothing is
    // removed then; passing the same component again keeps it.
    if (globalStrip != nullptr && globalStrip != component)
        removeChildComponent(globalStrip);
    globalStrip = component;
    if (component != nullptr)
        addAndMakeVisible(component);
    resized();
}

void PerformView::leaveAuxContext()
{
    // Nothing to do outside the aux context, so navigation costs no relayout then.
    if (!auxContext)
        return;
    auxContext = false;
    applyAuxVisibility();
    resized();
}

void PerformView::applyAuxVisibility()
{
    // Outside the aux context exactly one of each page and its empty label shows; inside it all
    // six section pieces hide and the source's content shows.
    const bool aux = auxContext && auxSource != nullptr;
    sourceSectionLabel.setVisible(!aux);
    fxSectionLabel.setVisible(!aux);
    sourcePage.setVisible(!aux && voicePageVisible);
    sourceEmptyLabel.setVisible(!aux && !voicePageVisible);
    fxPage.setVisible(!aux && fxPageVisible);
    fxEmptyLabel.setVisible(!aux && !fxPageVisible);
    if (auxSource == nullptr)
        return;
    if (auto* content = auxSource->component())
        content->setVisible(aux);
    if (auxButton != nullptr)
        auxButton->setColour(juce::TextButton::textColourOffId, aux ? accent : secondaryText);
}

void PerformView::timerCallback()
{
    if (auxSource == nullptr)
        return;
    // Polls every card each tick; refreshBadge_ repaints only the ones whose badge changed.
    for (auto& card : cards)
        refreshBadge_(*card);
}

void PerformView::paint(juce::Graphics& g)
{
    g.fillAll(background);
    if (!panelBounds.isEmpty())
    {
        const auto panel = panelBounds.toFloat();
        g.setColour(panelFill);
        g.fillRoundedRectangle(panel, 12.0f);
        g.setColour(hairline);
        // Inset by half a pixel so the 1 px outline lies on whole pixels inside the filled panel.
        g.drawRoundedRectangle(panel.reduced(0.5f), 12.0f, 1.0f);
    }
    if (monogram.isNotEmpty() && !monogramBounds.isEmpty())
    {
        g.setColour(monogramFill);
        g.fillRoundedRectangle(monogramBounds.toFloat(), 9.0f);
        g.setColour(lightAccent);
        g.setFont(vren::ui::theme::medium(16.0f));
        g.drawText(monogram, monogramBounds, juce::Justification::centred, false);
    }
}

void PerformView::resized()
{
    auto rest = layoutStrips_(getLocalBounds());
    panelBounds = rest.reduced(12, 6);
    auto inner = panelBounds.reduced(14, 10);
    // The header takes at most 46 px, then a 6 px gap, the 54 px chain and an 8 px gap; the rest
    // goes to the two sections.
    layoutHeader_(inner.removeFromTop(std::min(46, inner.getHeight())));
    inner.removeFromTop(6);
    chain.setBounds(inner.removeFromTop(54));
    inner.removeFromTop(8);
    layoutSections_(inner);
}

juce::Rectangle<int> PerformView::layoutStrips_(juce::Rectangle<int> area)
{
    // The status strip takes the top 42 px, the cards the next 152 and the morph strip 48 below
    // them.
    status.setBounds(area.removeFromTop(42).reduced(16, 4));

    const auto cardStrip = area.removeFromTop(152);
    const auto grid = cardStrip.reduced(12, 4);
    const int cardWidth = grid.getWidth() / cardColumns;
    // Two card rows share the strip less 8 px, so each card is 72 px high; a 1280 px wide view
    // gives a 1256 px grid and cards 157 px wide.
    const int cardHeight = std::max(0, (cardStrip.getHeight() - 8) / 2);
    for (int i = 0; i < vren::core::Rack::trackCount; ++i)
        cards[static_cast<std::size_t>(i)]->setBounds(grid.getX() + (i % cardColumns) * cardWidth,
                                                      grid.getY() + (i / cardColumns) * cardHeight, cardWidth,
                                                      cardHeight);

    auto morphStrip = area.removeFromTop(48).reduced(12, 4);
    const int stripWidth = morphStrip.getWidth();
    // 42 % of the strip, in whole pixels: integer arithmetic, since 0.42 has no exact binary value.
    const int morphWidth = std::min(560, std::min(stripWidth, std::max(320, stripWidth * 42 / 100)));
    morph.setBounds(morphStrip.removeFromRight(morphWidth));
    if (globalStrip != nullptr)
        globalStrip->setBounds(morphStrip.withTrimmedRight(16));
    return area;
}

void PerformView::layoutHeader_(juce::Rectangle<int> header)
{
    const auto monogramColumn = header.removeFromLeft(std::min(46, header.getWidth()));
    // A 42 px tile centred in a 46 px column; a header with no width gets no tile.
    monogramBounds =
        monogramColumn.isEmpty() ? juce::Rectangle<int>() : monogramColumn.withSizeKeepingCentre(42, 42);
    header.removeFromLeft(12);

    // A long title leaves room for the buttons that are showing, not just for "M" and "S", so that the
    // lock and editor buttons never slide over each other.
    const int textWidth = vren::ui::theme::medium(15.0f).getStringWidth(titleLabel.getText());
    const int remaining = header.getWidth();
    const int reserved = std::max(120, headerButtonsWidth_());
    const int titleWidth =
        textWidth < 54 || remaining < 181 ? 60 : std::max(60, std::min(textWidth + 6, remaining - reserved));
    titleLabel.setBounds(header.removeFromLeft(std::min(titleWidth, remaining)));

    // Each button takes a gap and a fixed slot and is centred in it; once the header runs out,
    // removeFromLeft hands back shrinking or empty slots.
    const auto place = [&header](juce::Component& button, int gap, int slot, int width, int height)
    {
        header.removeFromLeft(gap);
        button.setBounds(header.removeFromLeft(slot).withSizeKeepingCentre(width, height));
    };
    place(muteButton, 16, 30, 28, 26);
    place(soloButton, 3, 30, 28, 26);
    if (auxButton != nullptr)
        place(*auxButton, 16, 52, 50, 26);
    if (lockButton.isVisible())
        place(lockButton, 16, 90, 88, 26);
    // Short of room, the editor button stays whole and centres on what is left.
    if (editorButton.isVisible())
        place(editorButton, lockButton.isVisible() ? 3 : 16, 98, 98, 28);
}

// Must match the gaps and slots layoutHeader_ hands to place, or the title would be sized for a
// different set of buttons.
int PerformView::headerButtonsWidth_() const
{
    int width = 16 + 30 + 3 + 30;
    if (auxButton != nullptr)
        width += 16 + 52;
    if (lockButton.isVisible())
        width += 16 + 90;
    if (editorButton.isVisible())
        width += (lockButton.isVisible() ? 3 : 16) + 98;
    return width;
}

void PerformView::layoutSections_(juce::Rectangle<int> rest)
{
    // The aux content covers the whole section area, over the pages; only one of them is visible
    // at a time.
    if (auxSource != nullptr)
        if (auto* content = auxSource->component())
            content->setBounds(rest);

    // The source section takes the upper half (its 18 px label, then the page), the effect section
    // the rest; each page shares its bounds with its empty label.
    auto top = rest.removeFromTop(rest.getHeight() / 2);
    sourceSectionLabel.setBounds(top.removeFromTop(18).reduced(4, 0));
    sourcePage.setBounds(top);
    sourceEmptyLabel.setBounds(top);

    fxSectionLabel.setBounds(rest.removeFromTop(18).reduced(4, 0));
    fxPage.setBounds(rest);
    fxEmptyLabel.setBounds(rest);
}
