/*
 * Checks the Setup screen through a fixture that owns a SetupView, renders it to an image and
 * collects reported events in fired. Each test pushes state into the view the way its owner would:
 * run state, audio devices, audio settings, MIDI inputs or preferences. It then compares component
 * bounds, picker contents and enabled or visible flags, and searches the rendered pixels for text
 * in a given font, colour and background. Table-driven tests reuse one view across cases, so each
 * case pushes every piece of state it checks. Pickers are driven through setSelectedId with
 * synchronous notification, and several handlers push new state back into the view from inside the
 * callback that fired them.
 */
#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

TEST_F(Setup, CardsStackDownTheScreenAndShrinkToWhatRemains)
{
    // Each case gives a window size and MIDI input count along with the rectangles the layout must
    // produce; innerWidth is the card width less 16 px padding on each side, e.g. 970 - 32 = 938.
    struct Case
    {
        const char* name;
        int width, height;
        std::size_t midiInputs;
        juce::Rectangle<int> header, library, audio, midi;
        int innerWidth; // of the library and audio cards
    };
    // Cards stack 10 px under the header and 12 px apart: library at 22 + 32 + 10 = 64, audio at
    // 64 + 150 + 12 = 226, MIDI at 226 + 138 + 12 = 376. The MIDI card asks for 42 px per row plus
    // 87, with at least one row, and is cut to what remains: 9 inputs would need 465 px, so it
    // ends at 680 - 22. Small: 360 - 22 - 226 leaves audio 112 px and MIDI none, with no gap.
    // Narrow: 129 is cut to 500 - 22 - 376 = 102.
    const std::vector<Case> cases{
        {"window",
         contentWidth,
         contentHeight,
         2,
         {26, 22, 970, 32},
         {26, 64, 970, 150},
         {26, 226, 970, 138},
         {26, 376, 970, 2 * 42 + 87},
         938},
        {"no MIDI inputs: one empty row",
         contentWidth,
         contentHeight,
         0,
         {26, 22, 970, 32},
         {26, 64, 970, 150},
         {26, 226, 970, 138},
         {26, 376, 970, 42 + 87},
         938},
        {"too many inputs: the card takes the rest",
         contentWidth,
         contentHeight,
         9,
         {26, 22, 970, 32},
         {26, 64, 970, 150},
         {26, 226, 970, 138},
         {26, 376, 970, 680 - 22 - 376},
         938},
        {"small",
         560,
         360,
         2,
         {26, 22, 508, 32},
         {26, 64, 508, 150},
         {26, 226, 508, 112},
         {26, 338, 508, 0},
         476},
        {"narrow",
         300,
         500,
         1,
         {26, 22, 248, 32},
         {26, 64, 248, 150},
         {26, 226, 248, 138},
         {26, 376, 248, 102},
         216},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fake inputs get distinct names and identifiers, all with role 0, so only the row count
        // differs between cases.
        std::vector<MidiInputsCard::Input> inputs;
        for (std::size_t i = 0; i < c.midiInputs; ++i)
            inputs.push_back({"Device " + juce::String(static_cast<int>(i)),
                              "id-" + juce::String(static_cast<int>(i)), 0});
        view.setMidiInputs(inputs);
        view.setSize(c.width, c.height);

        EXPECT_EQ(view.getHeaderBounds(), c.header);
        EXPECT_EQ(view.getLibraryCardBounds(), c.library);
        EXPECT_EQ(view.getAudioCardBounds(), c.audio);
        EXPECT_EQ(view.midiCard.getBounds(), c.midi);

        // Controls sit 16 px inside the card. Full Refresh is at most 150 px wide, Assets Only
        // follows 8 px after it at 120 px, and Cancel starts 136 = 8 + 120 + 8 px past Full
        // Refresh. The buttons are 72 px below the library card top and the progress bar is 106 px
        // below, capped at 380 px; narrow gives full = min(216, 150) = 150.
        const int x = c.library.getX() + 16;
        const int full = std::min(c.innerWidth, 150);
        EXPECT_EQ(view.fullRefreshButton.getBounds(),
                  juce::Rectangle<int>(x, c.library.getY() + 72, full, 28));
        EXPECT_EQ(view.assetsOnlyButton.getBounds(),
                  juce::Rectangle<int>(x + full + 8, c.library.getY() + 72, 120, 28));
        EXPECT_EQ(view.cancelButton.getBounds(),
                  juce::Rectangle<int>(x + full + 136, c.library.getY() + 72, 90, 28));
        EXPECT_EQ(view.progressBar.getBounds(),
                  juce::Rectangle<int>(x, c.library.getY() + 106, std::min(c.innerWidth, 380), 18));
        // Both audio pickers share one width capped at 340 px, 31 and 96 px below the audio card
        // top; narrow gives min(216, 340) = 216.
        const int pickerWidth = std::min(c.innerWidth, 340);
        EXPECT_EQ(view.inputPicker.getBounds(),
                  juce::Rectangle<int>(x, c.audio.getY() + 31, pickerWidth, 26));
        EXPECT_EQ(view.outputPicker.getBounds(),
                  juce::Rectangle<int>(x, c.audio.getY() + 96, pickerWidth, 26));
    }
}

