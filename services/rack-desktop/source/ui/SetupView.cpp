/*
 * Builds the Setup screen as a stack of cards: library refresh with progress, audio devices and
 * engine settings, MIDI inputs with one role picker per device, and set preferences with plugin
 * isolation. The owner pushes state in through the set methods, which refill pickers and toggles
 * without notification, so only the user's own changes reach the callbacks wired once in
 * wireControls_. resized stacks the cards and places the controls, sizing the MIDI card by its
 * input count, and paint draws each card's text into the same rectangles.
 */
#include "SetupView.h"

#include "Theme.h"

#include <algorithm>

namespace
{

const juce::Colour background(0xff17181c);
const juce::Colour cardFill(0xff1f2126);
const juce::Colour hairline(0x14ffffff);
const juce::Colour primaryText(0xffeef0f4);
const juce::Colour secondaryText(0xff9298a2);
const juce::Colour mutedText(0xff6b7280);
const juce::Colour accent(0xfff08a6e);

juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// The border is inset half a pixel so that the 1-pixel stroke falls on whole pixels inside the
// fill.
void paintCard(juce::Graphics& g, juce::Rectangle<int> card)
{
    const auto r = card.toFloat();
    g.setColour(cardFill);
    g.fillRoundedRectangle(r, 12.0f);
    g.setColour(hairline);
    g.drawRoundedRectangle(r.reduced(0.5f), 12.0f, 1.0f);
}

// Text that does not fit is shortened with an ellipsis rather than wrapped.
void drawLine(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, const juce::Font& font,
              juce::Colour colour, juce::Justification justification = juce::Justification::topLeft)
{
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, area, justification, true);
}

// Refilled without notification: only the user's own choice may reach the owner.
void refill(juce::ComboBox& picker, const juce::StringArray& items, const juce::String& current,
            const juce::String& prompt, const juce::String& noItems)
{
    // Item ids start at 1 because id 0 means nothing is selected: current as the second item
    // selects id 2, no match leaves 0 and the prompt shows, and if two items match, the later one
    // is selected.
    picker.clear(juce::dontSendNotification);
    picker.addItemList(items, 1);
    int selected = 0;
    for (int i = 0; i < items.size(); ++i)
        if (items[i] == current)
            selected = i + 1;
    picker.setSelectedId(selected, juce::dontSendNotification);
    // An empty list shows the noItems text and is disabled, so it cannot be opened.
    picker.setTextWhenNothingSelected(items.isEmpty() ? noItems : prompt);
    picker.setEnabled(!items.isEmpty());
}

// The audio card's pickers are this wide at most; the settings column starts this far right of them.
constexpr int pickerWidth = 340;
constexpr int columnGap = 24;
// Narrower than this, the settings column is left out rather than squeezed.
constexpr int narrowestColumn = 150;
// Used only for the audio error line in the audio card.
const juce::Colour warningRed(0xffd06a5a);

