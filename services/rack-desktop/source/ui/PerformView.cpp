#include "PerformView.h"

#include "CardPaint.h"
#include "Theme.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

using vren::core::SlotKind;
using vren::core::TargetType;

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
const juce::Colour hairline(0x14ffffff);

// addBlock's flags, named so that its call sites read.
constexpr bool notSelected = false;
constexpr bool notBypassed = false;
constexpr bool notEndpoint = false;
constexpr bool endpoint = true;
constexpr bool inFlow = false;
constexpr bool pinned = true;

constexpr int chevronGap = 19;
constexpr int tightGap = 7;
constexpr int pinnedGap = 7;
constexpr int smallButtonWidth = 30;
constexpr int smallButtonHeight = 22;
constexpr int smallButtonGap = 4;
constexpr float wheelStep = 120.0f;

constexpr std::size_t macroCount = 8;
constexpr int cardColumns = 8;

void call(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

bool hasInstrument(const vren::core::Track& track)
{
    return track.voice && (track.voice->targetType == TargetType::VstInstrument ||
                           track.voice->targetType == TargetType::AuInstrument);
}

// The owner always passes a track of the rack; anything else shows as an empty track rather than throwing
// out of a refresh.
const vren::core::Track& trackAt(const vren::core::Rack& rack, int index)
{
    static const vren::core::Track none;
    return index >= 0 && index < vren::core::Rack::trackCount ? rack.tracks[static_cast<std::size_t>(index)]
                                                              : none;
}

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

void paintKeyboard(juce::Graphics& g, juce::Rectangle<float> keys)
{
    g.drawRoundedRectangle(keys, 1.6f, 1.1f);
    const float quarter = keys.getWidth() / 4.0f;
    for (int k = 1; k <= 3; ++k)
    {
        const float x = keys.getX() + quarter * static_cast<float>(k);
        g.drawLine(x, keys.getY(), x, keys.getBottom(), 0.9f);
    }
    const float blackWidth = quarter / 2.0f;
    for (int k : {1, 3})
    {
        const float x = keys.getX() + quarter * static_cast<float>(k);
        g.fillRect(x - blackWidth / 2.0f, keys.getY(), blackWidth, keys.getHeight() * 0.52f);
    }
}

void paintPadlock(juce::Graphics& g, juce::Rectangle<float> lock)
{
    const float bodyTop = lock.getHeight() * 0.42f;
    const float shackleWidth = lock.getWidth() * 0.62f;
    // The shackle reaches into the body, which covers its lower part.
    const juce::Rectangle<float> shackle(lock.getCentreX() - shackleWidth / 2.0f, lock.getY(), shackleWidth,
                                         1.9f * bodyTop);
    g.drawRoundedRectangle(shackle, shackleWidth / 2.0f, 1.0f);
    g.fillRoundedRectangle(lock.withTrimmedTop(bodyTop), 1.3f);
}

ParameterPage::Descriptors firstMacros(const ParameterPage::Descriptors& row)
{
    return {row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(row.size(), macroCount))};
}

void showMacros(ParameterPage& page, const ParameterPage::Descriptors& row,
                const ParameterPage::Values& values)
{
    if (row.size() <= macroCount)
        page.setParameters({}, row, values);
    else
        page.setParameters({}, firstMacros(row), values);
}

} // namespace

// =========================================================================================================
// TrackCard

void TrackCard::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const auto card = bounds.reduced(3).toFloat();
    const auto content = bounds.reduced(10);
    const juce::Rectangle<int> header(bounds.getX() + 12, content.getY(), std::max(0, bounds.getWidth() - 24),
                                      std::min(15, content.getHeight()));
    paintFrame_(g, card);
    paintHeader_(g, header);
    paintTexts_(g, content, header);
    paintKeyboardState_(g, content);
    paintBadge_(g, content);
    if (silenced)
    {
        g.setColour(background.withAlpha(0.55f));
        g.fillRoundedRectangle(card, 8.0f);
    }
}