TEST_F(Setup, RunStatesDecideTheButtonsTheProgressAndTheStatusLine)
{
    const auto notBuilt =
        utf8("Library not built yet \xe2\x80\x94 run your first Refresh to scan plugins, presets, "
             "NKS + art.");
    struct Case
    {
        const char* name;
        bool firstRun, running;
        const char* status;
        const char* firstButton;
        juce::String statusLine;
        juce::uint32 statusColour;
    };
    // The first-run flag outranks the status: while the library was never built, the line is the
    // not-built message in the accent colour, even during a refresh. Once built, it reads "Status:
    // " plus the status in muted, and an empty status gives a hint instead. The first button keeps
    // its first-refresh label only while firstRun holds.
    const std::vector<Case> cases{
        {"before the first refresh", true, false, "Not built", "Run First Refresh", notBuilt, accent},
        {"first refresh running", true, true, "Refreshing", "Run First Refresh", notBuilt, accent},
        {"built and idle", false, false, "Ready", "Full Refresh", "Status: Ready", muted},
        {"refreshing a built library", false, true, "Refreshing", "Full Refresh", "Status: Refreshing",
         muted},
        {"no status yet", false, false, "", "Full Refresh",
         "Run a Refresh after installing plugins or content.", muted},
    };
    // A detail left from an earlier run, long enough to reach past the progress bar.
    view.refreshDetail =
        "Scanned 212 plugins, 4810 presets and 96 artwork files; 3 plugins could not be opened "
        "and were skipped";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pushRunState(c.firstRun, c.running, c.status);

        EXPECT_EQ(view.fullRefreshButton.getButtonText(), c.firstButton);
        // The refresh buttons are disabled exactly while running, and Cancel and the progress bar
        // are shown exactly then.
        EXPECT_EQ(view.fullRefreshButton.isEnabled(), !c.running);
        EXPECT_EQ(view.assetsOnlyButton.isEnabled(), !c.running);
        EXPECT_EQ(view.cancelButton.isVisible(), c.running);
        EXPECT_EQ(view.progressBar.isVisible(), c.running);

        const auto image = render(view);
        EXPECT_TRUE(paintsText(image, statusLine(), c.statusLine, plain(11.5f), c.statusColour, cardFill));
        // The library path and the LIBRARY label sit at fixed spots inside the library card, at x
        // 42 = 26 + 16 and y 64 + 31 and 64 + 13, whatever the run state.
        EXPECT_TRUE(
            paintsText(image, {42, 64 + 31, 938, 19}, view.libraryPath, medium(13.5f), primary, cardFill));
        EXPECT_TRUE(paintsText(image, {42, 64 + 13, 938, 15}, "LIBRARY", plain(11.5f), secondary, cardFill));
        // While running the bar sits where the detail would be; past the bar the row stays empty.
        const auto pastTheBar = detailLine().withTrimmedLeft(380 + 4);
        // pastTheBar starts 384 px into the detail line, 4 px beyond the 380 px bar. Tolerance 0
        // demands that every pixel there is exactly the card fill, so no part of the long detail
        // may show while running; when idle the whole detail must be painted.
        if (c.running)
        {
            EXPECT_EQ(countNear(image, pastTheBar, cardFill, 0),
                      pastTheBar.getWidth() * pastTheBar.getHeight());
        }
        else
        {
            EXPECT_TRUE(paintsText(image, detailLine(), view.refreshDetail, plain(11.0f), muted, cardFill));
        }
    }
}