// The picker's own text is read before the callback, which refills the picker.
void reportChoice(const juce::ComboBox& picker, const std::function<void(const juce::String&)>& callback)
{
    // Id 0 means nothing is selected, so a cleared picker reports nothing; the value passed on is
    // the item's text, not its index.
    if (picker.getSelectedId() > 0 && callback)
        callback(picker.getText());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// MidiInputsCard

MidiInputsCard::MidiInputsCard()
{
    refreshButton.setColour(juce::TextButton::textColourOffId, secondaryText);
    // The button only asks the owner; the card's rows change only when setInputs is called.
    refreshButton.onClick = [this]
    {
        if (onRefresh)
            onRefresh();
    };
    addAndMakeVisible(refreshButton);
}

// For three inputs the height is 3 × rowHeight + 87, where 87 is the 36 above the first row, the
// 10-pixel gap, the 28-pixel refresh button and 13 below it. Zero inputs still count one row for
// the empty message.
int MidiInputsCard::heightFor(std::size_t inputCount)
{
    return static_cast<int>(std::max<std::size_t>(1, inputCount)) * rowHeight + 87;
}

juce::Rectangle<int> MidiInputsCard::rowBounds(int index) const
{
    // Rows start 36 from the top, under the title, and are inset 16 on each side.
    return {16, 36 + index * rowHeight, std::max(0, getWidth() - 32), rowHeight};
}

bool MidiInputsCard::sameDevices_(const std::vector<Input>& other) const
{
    // Equal only when both lists have the same length and each position has the same identifier
    // and name; roles are not compared, so a role change alone keeps the existing pickers.
    return std::equal(inputs.begin(), inputs.end(), other.begin(), other.end(),
                      [](const Input& a, const Input& b)
                      { return a.identifier == b.identifier && a.name == b.name; });
}

void MidiInputsCard::setInputs(std::vector<Input> newInputs)
{
    // Compared before the move, while inputs still holds the old list.
    const bool samePickers = sameDevices_(newInputs);
    inputs = std::move(newInputs);
    if (!samePickers)
        createPickers_();
    // Role r is shown as item id r + 1 (keyboard 0 as 1, sequencer 1 as 2), set without
    // notification so it is not echoed back to the owner.
    for (int i = 0; i < rolePickers.size(); ++i)
        rolePickers[i]->setSelectedId(inputs[static_cast<std::size_t>(i)].role + 1,
                                      juce::dontSendNotification);
    // Lays the pickers and the refresh button out again for the new row count.
    resized();
    repaint();
}

void MidiInputsCard::createPickers_()
{
    // The old pickers are freed later: this may run inside one of their own change callbacks (the owner
    // answers a role change with the device list, which may have changed meanwhile).
    for (auto* old : rolePickers)
        removeChildComponent(old);
    // Detached pickers are kept in retiredPickers until the queued call below clears them.
    while (!rolePickers.isEmpty())
        retiredPickers.add(rolePickers.removeAndReturn(rolePickers.size() - 1));
    // Runs on a later pass of the message loop, after the current callback has returned; the
    // SafePointer skips the clear if the card has been deleted by then.
    juce::MessageManager::callAsync(
        [card = juce::Component::SafePointer<MidiInputsCard>(this)]
        {
            if (card != nullptr)
                card->retiredPickers.clear();
        });
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        auto* picker = rolePickers.add(new juce::ComboBox());
        picker->addItem("Keyboard", 1);
        picker->addItem("Sequencer / 16-track", 2);
        // Reports the new role as id − 1, the inverse of setInputs' role + 1; id 0 reports
        // nothing.
        picker->onChange = [this, picker, i]
        {
            // Copied: the owner's answer may replace the inputs while the callback runs.
            const auto identifier = inputs[i].identifier;
            const int id = picker->getSelectedId();
            if (id > 0 && onRoleChange)
                onRoleChange(identifier, id - 1);
        };
        addAndMakeVisible(picker);
    }
}

void MidiInputsCard::resized()
{
    for (int i = 0; i < rolePickers.size(); ++i)
    {
        const auto row = rowBounds(i);
        // Right-aligned, 190 by 24, with its top at row y − 2, which centres it 10 pixels into the
        // row, level with the middle of the 20-pixel name line.
        rolePickers[i]->setBounds(row.getRight() - 190, row.getY() + 10 - 12, 190, 24);
    }
    const int rows = std::max(1, static_cast<int>(inputs.size()));
    // Placed 10 below the last row, or below the single row of the empty message, and at most 168
    // wide.
    refreshButton.setBounds(16, 36 + rows * rowHeight + 10, std::min(getWidth() - 32, 168), 28);
}

void MidiInputsCard::paint(juce::Graphics& g)
{
    paintCard(g, getLocalBounds());
    const int innerWidth = std::max(0, getWidth() - 32);
    drawLine(g, "MIDI INPUTS", {16, 13, innerWidth, 15}, vren::ui::theme::plain(11.5f), secondaryText);
    // With no inputs only the message is drawn; the refresh button still fits under it because
    // heightFor and resized both count one row.
    if (inputs.empty())
    {
        drawLine(g, utf8("No MIDI inputs \xe2\x80\x94 connect a keyboard or sequencer, then Refresh."),
                 {16, 36, innerWidth, rowHeight}, vren::ui::theme::plain(12.5f), mutedText);
        return;
    }
    for (int i = 0; i < static_cast<int>(inputs.size()); ++i)
        paintRow_(g, i);
}