void TrackCard::mouseDown(const juce::MouseEvent&)
{
    call(onClick);
}

void TrackCard::paintFrame_(juce::Graphics& g, juce::Rectangle<float> card) const
{
    g.setColour(selected ? selectedFill : hasSource != 0 ? blockFill : background);
    g.fillRoundedRectangle(card, 8.0f);
    if (hasSource != 0)
    {
        // The same tint as the instrument's plugin card, so a track is recognised by its colour.
        g.setColour(vren::ui::cardpaint::placeholderColour(name).withAlpha(0.22f));
        g.fillRoundedRectangle(card, 8.0f);
    }
    g.setColour(selected ? accent : hairline);
    g.drawRoundedRectangle(card.reduced(0.5f), 8.0f, selected ? 1.5f : 1.0f);
}

void TrackCard::paintHeader_(juce::Graphics& g, juce::Rectangle<int> header) const
{
    g.setFont(vren::ui::theme::plain(11.0f));
    g.setColour(selected ? accent : mutedText);
    g.drawText(juce::String(index + 1).paddedLeft('0', 2), header.withWidth(std::min(22, header.getWidth())),
               juce::Justification::centredLeft, false);
    if (hasSource == 0)
        return;

    const auto dotColumn = header.withLeft(header.getRight() - 9);
    g.setColour(accent);
    g.fillEllipse(juce::Rectangle<float>(7.0f, 7.0f).withCentre(dotColumn.toFloat().getCentre()));

    // The letters line up leftwards from the dot, only those that apply.
    g.setFont(vren::ui::theme::medium(10.5f));
    int right = dotColumn.getX();
    const auto letter = [&](const char* text, juce::Colour colour)
    {
        g.setColour(colour);
        g.drawText(text, right - 13, header.getY(), 13, header.getHeight(), juce::Justification::centred,
                   false);
        right -= 13;
    };
    if (soloed)
        letter("S", accent);
    if (muted)
        letter("M", warningRed);
}

void TrackCard::paintTexts_(juce::Graphics& g, juce::Rectangle<int> content,
                            juce::Rectangle<int> header) const
{
    const auto line = [&](int top, int maxHeight)
    {
        return juce::Rectangle<int>(header.getX(), top, header.getWidth(),
                                    std::clamp(content.getBottom() - top, 0, maxHeight));
    };

    const auto nameLine = line(header.getBottom() + 2, 18);
    g.setFont(vren::ui::theme::medium(14.0f));
    g.setColour(hasSource != 0 ? primaryText : mutedText);
    g.drawText(hasSource != 0 ? name : juce::String("empty"), nameLine, juce::Justification::topLeft, true);
    // A host's badge sits where the preset's line would run; a 72 px card has no room for both.
    if (hasSource == 0 || subtitle.isEmpty() || badge.text.isNotEmpty())
        return;

    // The keyboard glyph shares the subtitle's line at the right; the preset name stops short of it.
    auto subtitleLine = line(nameLine.getBottom(), 15);
    if (midiTarget)
        subtitleLine.setRight(std::max(subtitleLine.getX(), content.getRight() - (midiLocked ? 28 : 17) - 4));
    g.setFont(vren::ui::theme::plain(11.5f));
    g.setColour(secondaryText);
    g.drawText(subtitle, subtitleLine, juce::Justification::topLeft, true);
}

void TrackCard::paintKeyboardState_(juce::Graphics& g, juce::Rectangle<int> content) const
{
    if (!midiTarget)
        return;
    const juce::Rectangle<float> keys(static_cast<float>(content.getRight() - 17),
                                      static_cast<float>(content.getBottom() - 11), 17.0f, 11.0f);
    g.setColour(accent);
    paintKeyboard(g, keys);
    if (midiLocked)
        paintPadlock(g, keys.withX(keys.getX() - 3.0f - 8.0f).withWidth(8.0f));
}