TEST_F(Setup, TheHeaderNamesTheScreenAndTheApplicationVersion)
{
    // The header is split at 200 px: the title is searched for only in the left part and the
    // caption only in the right part.
    const juce::Rectangle<int> header(26, 22, 970, 32);
    const auto left = header.withWidth(200), right = header.withTrimmedLeft(200);
    // With a version the caption appends " v" and the version to the application name; an empty
    // version leaves the name alone with no trailing "v".
    for (const auto& [version, caption] : std::vector<std::pair<const char*, const char*>>{
             {"0.12.0", "Olvar Rack v0.12.0"}, {"", "Olvar Rack"}})
    {
        SCOPED_TRACE(caption);
        view.version = version;
        const auto image = render(view);
        EXPECT_TRUE(paintsText(image, header, "Setup", medium(20.0f), primary, screenBackground,
                               juce::Justification::topLeft, left));
        EXPECT_TRUE(paintsText(image, header, caption, plain(13.0f), muted, screenBackground,
                               juce::Justification::centredRight, right));
    }
}

TEST_F(Setup, AFailureSpanningSeveralLinesShowsOnOneLineWithStatusFailed)
{
    struct Case
    {
        const char* message;
        bool ok;
        const char* detail;
        const char* status;
    };
    // Each line break, "\n" or "\r\n", becomes two spaces and the ends are trimmed. So "scan
    // failed\r\n  plugin crashed" keeps its own two spaces and gains two more, four in all. ok
    // alone picks the status: false gives Failed, true gives Ready.
    const std::vector<Case> cases{
        {"vren-refresh exited with code 2:\nno write access to index/\nsee the log\n", false,
         "vren-refresh exited with code 2:  no write access to index/  see the log", "Status: Failed"},
        {"scan failed\r\n  plugin crashed\r\n", false, "scan failed    plugin crashed", "Status: Failed"},
        {"  Library refreshed: 4810 presets  \n", true, "Library refreshed: 4810 presets", "Status: Ready"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Each case starts mid-refresh at 60 %, so the checks show setRefreshDone clearing
        // running, zeroing progress, hiding Cancel and the bar and re-enabling both refresh
        // buttons.
        pushRunState(false, true, "Refreshing");
        view.progress = 0.6;
        view.setRefreshDone(c.message, c.ok);

        EXPECT_EQ(view.refreshDetail, c.detail);
        EXPECT_FALSE(view.running);
        EXPECT_EQ(view.progress, 0.0);
        EXPECT_FALSE(view.progressBar.isVisible());
        EXPECT_FALSE(view.cancelButton.isVisible());
        EXPECT_TRUE(view.fullRefreshButton.isEnabled());
        EXPECT_TRUE(view.assetsOnlyButton.isEnabled());

        const auto image = render(view);
        EXPECT_TRUE(paintsText(image, statusLine(), c.status, plain(11.5f), muted, cardFill));
        EXPECT_TRUE(paintsText(image, detailLine(), c.detail, plain(11.0f), muted, cardFill));
    }
}

TEST_F(Setup, DevicePickersFollowTheDevicesThatExist)
{
    struct Case
    {
        const char* name;
        juce::StringArray inputs;
        const char* currentInput;
        juce::String pairs;
        juce::StringArray outputs;
        const char* currentOutput;
        int inputId; // selected id, 0: none
        const char* inputPrompt;
        int outputId;
        const char* outputPrompt;
        juce::String note;
    };
    // Picker ids are 1-based list positions and 0 means nothing selected. A current name missing
    // from the list selects nothing, while a name listed twice selects the later entry, id 2. An
    // empty list disables the picker and swaps its prompt. The note asks for an interface when
    // there are no inputs, shows "Pairs: " plus the pairs when given, and otherwise says the input
    // is mono.
    const std::vector<Case> cases{
        {"no devices at all",
         {},
         "",
         "",
         {},
         "",
         0,
         "No audio inputs found",
         0,
         "No audio outputs found",
         "Plug in an audio interface, then reopen Setup."},
        {"an interface with pairs",
         {"Built-in Audio", "Scarlett 4i4 USB"},
         "Scarlett 4i4 USB",
         utf8("In 1-2 \xc2\xb7 In 3-4"),
         {"Built-in Audio"},
         "",
         2,
         "Tap to choose an input",
         0,
         "Tap to choose an output",
         utf8("Pairs: In 1-2 \xc2\xb7 In 3-4")},
        {"a mono input, named twice: the last one is chosen",
         {"USB Audio", "USB Audio"},
         "USB Audio",
         "",
         {"USB Audio"},
         "USB Audio",
         2,
         "Tap to choose an input",
         1,
         "Tap to choose an output",
         utf8("This device has no stereo pairs \xe2\x80\x94 mono input only.")},
        {"the current devices are gone",
         {"Built-in Audio"},
         "Scarlett 4i4 USB",
         "In 1-2",
         {"Built-in Audio"},
         "Scarlett 4i4 USB",
         0,
         "Tap to choose an input",
         0,
         "Tap to choose an output",
         "Pairs: In 1-2"},
        {"inputs but no outputs",
         {"Built-in Audio"},
         "Built-in Audio",
         "In 1-2",
         {},
         "",
         1,
         "Tap to choose an input",
         0,
         "No audio outputs found",
         "Pairs: In 1-2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setAudioState(c.inputs, c.currentInput, c.pairs, c.outputs, c.currentOutput);

        EXPECT_EQ(view.inputPicker.getNumItems(), c.inputs.size());
        EXPECT_EQ(view.inputPicker.getSelectedId(), c.inputId);
        EXPECT_EQ(view.inputPicker.getTextWhenNothingSelected(), c.inputPrompt);
        EXPECT_EQ(view.inputPicker.isEnabled(), !c.inputs.isEmpty());
        // The shown text must be the chosen name, looked up with the id shifted to a 0-based
        // index, or empty when the id is 0.
        EXPECT_EQ(view.inputPicker.getText(), c.inputId > 0 ? c.inputs[c.inputId - 1] : juce::String());
        EXPECT_EQ(view.outputPicker.getNumItems(), c.outputs.size());
        EXPECT_EQ(view.outputPicker.getSelectedId(), c.outputId);
        EXPECT_EQ(view.outputPicker.getTextWhenNothingSelected(), c.outputPrompt);
        EXPECT_EQ(view.outputPicker.isEnabled(), !c.outputs.isEmpty());

        const auto image = render(view);
        EXPECT_TRUE(paintsText(image, pairsLine(), c.note, plain(11.5f), muted, cardFill));
        // The input column labels sit 13 and 81 px below the audio card top, 340 px wide like the
        // pickers.
        EXPECT_TRUE(
            paintsText(image, {42, 226 + 13, 340, 15}, "AUDIO INPUT", plain(11.5f), secondary, cardFill));
        EXPECT_TRUE(paintsText(image, {42, 226 + 81, 340, 15}, "OUTPUT", plain(11.5f), secondary, cardFill));
    }
    EXPECT_TRUE(fired.empty()) << "refilling the pickers reports no choice";
}

TEST_F(Setup, ChoosingADeviceReportsItsNameOnlyForARealItem)
{
    pushRealisticDevices();
    // The owner answers a choice by pushing the new state, from inside the picker's callback.
    view.onInputDevice = [this](const juce::String& name)
    {
        fired.push_back("input " + name);
        // Refills both pickers while the input picker's own change callback is still running; the
        // output picker still reports afterwards, and the input picker ends with the two new
        // items.
        view.setAudioState({"Built-in Audio", "Scarlett 4i4 USB"}, name, "",
                           {"Built-in Audio", "Scarlett 4i4 USB"}, "Scarlett 4i4 USB");
    };
    // The pop-up menu of a picker needs a window; its choice reaches the picker as this call.
    view.inputPicker.setSelectedId(1, juce::sendNotificationSync);
    // Id 1 reports the first item of each picker; id 0 on the next two lines only clears the
    // selection and must add nothing to fired.
    view.outputPicker.setSelectedId(1, juce::sendNotificationSync);
    view.inputPicker.setSelectedId(0, juce::sendNotificationSync);
    view.outputPicker.setSelectedId(0, juce::sendNotificationSync);
    EXPECT_EQ(fired, (std::vector<juce::String>{"input Built-in Audio", "output Built-in Audio"}))
        << "clearing a picker is no choice";
    EXPECT_EQ(view.inputPicker.getNumItems(), 2);
}

TEST_F(Setup, TheSettingsColumnShowsTheSystemRateAndBufferWithTheirLatency)
{
    pushRealisticDevices();
    // Settings carry the offered device types, rates and buffer sizes, the current value of each,
    // and both latencies in milliseconds.
    SetupView::AudioSettings settings;
    settings.types = {"ALSA", "JACK"};
    settings.type = "ALSA";
    settings.rates = {44100.0, 48000.0, 88200.0, 96000.0};
    settings.rate = 96000.0;
    settings.sizes = {64, 128, 256};
    settings.size = 128;
    settings.outputLatencyMs = 1.3333;
    settings.inputLatencyMs = 2.6667;
    view.setAudioSettings(settings);

    // The settings column sits at settingsColumn's x. The type picker spans 340 px, and the rate
    // and buffer pickers are 166 px each with an 8 px gap, 166 + 8 + 166 = 340.
    const auto column = settingsColumn();
    EXPECT_EQ(view.typePicker.getBounds(), juce::Rectangle<int>(column.getX(), 226 + 31, 340, 26));
    EXPECT_EQ(view.ratePicker.getBounds(), juce::Rectangle<int>(column.getX(), 226 + 96, 166, 26));
    EXPECT_EQ(view.bufferPicker.getBounds(), juce::Rectangle<int>(column.getX() + 174, 226 + 96, 166, 26));
    EXPECT_EQ(view.typePicker.getText(), "ALSA");
    // Rates show in kHz without trailing zeros: 96000 is "96 kHz" and 44100 is "44.1 kHz". Sizes
    // show with "samples".
    EXPECT_EQ(view.ratePicker.getText(), "96 kHz");
    EXPECT_EQ(view.ratePicker.getItemText(0), "44.1 kHz");
    EXPECT_EQ(view.ratePicker.getItemText(2), "88.2 kHz");
    EXPECT_EQ(view.bufferPicker.getText(), "128 samples");
    for (auto* picker : {&view.typePicker, &view.ratePicker, &view.bufferPicker})
        EXPECT_TRUE(picker->isEnabled() && picker->isVisible());
    // Latencies are rounded to one decimal, output first: 1.3333 gives 1.3 and 2.6667 gives 2.7.
    EXPECT_EQ(view.latencyText(), utf8("Latency 1.3 ms out \xc2\xb7 2.7 ms in"));

    auto image = render(view);
    saveScreenshot(image, "setup-audio-settings");
    // The column label and the latency line sit 13 and 63 px below the audio card top.
    EXPECT_TRUE(paintsText(image, {column.getX(), 226 + 13, 340, 15}, "AUDIO SYSTEM", plain(11.5f), secondary,
                           cardFill));
    EXPECT_TRUE(paintsText(image, {column.getX(), 226 + 63, 340, 15}, view.latencyText(), plain(11.5f), muted,
                           cardFill));

    // A JACK server sets its own rate and buffer: shown, not offered. Without inputs, one latency.
    settings.type = "JACK";
    // With JACK and a single rate and size, both pickers still show the value but are disabled,
    // while the type picker stays enabled. Input latency 0 drops the "in" part, and 10.6667 rounds
    // to 10.7.
    settings.rates = {48000.0};
    settings.rate = 48000.0;
    settings.sizes = {256};
    settings.size = 256;
    settings.inputLatencyMs = 0.0;
    settings.outputLatencyMs = 10.6667;
    view.setAudioSettings(settings);
    EXPECT_EQ(view.ratePicker.getText(), "48 kHz");
    EXPECT_FALSE(view.ratePicker.isEnabled());
    EXPECT_FALSE(view.bufferPicker.isEnabled());
    EXPECT_TRUE(view.typePicker.isEnabled());
    EXPECT_EQ(view.latencyText(), "Latency 10.7 ms");

    // A device that does not play says why, in red, where the pairs note was.
    settings.error = "Couldn't open Scarlett 4i4 USB: device busy";
    view.setAudioSettings(settings);
    image = render(view);
    saveScreenshot(image, "setup-audio-error");
    EXPECT_TRUE(
        paintsText(image, {42, 226 + 63, 938, 15}, settings.error, plain(11.5f), 0xffd06a5au, cardFill));

    // No room beside the pickers: the column stays out rather than squeezed.
    view.setSize(500, contentHeight);
    EXPECT_FALSE(view.typePicker.isVisible());
    EXPECT_FALSE(view.ratePicker.isVisible());
}

TEST_F(Setup, ChoosingARateOrBufferReportsTheNumberOnlyForARealItem)
{
    // Ids are 1-based positions: rate id 2 is 96000, buffer id 1 is 64, type id 2 is JACK, and
    // buffer id 0 clears without a report.
    SetupView::AudioSettings settings;
    settings.types = {"ALSA", "JACK"};
    settings.type = "ALSA";
    settings.rates = {44100.0, 96000.0};
    settings.rate = 44100.0;
    settings.sizes = {64, 512};
    settings.size = 512;
    view.setAudioSettings(settings);
    view.onSampleRate = [this](double rate) { fired.push_back("rate " + juce::String(rate, 0)); };
    view.onBufferSize = [this](int size) { fired.push_back("size " + juce::String(size)); };
    view.onDeviceType = [this](const juce::String& type)
    {
        fired.push_back("type " + type);
        view.setAudioSettings({}); // the owner answers from inside the callback
    };
    // The type handler empties the settings from inside its own callback, and the rate picker,
    // refilled empty, must not report again.
    view.ratePicker.setSelectedId(2, juce::sendNotificationSync);
    view.bufferPicker.setSelectedId(1, juce::sendNotificationSync);
    view.bufferPicker.setSelectedId(0, juce::sendNotificationSync);
    view.typePicker.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(fired, (std::vector<juce::String>{"rate 96000", "size 64", "type JACK"}));
    EXPECT_EQ(view.ratePicker.getNumItems(), 0) << "refilled without a choice";
}

TEST_F(Setup, ButtonsReportRefreshAndCancelOnlyWhenTheyCanBePressed)
{
    // Tapping a hidden or disabled button must fire nothing: Cancel is hidden while idle and both
    // refresh buttons are disabled while running. Every case runs in the first-run state.
    struct Case
    {
        const char* name;
        bool running;
        juce::Button* button;
        const char* event; // nullptr: nothing
    };
    const std::vector<Case> cases{
        {"full refresh", false, &view.fullRefreshButton, "refresh full"},
        {"assets only", false, &view.assetsOnlyButton, "refresh assets"},
        {"cancel is hidden while idle", false, &view.cancelButton, nullptr},
        {"full refresh while running", true, &view.fullRefreshButton, nullptr},
        {"assets only while running", true, &view.assetsOnlyButton, nullptr},
        {"cancel while running", true, &view.cancelButton, "cancel"},
        {"refresh MIDI devices", false, &view.midiCard.getRefreshButton(), "refresh midi"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pushRunState(true, c.running, c.running ? "Refreshing" : "Not built");
        // fired is cleared per case because events would otherwise pile up across the loop.
        fired.clear();
        tap(*c.button);
        const auto expected =
            c.event == nullptr ? std::vector<juce::String>{} : std::vector<juce::String>{c.event};
        EXPECT_EQ(fired, expected);
    }
}

TEST_F(Setup, TheMidiCardListsEachInputWithItsRole)
{
    struct Case
    {
        const char* name;
        std::vector<MidiInputsCard::Input> inputs;
    };
    const std::vector<Case> cases{
        {"none", {}},
        {"a keyboard and a sequencer", twoKeyboards()},
        {"three",
         {{"Launch Control XL 3", "lcxl3", 0}, {"MiniLab 3", "minilab3", 0}, {"Drum Brain", "drums", 1}}},
    };
    const int cardX = 26, cardY = 376;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        view.setMidiInputs(c.inputs);
        const auto& card = view.midiCard;
        // An empty list still takes one row for the no-inputs message, so the card is 1 * 42 + 87
        // = 129 px tall with none and 3 * 42 + 87 = 213 px with three.
        const int rows = std::max(1, static_cast<int>(c.inputs.size()));
        ASSERT_EQ(card.getBounds(), juce::Rectangle<int>(cardX, cardY, 970, rows * 42 + 87));
        // The MIDI refresh button uses the card's own coordinates, 10 px under the last row; for
        // two rows that is 36 + 84 + 10 = 130.
        EXPECT_EQ(view.midiCard.getRefreshButton().getBounds(),
                  juce::Rectangle<int>(16, 36 + rows * 42 + 10, 168, 28));
        EXPECT_EQ(view.midiCard.getRefreshButton().findColour(juce::TextButton::textColourOffId).getARGB(),
                  secondary);

        const auto image = render(view);
        EXPECT_TRUE(paintsText(image, {cardX + 16, cardY + 13, 938, 15}, "MIDI INPUTS", plain(11.5f),
                               secondary, cardFill));
        if (c.inputs.empty())
        {
            EXPECT_TRUE(
                paintsText(image, {cardX + 16, cardY + 36, 938, 42},
                           utf8("No MIDI inputs \xe2\x80\x94 connect a keyboard or sequencer, then Refresh."),
                           plain(12.5f), muted, cardFill));
        }
        for (int i = 0; i < static_cast<int>(c.inputs.size()); ++i)
        {
            SCOPED_TRACE(i);
            const auto& input = c.inputs[static_cast<std::size_t>(i)];
            // Rows start 36 px into the card and repeat every 42 px. Each role picker is 190 px
            // wide, right-aligned in the 938 px row at 16 + 938 - 190 = 764, and raised 2 px. Its
            // id is the role plus one, with Keyboard listed first.
            auto& picker = view.midiCard.getRolePicker(i);
            const int rowY = 36 + i * 42;
            EXPECT_EQ(picker.getBounds(), juce::Rectangle<int>(16 + 938 - 190, rowY - 2, 190, 24));
            EXPECT_EQ(picker.getSelectedId(), input.role + 1);
            EXPECT_EQ(picker.getItemText(0), "Keyboard");
            EXPECT_EQ(picker.getItemText(1), "Sequencer / 16-track");

            // Painted-text rectangles are in view coordinates, so the card origin is added. The
            // name box stops 200 px short of the row end, 10 px before the picker, and the role
            // note sits 20 px lower in a 15 px line.
            const juce::Rectangle<int> row(cardX + 16, cardY + rowY, 938 - 200, 20);
            EXPECT_TRUE(paintsText(image, row, input.name, medium(13.5f), primary, cardFill,
                                   juce::Justification::centredLeft));
            // Role 1 gets the sequencer note; any other role gets the keyboard note.
            const auto note = input.role == 1 ? "MIDI ch 1-16 drive rack tracks 1-16."
                                              : "Plays the selected track, or the MIDI-locked track.";
            EXPECT_TRUE(paintsText(image, row.translated(0, 20).withHeight(15), note, plain(11.0f), muted,
                                   cardFill, juce::Justification::centredLeft));
        }
    }
    EXPECT_TRUE(fired.empty()) << "showing roles reports no choice";
}

TEST_F(Setup, ANarrowMidiCardKeepsTheStartOfEachName)
{
    // The card is 320 - 52 = 268 px wide and its rows 268 - 32 = 236.
    view.setSize(320, contentHeight); // rows 236 px wide
    view.setMidiInputs(twoKeyboards());
    const auto image = render(view);
    const int cardX = 26, cardY = 376;
    // The role picker (190 px, right-aligned) covers the end of the 60 px name box.
    const int pickerX = cardX + 16 + 236 - 190;
    // pickerX = 26 + 16 + 236 - 190 = 88. The last rectangle limits the search to the 88 - 42 = 46
    // px left of the picker, so only the start of the name needs to show.
    EXPECT_EQ(view.midiCard.getRolePicker(0).getX() + cardX, pickerX);
    EXPECT_TRUE(paintsText(image, {cardX + 16, cardY + 36, 60, 20}, "KeyStep 37", medium(13.5f), primary,
                           cardFill, juce::Justification::centredLeft,
                           {cardX + 16, cardY + 36, pickerX - cardX - 16, 20}));
}

TEST_F(Setup, ChoosingARoleReportsTheDeviceAndKeepsThePickersOfTheSameDevices)
{
    view.setMidiInputs(twoKeyboards());
    // Watches the picker itself: a new picker could take the freed one's address.
    juce::Component::SafePointer<juce::ComboBox> firstPicker(&view.midiCard.getRolePicker(0));
    // The owner stores the role and pushes the inputs back from inside the picker's callback.
    view.onMidiRole = [this](const juce::String& identifier, int role)
    {
        fired.push_back("role " + identifier + " " + juce::String(role));
        // Rebuilds the whole list with the changed role and pushes it while the picker's change
        // callback is still running, which is what the SafePointer check below covers.
        auto inputs = view.midiCard.getInputs();
        for (auto& input : inputs)
            if (input.identifier == identifier)
                input.role = role;
        view.setMidiInputs(inputs);
    };

    // Picker 0 at id 2 sets role 1 for the first device, picker 1 at id 1 sets role 0 for the
    // second, and id 0 on the first picker clears without a report.
    firstPicker->setSelectedId(2, juce::sendNotificationSync);
    view.midiCard.getRolePicker(1).setSelectedId(1, juce::sendNotificationSync);
    ASSERT_NE(firstPicker, nullptr) << "a picker must outlive its own change callback";
    firstPicker->setSelectedId(0, juce::sendNotificationSync);
    EXPECT_EQ(fired, (std::vector<juce::String>{"role usb-keystep-1 1", "role usb-pocket-2 0"}));
    // After two rebuilds with the same identifiers, row 0 still holds the very component watched
    // before.
    EXPECT_EQ(&view.midiCard.getRolePicker(0), firstPicker.getComponent())
        << "the same devices keep their pickers";
    EXPECT_EQ(view.midiCard.getInputs()[0].role, 1);

    const auto image = render(view);
    EXPECT_TRUE(paintsText(image, {42, 376 + 36 + 20, 738, 15}, "MIDI ch 1-16 drive rack tracks 1-16.",
                           plain(11.0f), muted, cardFill, juce::Justification::centredLeft));

    // The identifier differs from the earlier device of the same name, so the pushed role 0 shows
    // as id 1 rather than the role 1 stored before, and only one picker remains beside the refresh
    // button.
    view.setMidiInputs({{"KeyStep 37", "usb-keystep-9", 0}});
    EXPECT_EQ(view.midiCard.getInputs().size(), 1u);
    EXPECT_EQ(view.midiCard.getRolePicker(0).getSelectedId(), 1);
    EXPECT_EQ(view.midiCard.getNumChildComponents(), 2) << "one picker and the refresh button";
}

TEST_F(Setup, Screenshots)
{
    pushRealisticDevices();
    pushRunState(true, false, "Not built");
    saveScreenshot(windowShot(view, nullptr, "setup"), "setup-first-run");

    pushRunState(false, true, "Refreshing");
    // At 0.42 of the 380 px bar the fill ends near 160 px, so 40 px in lies on the fill and 350 px
    // in lies on the bare track. The bar takes its value on a timer, which is why the message loop
    // runs first.
    view.progress = 0.42;
    view.progressBar.setTextToDisplay(utf8("Scanning presets\xe2\x80\xa6 1984 / 4810"));
    runMessageLoop(std::chrono::milliseconds(300)); // the bar follows the value on its own timer
    const auto running = windowShot(view, nullptr, "setup");
    saveScreenshot(running, "setup-refreshing");
    // The bar's view bounds are shifted 78 px right to find it in the window shot.
    const auto bar = view.progressBar.getBounds().translated(78, 0);
    const auto track = juce::Colour(0xff23252b);
    // The expected fill is the track colour with a translucent colour laid over it.
    const auto fill = track.overlaidWith(juce::Colour(0x33f08a6e)).getARGB();
    EXPECT_TRUE(near(rgbAt(running, bar.getX() + 40, bar.getCentreY()), fill)) << "filled up to 42 %";
    EXPECT_TRUE(near(rgbAt(running, bar.getX() + 350, bar.getCentreY()), track.getARGB())) << "the rest";

    // A failed multi-line message gives the failed shot; then devices and MIDI inputs are emptied
    // and the view shrunk to 560 x 420 for the small shot.
    view.setRefreshDone("vren-refresh exited with code 2:\nno write access to index/browser-index.json\n",
                        false);
    saveScreenshot(windowShot(view, nullptr, "setup"), "setup-failed");

    view.setAudioState({}, "", "", {}, "");
    view.setMidiInputs({});
    view.setSize(560, 420);
    saveScreenshot(render(view), "setup-small-no-devices");
}

TEST_F(Setup, TheSetsCardShowsThePreferencesAndReportsWhatIsTapped)
{
    std::vector<std::pair<bool, bool>> reported;
    // Each tap reports both preferences as they stand after it: reopen goes from true to false,
    // then ask goes from false to true.
    view.onSetPreferences = [&](bool reopen, bool ask) { reported.emplace_back(reopen, ask); };
    view.setSetPreferences(true, false);
    EXPECT_TRUE(reported.empty()) << "what the owner pushes is not reported back";
    EXPECT_TRUE(view.reopenToggle.getToggleState());
    EXPECT_FALSE(view.askToggle.getToggleState());

    tap(view.reopenToggle);
    tap(view.askToggle);
    EXPECT_EQ(reported, (std::vector<std::pair<bool, bool>>{{false, false}, {false, true}}));

    // Which plugins run in processes of their own: shown as pushed, reported as chosen.
    std::vector<int> isolation;
    view.onIsolation = [&](int chosen) { isolation.push_back(chosen); };
    // A pushed value of 2 shows "Every plugin", while picking id 2 reports 1, so ids are values
    // plus one; the push itself adds nothing to isolation.
    view.setIsolation(2);
    EXPECT_EQ(view.isolationPicker.getText(), "Every plugin");
    view.isolationPicker.setSelectedId(2, juce::sendNotificationSync); // as a pick from its list does
    EXPECT_EQ(isolation, std::vector<int>{1}) << "only the performer's choice is reported";

    // The switches and the picker lie inside the window, below the MIDI card, and do not overlap it.
    for (juce::Component* control :
         {static_cast<juce::Component*>(&view.reopenToggle), static_cast<juce::Component*>(&view.askToggle),
          static_cast<juce::Component*>(&view.isolationPicker)})
    {
        // Every control must fit inside the view and start below the MIDI card, and the picker
        // must not start above the bottom of the ask switch.
        EXPECT_TRUE(view.getLocalBounds().contains(control->getBounds()));
        EXPECT_GT(control->getY(), view.midiCard.getBottom());
    }
    EXPECT_GE(view.isolationPicker.getY(), view.askToggle.getBottom());
    saveScreenshot(windowShot(view, nullptr, "setup"), "setup-sets-card");
}