void MidiInputsCard::paintRow_(juce::Graphics& g, int index)
{
    const auto row = rowBounds(index);
    const auto& input = inputs[static_cast<std::size_t>(index)];
    // The texts stop short of the role picker; a cramped row still shows the start of the name.
    const int textWidth = row.getWidth() < 261 ? 60 : row.getWidth() - 200;
    drawLine(g, input.name, {row.getX(), row.getY(), textWidth, 20}, vren::ui::theme::medium(13.5f),
             primaryText, juce::Justification::centredLeft);
    // Role 1 is the sequencer role; any other value gets the keyboard note.
    const auto note = input.role == 1 ? "MIDI ch 1-16 drive rack tracks 1-16."
                                      : "Plays the selected track, or the MIDI-locked track.";
    drawLine(g, note, {row.getX(), row.getY() + 20, textWidth, 15}, vren::ui::theme::plain(11.0f), mutedText,
             juce::Justification::centredLeft);
}

// ---------------------------------------------------------------------------------------------------------
// SetupView

SetupView::SetupView() : pairsNote(utf8("\xe2\x80\x94"))
{
    // Without an application instance the version stays empty, and paintHeader_ then shows the
    // caption without a version.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        version = app->getApplicationVersion();

    // The look and feel leaves the bar in JUCE's blue. The fill is the palette's 20 % accent made opaque on
    // the track: JUCE picks the bar's text colour from the two colours' brightness, ignoring alpha, and two
    // dark opaque colours give it a light, readable text.
    const juce::Colour track(0xff23252b);
    progressBar.setColour(juce::ProgressBar::backgroundColourId, track);
    progressBar.setColour(juce::ProgressBar::foregroundColourId, track.overlaidWith(accent.withAlpha(0.2f)));
    inputPicker.setTextWhenNothingSelected("Tap to choose an input");
    outputPicker.setTextWhenNothingSelected("Tap to choose an output");
    typePicker.setTextWhenNothingSelected(utf8("\xe2\x80\x94"));
    ratePicker.setTextWhenNothingSelected(utf8("\xe2\x80\x94"));
    bufferPicker.setTextWhenNothingSelected(utf8("\xe2\x80\x94"));
    typePicker.setTooltip(
        "The audio system: ALSA plays straight to the interface, JACK through a JACK server");
    ratePicker.setTooltip("The sample rate the interface runs at");
    bufferPicker.setTooltip("Samples per block: smaller answers faster, larger is safer from dropouts");

    // Wired before the initial refill below; refills send no notification, so no callback fires
    // during construction.
    wireControls_();
    for (auto* child : std::initializer_list<juce::Component*>{
             &inputPicker, &outputPicker, &typePicker, &ratePicker, &bufferPicker, &fullRefreshButton,
             &assetsOnlyButton, &midiCard, &reopenToggle, &askToggle, &isolationPicker})
        addAndMakeVisible(child);
    // Empty settings leave the type, rate and buffer pickers empty and disabled until the owner
    // reports the engine; the input and output pickers keep their prompts until setAudioState.
    setAudioSettings({});
    // Added hidden; applyRunState shows them only while a refresh runs.
    addChildComponent(cancelButton);
    addChildComponent(progressBar);
}