void TrackCard::paintBadge_(juce::Graphics& g, juce::Rectangle<int> content) const
{
    if (badge.text.isEmpty())
        return;
    const int width = std::max(0, std::min(getWidth() - 6, 58) - 14);
    g.setFont(vren::ui::theme::medium(9.5f));
    g.setColour(badge.alert ? lightAccent : badge.accent ? accent : mutedText);
    g.drawText(badge.text, content.getX(), content.getBottom() - 11, width, 11,
               juce::Justification::centredLeft, true);
}

// =========================================================================================================
// ChainView

/** One layout's block widths and the room they get. */
struct ChainView::Widths
{
    std::vector<int> flow;   // final widths of the flow blocks
    std::vector<int> pinned; // final widths of the pinned blocks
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
        addChildComponent(button);
    };
    setUp(moveEarlierButton, "Move this effect earlier in the chain", secondaryText);
    setUp(moveLaterButton, "Move this effect later in the chain", secondaryText);
    setUp(removeButton, "Remove the selected block from this track", warningRed);
    moveEarlierButton.onClick = [this] { call(onMoveEarlier); };
    moveLaterButton.onClick = [this] { call(onMoveLater); };
    removeButton.onClick = [this] { call(voiceSelected ? onRemoveSource : onRemoveFx); };
    addAndMakeVisible(flow);
}

ChainView::~ChainView() = default;

void ChainView::set(const vren::core::Track& track)
{
    clearBlocks_();

    const bool sourceSelected = track.selected.kind == SlotKind::Voice;
    if (track.voice)
    {
        auto label = fromUtf8(track.voice->name);
        if (track.voice->targetType == TargetType::AudioInput && !track.voice->presetName.empty())
            label << " " << fromUtf8(track.voice->presetName);
        addBlock(label, sourceSelected, notBypassed, notEndpoint, inFlow, [this] { call(onSelectSource); });
    }
    else
    {
        addBlock("+ source", sourceSelected, notBypassed, notEndpoint, inFlow, [this] { call(onAddSource); });
    }

    const auto count = static_cast<int>(track.fx.size());
    const int index = track.selected.index;
    const bool fxSelected = track.selected.kind == SlotKind::Fx && index >= 0 && index < count;
    for (int j = 0; j < count; ++j)
    {
        const auto& fx = track.fx[static_cast<std::size_t>(j)];
        const bool selected = fxSelected && index == j;
        std::function<void()> click = [this] { call(onToggleBypass); };
        if (!selected)
            click = [this, j]
            {
                if (onSelectFx)
                    onSelectFx(j);
            };
        addBlock(fromUtf8(fx.name), selected, fx.bypassed, notEndpoint, inFlow, std::move(click));
    }
    addBlock("+ FX", notSelected, notBypassed, notEndpoint, pinned, [this] { call(onAddFx); });
    addBlock("out", notSelected, notBypassed, endpoint, pinned, nullptr);

    voiceSelected = track.voice.has_value() && sourceSelected;
    selectedBlock = voiceSelected ? 0 : fxSelected ? 1 + index : -1;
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
    resized();
    repaint();
}

void ChainView::addBlock(const juce::String& label, bool selected, bool bypassed, bool isEndpoint,
                         bool isPinned, std::function<void()> onClick)
{
    auto block = std::make_unique<juce::TextButton>(label);
    block->setColour(juce::TextButton::buttonColourId, selected && !bypassed ? selectedFill : blockFill);
    block->setColour(juce::TextButton::textColourOffId, bypassed     ? mutedText
                                                        : selected   ? accent
                                                        : isEndpoint ? mutedText
                                                                     : primaryText);
    block->setEnabled(onClick != nullptr);
    if (onClick)
        block->onClick = [this, click = std::move(onClick)]
        {
            ++reporting;
            click();
            --reporting;
        };

    naturalWidths.push_back(std::max(vren::ui::theme::plain(12.5f).getStringWidth(label), 30) + 24);
    if (isPinned)
    {
        addAndMakeVisible(*block);
    }
    else
    {
        flow.addAndMakeVisible(*block);
        firstPinnedBlock = static_cast<int>(blocks.size()) + 1;
    }
    blocks.push_back(std::move(block));
}

// A block's click usually ends in a refresh that rebuilds the chain while that block is still inside its
// own mouse handler; such blocks are kept alive until the message loop turns again.
void ChainView::clearBlocks_()
{
    for (auto& block : blocks)
        if (auto* parent = block->getParentComponent())
            parent->removeChildComponent(block.get());
    if (reporting == 0)
        retired.clear();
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
    const double pinnedScale = pinnedTotal > width ? static_cast<double>(width) / pinnedTotal : 1.0;
    const int flowTotal = std::accumulate(flowNatural.begin(), flowNatural.end(), 0);
    const int total = pinnedTotal + (flowCount > 0 ? chevronGap + flowTotal + chevronGap * flowGaps : 0);

    Widths widths;
    double flowScale = 1.0;
    const bool fits = total <= width;
    if (fits)
    {
        widths.viewport = width;
    }
    else
    {
        const int pinnedWidth = std::min(width, juce::roundToInt(pinnedTotal * pinnedScale));
        const int rest = width - pinnedWidth;
        widths.viewport = rest > chevronGap ? rest - chevronGap : rest;
        widths.pinnedStart = width - pinnedWidth;
        // Natural widths are never below 54, so the flow fits at full gaps exactly when it fits unscaled.
        if (widths.viewport < chevronGap * flowGaps + flowTotal && flowTotal > 0)
        {
            widths.flowGap = tightGap;
            flowScale =
                std::clamp(static_cast<double>(widths.viewport - tightGap * flowGaps) / flowTotal, 0.0, 1.0);
        }
    }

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
    const int row = height >= 54 ? height - 24 : std::min(height, 30);
    const int blockHeight = std::min(row, 32);
    const auto widths = measure_();

    maxScroll = std::max(0, widths.content - widths.viewport);
    scrollOffset = std::clamp(scrollOffset, 0, maxScroll);
    // A chain without a width yet has nothing to reveal: the reveal waits for its first real layout.
    if (getWidth() > 0)
    {
        if (revealPending && maxScroll > 0)
            revealSelected_(widths);
        revealPending = false;
    }

    placeBlocks_(widths, (row - blockHeight) / 2, blockHeight);
    placeSmallButtons_(row);
}

void ChainView::revealSelected_(const Widths& widths)
{
    if (selectedBlock < 0 || selectedBlock >= firstPinnedBlock)
        return;
    int left = 0;
    for (int i = 0; i < selectedBlock; ++i)
        left += widths.flow[static_cast<std::size_t>(i)] + widths.flowGap;
    const int right = left + widths.flow[static_cast<std::size_t>(selectedBlock)];
    if (right > scrollOffset + widths.viewport)
        scrollOffset = right - widths.viewport;
    if (left < scrollOffset)
        scrollOffset = left;
    scrollOffset = std::clamp(scrollOffset, 0, maxScroll);
}

void ChainView::placeBlocks_(const Widths& widths, int blockTop, int blockHeight)
{
    flow.setBounds(0, blockTop, widths.viewport, blockHeight);
    int x = -scrollOffset;
    for (std::size_t i = 0; i < widths.flow.size(); ++i)
    {
        blocks[i]->setBounds(x, 0, widths.flow[i], blockHeight);
        x += widths.flow[i] + widths.flowGap;
    }
    flowRightEdge = std::min(widths.viewport, widths.content - scrollOffset);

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
    return selectedBlock < firstPinnedBlock ? block.getBounds() + flow.getPosition() : block.getBounds();
}