void SetupView::wireControls_()
{
    inputPicker.onChange = [this] { reportChoice(inputPicker, onInputDevice); };
    outputPicker.onChange = [this] { reportChoice(outputPicker, onOutputDevice); };
    typePicker.onChange = [this] { reportChoice(typePicker, onDeviceType); };
    // Read before the callback, which refills the pickers.
    ratePicker.onChange = [this]
    {
        // Item ids are indices + 1 into audio.rates, so the owner gets the exact rate rather than
        // its text. Ids out of range, including 0 for nothing selected, report nothing.
        const int index = ratePicker.getSelectedId() - 1;
        if (juce::isPositiveAndBelow(index, audio.rates.size()) && onSampleRate)
            onSampleRate(audio.rates[index]);
    };
    bufferPicker.onChange = [this]
    {
        const int index = bufferPicker.getSelectedId() - 1;
        if (juce::isPositiveAndBelow(index, audio.sizes.size()) && onBufferSize)
            onBufferSize(audio.sizes[index]);
    };
    // Both refresh buttons share one handler and differ only in the assetsOnly flag.
    const auto refresh = [this](bool assetsOnly)
    {
        if (onRefresh)
            onRefresh(assetsOnly);
    };
    fullRefreshButton.onClick = [refresh] { refresh(false); };
    assetsOnlyButton.onClick = [refresh] { refresh(true); };
    cancelButton.onClick = [this]
    {
        if (onCancelRefresh)
            onCancelRefresh();
    };
    midiCard.onRoleChange = [this](const juce::String& identifier, int role)
    {
        if (onMidiRole)
            onMidiRole(identifier, role);
    };
    midiCard.onRefresh = [this]
    {
        if (onRefreshMidi)
            onRefreshMidi();
    };
    // Either toggle reports both states together, so each click gives the owner the full pair.
    const auto setPreference = [this]
    {
        if (onSetPreferences)
            onSetPreferences(reopenToggle.getToggleState(), askToggle.getToggleState());
    };
    reopenToggle.onClick = setPreference;
    askToggle.onClick = setPreference;
    // Item id − 1 is the isolation level 0 to 2 that onIsolation reports and setIsolation accepts.
    isolationPicker.addItem("Slots that ask for it", 1);
    isolationPicker.addItem("Those and every plugin that crashed", 2);
    isolationPicker.addItem("Every plugin", 3);
    // Preselected without notification so that construction does not report a level.
    isolationPicker.setSelectedId(1, juce::dontSendNotification);
    isolationPicker.setTooltip("A plugin in a process of its own that crashes or hangs takes down its slot, "
                               "not the show");
    isolationPicker.onChange = [this]
    {
        if (onIsolation && isolationPicker.getSelectedId() > 0)
            onIsolation(isolationPicker.getSelectedId() - 1);
    };
}

void SetupView::setIsolation(int isolation)
{
    // Out-of-range levels are clamped: 5 shows as item 3 and -1 as item 1.
    isolationPicker.setSelectedId(std::clamp(isolation, 0, 2) + 1, juce::dontSendNotification);
}

void SetupView::setSetPreferences(bool openLastSetAtStart, bool askAboutUnsavedChanges)
{
    // Without notification, the owner's own values do not come back through onSetPreferences.
    reopenToggle.setToggleState(openLastSetAtStart, juce::dontSendNotification);
    askToggle.setToggleState(askAboutUnsavedChanges, juce::dontSendNotification);
}

void SetupView::setAudioState(const juce::StringArray& inputs, const juce::String& currentInput,
                              const juce::String& pairs, const juce::StringArray& outputs,
                              const juce::String& currentOutput)
{
    refill(inputPicker, inputs, currentInput, "Tap to choose an input", "No audio inputs found");
    refill(outputPicker, outputs, currentOutput, "Tap to choose an output", "No audio outputs found");
    // No inputs takes precedence over any pairs text passed in; otherwise the pairs are listed, or
    // the note says there are none.
    if (inputs.isEmpty())
        pairsNote = "Plug in an audio interface, then reopen Setup.";
    else if (pairs.isNotEmpty())
        pairsNote = "Pairs: " + pairs;
    else
        pairsNote = utf8("This device has no stereo pairs \xe2\x80\x94 mono input only.");
    repaint();
}

juce::String SetupView::rateText(double rate)
{
    // Three decimals, then trailing zeros and a bare point are dropped: 44100 gives 44.100 and
    // then 44.1. The point check stops the loop once the point is gone, so 100000 gives 100 and
    // not 1.
    auto kHz = juce::String(rate / 1000.0, 3);
    while (kHz.containsChar('.') && (kHz.endsWithChar('0') || kHz.endsWithChar('.')))
        kHz = kHz.dropLastCharacters(1);
    return kHz + " kHz";
}

juce::String SetupView::sizeText(int size)
{
    return juce::String(size) + " samples";
}