void ChainView::placeSmallButtons_(int top)
{
    const auto block = selectedBlockBounds_();
    const bool shown = !block.isEmpty();
    const bool moves = shown && !voiceSelected;
    moveEarlierButton.setVisible(moves);
    moveLaterButton.setVisible(moves);
    removeButton.setVisible(shown);
    if (!shown)
        return;

    const int groupWidth = moves ? 3 * smallButtonWidth + 2 * smallButtonGap : smallButtonWidth;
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
    for (int i = firstPinnedBlock; i < getNumBlocks(); ++i)
    {
        const auto block = blocks[static_cast<std::size_t>(i)]->getBounds();
        if (i == 0)
            continue; // nothing before it to point from
        const int previousRight =
            i == firstPinnedBlock ? flowRightEdge : blocks[static_cast<std::size_t>(i) - 1]->getRight();
        if (block.getX() > previousRight)
            paintChevron(g, static_cast<float>(previousRight + block.getX()) / 2.0f,
                         block.toFloat().getCentreY());
    }
}

void ChainView::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (maxScroll <= 0)
    {
        juce::Component::mouseWheelMove(event, wheel); // let an enclosing view scroll instead
        return;
    }
    const float delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    const int next = std::clamp(scrollOffset - juce::roundToInt(delta * wheelStep), 0, maxScroll);
    if (next == scrollOffset)
        return;
    scrollOffset = next;
    resized();
    repaint();
}

// =========================================================================================================
// PerformView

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
    stopTimer();
}

void PerformView::wireControls_()
{
    for (int i = 0; i < vren::core::Rack::trackCount; ++i)
    {
        auto& card = cards[static_cast<std::size_t>(i)];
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
    chain.onToggleBypass = [this] { call(onToggleBypass); };
    chain.onMoveEarlier = [this] { call(onMoveFxEarlier); };
    chain.onMoveLater = [this] { call(onMoveFxLater); };
    chain.onRemoveFx = [this] { call(onRemoveFx); };
    chain.onRemoveSource = [this] { call(onRemoveSource); };
}

void PerformView::setState(const vren::core::Rack& rack, int selectedTrack, int lockedTrack,
                           const juce::String& setName, const juce::String& title, bool fxSelected,
                           bool hasPlugin, bool hasVoice, const ParameterPage::Descriptors& voiceRow,
                           const ParameterPage::Values& voiceValues, const ParameterPage::Descriptors& fxRow,
                           const ParameterPage::Values& fxValues, const juce::String& fxName, bool hasFx)
{
    if (setName != status.title)
    {
        status.title = setName;
        status.repaint();
    }
    updateCards_(rack, selectedTrack, lockedTrack);
    if (auxSource != nullptr && selectedTrack != lastAuxTrack)
    {
        lastAuxTrack = selectedTrack;
        auxSource->selectedTrackChanged(selectedTrack);
    }

    const auto& track = trackAt(rack, selectedTrack);
    updateHeader_(track, selectedTrack, lockedTrack, title, hasPlugin);
    chain.set(track);
    updateSections_(track, fxSelected, hasVoice, voiceRow, voiceValues, fxRow, fxValues, fxName, hasFx);
    applyAuxVisibility();
    resized();
    repaint();
}

void PerformView::updateCards_(const vren::core::Rack& rack, int selectedTrack, int lockedTrack)
{
    unsigned soloedMask = 0;
    for (int j = 0; j < vren::core::Rack::trackCount; ++j)
        if (rack.tracks[static_cast<std::size_t>(j)].soloed)
            soloedMask |= 1u << static_cast<unsigned>(j);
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
        if (auxSource != nullptr)
            refreshBadge_(card);
    }
}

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
    lockButton.setVisible(hasInstrument(track));
    lockButton.setButtonText(locked ? "MIDI LOCKED" : "LOCK MIDI");
    lockButton.setColour(juce::TextButton::textColourOffId, locked ? accent : secondaryText);

    titleLabel.setText(title, juce::dontSendNotification);
    monogram =
        hasPlugin && title.isNotEmpty() ? juce::String::charToString(title[0]).toUpperCase() : juce::String();
    editorButton.setVisible(hasPlugin);
}