juce::String SetupView::latencyText() const
{
    // A non-positive output latency shows a dash. The input latency is appended only when it is
    // positive as well, each value with one decimal.
    if (audio.outputLatencyMs <= 0.0)
        return "Latency " + utf8("\xe2\x80\x94");
    auto text = "Latency " + juce::String(audio.outputLatencyMs, 1) + " ms";
    if (audio.inputLatencyMs > 0.0)
        text << " out" << utf8(" \xc2\xb7 ") << juce::String(audio.inputLatencyMs, 1) << " ms in";
    return text;
}

void SetupView::setAudioSettings(const AudioSettings& settings)
{
    // Stored first: the rate and buffer callbacks index into these lists, which must match the
    // items refilled below.
    audio = settings;
    refill(typePicker, settings.types, settings.type, utf8("\xe2\x80\x94"), "No audio system");
    juce::StringArray rates, sizes;
    for (const auto r : settings.rates)
        rates.add(rateText(r));
    for (const auto s : settings.sizes)
        sizes.add(sizeText(s));
    // The current rate is matched by its formatted text, so a rate not in the list, or 0, selects
    // nothing and the empty prompt shows.
    refill(ratePicker, rates, settings.rate > 0.0 ? rateText(settings.rate) : juce::String(), {},
           utf8("\xe2\x80\x94"));
    refill(bufferPicker, sizes, settings.size > 0 ? sizeText(settings.size) : juce::String(), {},
           utf8("\xe2\x80\x94"));
    // One choice is shown, not offered (a JACK server sets its own rate and buffer).
    typePicker.setEnabled(settings.types.size() > 1);
    ratePicker.setEnabled(rates.size() > 1);
    bufferPicker.setEnabled(sizes.size() > 1);
    repaint();
}

void SetupView::setMidiInputs(std::vector<MidiInputsCard::Input> inputs)
{
    // The card's height depends on its input count, so the whole view is laid out again.
    midiCard.setInputs(std::move(inputs));
    resized();
}

void SetupView::applyRunState()
{
    // While a refresh runs, the progress bar and cancel button show and both refresh buttons are
    // disabled; the first button's caption follows firstRun.
    progressBar.setVisible(running);
    cancelButton.setVisible(running);
    fullRefreshButton.setEnabled(!running);
    assetsOnlyButton.setEnabled(!running);
    fullRefreshButton.setButtonText(firstRun ? "Run First Refresh" : "Full Refresh");
    resized();
    repaint();
}

void SetupView::setRefreshDone(const juce::String& message, bool ok)
{
    // Ends the run: the status reads Ready or Failed from ok, and the detail takes the bar's
    // place. A message of done, then a Windows line break, then scanned 12, becomes done, two
    // spaces, scanned 12.
    running = false;
    progress = 0.0;
    // The tool's output may end its lines the Windows way; either way the detail stays on one line.
    refreshDetail = message.replace("\r\n", "\n").replace("\n", "  ").trim();
    libraryStatus = ok ? "Ready" : "Failed";
    applyRunState();
}

namespace
{
constexpr int isolationLabelWidth = 230;
} // namespace

void SetupView::resized()
{
    const auto b = getLocalBounds();
    // Inset 26 at each side and 22 at top and bottom, never negative.
    juce::Rectangle<int> area(b.getX() + 26, b.getY() + 22, std::max(0, b.getWidth() - 52),
                              std::max(0, b.getHeight() - 44));
    // Cards are stacked at fixed heights with 12-pixel gaps: header 32, library 150, audio 138,
    // then the MIDI card's own height, then sets 108. A short window leaves the lower cards
    // shorter or empty.
    header = area.removeFromTop(32);
    area.removeFromTop(10);
    libraryCard = area.removeFromTop(150);
    area.removeFromTop(12);
    audioCard = area.removeFromTop(138);
    area.removeFromTop(12);
    // Height follows the inputs, so setMidiInputs has to lay the view out again after changing
    // them.
    midiCard.setBounds(area.removeFromTop(MidiInputsCard::heightFor(midiCard.getInputs().size())));
    area.removeFromTop(12);
    setsCard = area.removeFromTop(108);
    layoutLibraryCard_();
    layoutAudioCard_();
    // The first row of the sets card, 28 below its top and inset 12: the reopen toggle is up to
    // 250 wide and the ask toggle follows after a 16-pixel gap.
    const auto toggles = setsCard.withTrimmedTop(28).reduced(12, 0).withHeight(26);
    reopenToggle.setBounds(toggles.withWidth(std::min(toggles.getWidth(), 250)));
    askToggle.setBounds(toggles.withTrimmedLeft(reopenToggle.getWidth() + 16));
    // 34 below the toggles and right of the 230-pixel label area painted by paintSetsCard_, at
    // most 280 wide.
    isolationPicker.setBounds(
        toggles.translated(0, 34)
            .withTrimmedLeft(isolationLabelWidth)
            .withWidth(std::min(280, std::max(0, toggles.getWidth() - isolationLabelWidth))));
}