void PerformView::updateSections_(const vren::core::Track& track, bool fxSelected, bool /*hasVoice*/,
                                  const ParameterPage::Descriptors& voiceRow,
                                  const ParameterPage::Values& voiceValues,
                                  const ParameterPage::Descriptors& fxRow,
                                  const ParameterPage::Values& fxValues, const juce::String& fxName,
                                  bool hasFx)
{
    // The highlighted section is the one holding the selected slot.
    sourceSectionLabel.setText("VOICE", juce::dontSendNotification);
    sourceSectionLabel.setColour(juce::Label::textColourId, fxSelected ? secondaryText : accent);
    fxSectionLabel.setText(hasFx ? juce::String(juce::CharPointer_UTF8("FX   \xc2\xb7   ")) + fxName : "FX",
                           juce::dontSendNotification);
    fxSectionLabel.setColour(juce::Label::textColourId, fxSelected ? accent : secondaryText);

    // The track itself says whether there is a voice and of which kind; the owner's hasVoice tells the same.
    const bool liveInput = track.voice && track.voice->targetType == TargetType::AudioInput;
    voicePageVisible = track.voice && !liveInput;
    sourceEmptyLabel.setText(liveInput
                                 ? juce::CharPointer_UTF8("Live input \xe2\x80\x94 no source macros yet")
                                 : juce::CharPointer_UTF8("No source \xe2\x80\x94 tap + source to add one"),
                             juce::dontSendNotification);
    if (voicePageVisible)
        showMacros(sourcePage, voiceRow, voiceValues);

    fxPageVisible = hasFx;
    if (fxPageVisible)
        showMacros(fxPage, fxRow, fxValues);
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
    detachAux_();
    auxSource = source;
    if (source != nullptr)
    {
        auxButton = std::make_unique<juce::TextButton>(source->buttonLabel());
        auxButton->setColour(juce::TextButton::textColourOffId, secondaryText);
        auxButton->onClick = [this]
        {
            auxContext = !auxContext;
            applyAuxVisibility();
            resized();
        };
        addAndMakeVisible(*auxButton);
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
    lastAuxTrack = -1;
    for (auto& card : cards)
        if (card->badge != olvar::rack::ui::TrackAuxBadge{})
        {
            card->badge = {};
            card->repaint();
        }
}

void PerformView::setGlobalStrip(juce::Component* component)
{
    if (globalStrip != nullptr && globalStrip != component)
        removeChildComponent(globalStrip);
    globalStrip = component;
    if (component != nullptr)
        addAndMakeVisible(component);
    resized();
}

void PerformView::leaveAuxContext()
{
    if (!auxContext)
        return;
    auxContext = false;
    applyAuxVisibility();
    resized();
}

void PerformView::applyAuxVisibility()
{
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
    layoutHeader_(inner.removeFromTop(std::min(46, inner.getHeight())));
    inner.removeFromTop(6);
    chain.setBounds(inner.removeFromTop(54));
    inner.removeFromTop(8);
    layoutSections_(inner);
}

juce::Rectangle<int> PerformView::layoutStrips_(juce::Rectangle<int> area)
{
    status.setBounds(area.removeFromTop(42).reduced(16, 4));

    const auto cardStrip = area.removeFromTop(152);
    const auto grid = cardStrip.reduced(12, 4);
    const int cardWidth = grid.getWidth() / cardColumns;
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
    if (auxSource != nullptr)
        if (auto* content = auxSource->component())
            content->setBounds(rest);

    auto top = rest.removeFromTop(rest.getHeight() / 2);
    sourceSectionLabel.setBounds(top.removeFromTop(18).reduced(4, 0));
    sourcePage.setBounds(top);
    sourceEmptyLabel.setBounds(top);

    fxSectionLabel.setBounds(rest.removeFromTop(18).reduced(4, 0));
    fxPage.setBounds(rest);
    fxEmptyLabel.setBounds(rest);
}