void SetupView::layoutLibraryCard_()
{
    const int x = libraryCard.getX() + 16;
    const int innerWidth = std::max(0, libraryCard.getWidth() - 32);
    const int rowY = libraryCard.getY() + 72;
    // One row 72 below the card top: full refresh up to 150 wide, then assets-only at 120 and
    // cancel at 90, with 8-pixel gaps; cancel keeps its place while hidden.
    const int fullWidth = std::min(innerWidth, 150);
    fullRefreshButton.setBounds(x, rowY, fullWidth, 28);
    assetsOnlyButton.setBounds(x + fullWidth + 8, rowY, 120, 28);
    cancelButton.setBounds(x + fullWidth + 8 + 120 + 8, rowY, 90, 28);
    // 106 below the card top, the same place paintLibraryCard_ uses for the detail line once the
    // run ends (status at 50 + 16 + 40).
    progressBar.setBounds(x, libraryCard.getY() + 106, std::min(innerWidth, 380), 18);
}

juce::Rectangle<int> SetupView::settingsColumn_() const
{
    const int inner = std::max(0, audioCard.getWidth() - 32);
    // A 900-wide card gives inner 868 and pickers 340, so the column starts 16 + 340 + 24 = 380 in
    // and is min(900 − 16 − 380, 340) = 340 wide. A 500-wide card leaves 104, under
    // narrowestColumn.
    const int left = audioCard.getX() + 16 + std::min(inner, pickerWidth) + columnGap;
    const int width = std::min(audioCard.getRight() - 16 - left, pickerWidth);
    return {left, audioCard.getY(), std::max(0, width), audioCard.getHeight()};
}

void SetupView::layoutAudioCard_()
{
    const int x = audioCard.getX() + 16;
    const int width = std::min(std::max(0, audioCard.getWidth() - 32), pickerWidth);
    inputPicker.setBounds(x, audioCard.getY() + 31, width, 26);
    outputPicker.setBounds(x, audioCard.getY() + 96, width, 26);

    const auto column = settingsColumn_();
    // When the column is too narrow the three pickers are hidden, and paintAudioCard_ skips the
    // column's labels with the same test.
    const bool room = column.getWidth() >= narrowestColumn;
    for (auto* picker : {&typePicker, &ratePicker, &bufferPicker})
        picker->setVisible(room);
    typePicker.setBounds(column.getX(), column.getY() + 31, column.getWidth(), 26);
    // Rate and buffer split the column around an 8-pixel gap, and the buffer takes any odd pixel:
    // 341 gives 166 and 167.
    const int half = (column.getWidth() - 8) / 2;
    ratePicker.setBounds(column.getX(), column.getY() + 96, half, 26);
    bufferPicker.setBounds(column.getX() + half + 8, column.getY() + 96, column.getWidth() - half - 8, 26);
}

void SetupView::paint(juce::Graphics& g)
{
    // Only the painted parts; the MIDI card paints itself as a child component.
    g.fillAll(background);
    paintHeader_(g);
    paintLibraryCard_(g);
    paintAudioCard_(g);
    paintSetsCard_(g);
}

void SetupView::paintSetsCard_(juce::Graphics& g)
{
    paintCard(g, setsCard);
    const int x = setsCard.getX() + 16;
    drawLine(g, "SETS", {x, setsCard.getY() + 13, std::max(0, setsCard.getWidth() - 32), 15},
             vren::ui::theme::plain(11.5f), secondaryText);
    // Starts 16 into the card and is 214 wide, so it ends 12 pixels before the isolation picker,
    // which starts 12 + 230 in.
    drawLine(g, "Plugins in their own processes", {x, setsCard.getY() + 67, isolationLabelWidth - 16, 26},
             vren::ui::theme::plain(13.0f), primaryText);
}

void SetupView::paintHeader_(juce::Graphics& g)
{
    drawLine(g, "Setup", header, vren::ui::theme::medium(20.0f), primaryText);
    // Without a version, the caption shows the bare name.
    const auto caption = version.isEmpty() ? juce::String("Olvar Rack") : "Olvar Rack v" + version;
    drawLine(g, caption, header, vren::ui::theme::plain(13.0f), mutedText, juce::Justification::centredRight);
}

void SetupView::paintLibraryCard_(juce::Graphics& g)
{
    paintCard(g, libraryCard);
    // A card shrunk by a small window cuts its lines instead of spilling them onto the next card.
    juce::Graphics::ScopedSaveState clip(g);
    g.reduceClipRegion(libraryCard);
    const int x = libraryCard.getX() + 16;
    const int y = libraryCard.getY();
    const int w = std::max(0, libraryCard.getWidth() - 32);
    drawLine(g, "LIBRARY", {x, y + 13, w, 15}, vren::ui::theme::plain(11.5f), secondaryText);
    drawLine(g, libraryPath, {x, y + 31, w, 19}, vren::ui::theme::medium(13.5f), primaryText);

    const juce::Rectangle<int> status{x, y + 50, w, 16};
    const auto statusFont = vren::ui::theme::plain(11.5f);
    // First run takes precedence over any status and is shown in the accent colour; otherwise the
    // status line shows the last result, or a hint when there is none.
    if (firstRun)
        drawLine(g,
                 utf8("Library not built yet \xe2\x80\x94 run your first Refresh to scan plugins, presets, "
                      "NKS + art."),
                 status, statusFont, accent);
    else if (libraryStatus.isNotEmpty())
        drawLine(g, "Status: " + libraryStatus, status, statusFont, mutedText);
    else
        drawLine(g, "Run a Refresh after installing plugins or content.", status, statusFont, mutedText);

    // The detail takes the progress bar's place once the run is over.
    if (!running && refreshDetail.isNotEmpty())
        drawLine(g, refreshDetail, status.withY(status.getBottom() + 40), vren::ui::theme::plain(11.0f),
                 mutedText);
}

void SetupView::paintAudioCard_(juce::Graphics& g)
{
    paintCard(g, audioCard);
    juce::Graphics::ScopedSaveState clip(g);
    g.reduceClipRegion(audioCard);
    const int x = audioCard.getX() + 16;
    const int y = audioCard.getY();
    const int w = std::max(0, audioCard.getWidth() - 32);
    const auto font = vren::ui::theme::plain(11.5f);
    const int left = std::min(w, pickerWidth);
    // Left-column labels stop at the picker width so they do not run under the settings column;
    // only the error line spans the full card.
    drawLine(g, "AUDIO INPUT", {x, y + 13, left, 15}, font, secondaryText);
    // A device that does not play says why where the performer looks for the input's pairs.
    if (audio.error.isNotEmpty())
        drawLine(g, audio.error, {x, y + 63, w, 15}, font, warningRed);
    else
        drawLine(g, pairsNote, {x, y + 63, left, 15}, font, mutedText);
    drawLine(g, "OUTPUT", {x, y + 81, left, 15}, font, secondaryText);

    const auto column = settingsColumn_();
    // The same threshold as layoutAudioCard_, so these labels disappear along with their pickers.
    if (column.getWidth() < narrowestColumn)
        return;
    drawLine(g, "AUDIO SYSTEM", {column.getX(), y + 13, column.getWidth(), 15}, font, secondaryText);
    // Skipped while there is an error, because the error line runs the full card width through
    // this row.
    if (audio.error.isEmpty())
        drawLine(g, latencyText(), {column.getX(), y + 63, column.getWidth(), 15}, font, mutedText);
    drawLine(g, utf8("SAMPLE RATE \xc2\xb7 BUFFER"), {column.getX(), y + 81, column.getWidth(), 15}, font,
             secondaryText);
}
