#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The MIDI INPUTS card of the Setup screen: one row per open MIDI input with the role it plays, and a
    button that asks for the device list again. The owner pushes the inputs in; a role choice and the
    refresh button leave through the callbacks. Message thread only. */
class MidiInputsCard : public juce::Component
{
public:
    struct Input
    {
        juce::String name;
        juce::String identifier;
        int role = 0; // 0 Keyboard, 1 Sequencer (MIDI channels 1-16 drive tracks 1-16)
    };

    MidiInputsCard();

    /** The user chose a role for the input with this identifier. */
    std::function<void(const juce::String& identifier, int role)> onRoleChange;
    /** The user asked for the MIDI device list again. */
    std::function<void()> onRefresh;

    /** Shows these inputs with their roles. The role pickers are kept when the same devices come back, so
        that a picker can push the new state from inside its own change callback. */
    void setInputs(std::vector<Input> newInputs);

    const std::vector<Input>& getInputs() const noexcept { return inputs; }
    /** The role picker of input i (same order as the inputs). */
    juce::ComboBox& getRolePicker(int index)
    {
        jassert(juce::isPositiveAndBelow(index, rolePickers.size()));
        return *rolePickers[index];
    }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }

    /** The card's height for a number of inputs: title, one row per input (one empty-state row without
        any) and the refresh button. */
    static int heightFor(std::size_t inputCount);
    /** Input i's 42 px row. */
    juce::Rectangle<int> rowBounds(int index) const;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr int rowHeight = 42;

private:
    void paintRow_(juce::Graphics& g, int index);
    void createPickers_();
    bool sameDevices_(const std::vector<Input>& other) const;

    std::vector<Input> inputs;
    juce::OwnedArray<juce::ComboBox> rolePickers;
    juce::OwnedArray<juce::ComboBox> retiredPickers; // replaced, freed on the next turn of the message loop
    juce::TextButton refreshButton{"Refresh MIDI devices"};
};

/** The Setup screen: the library card (folder, status, refresh buttons and progress of the library
    refresh tool), the audio card (input and output device pickers with a note on the input's stereo pairs;
    beside them the audio system, sample rate and buffer size with the latency they give) and the MIDI
    inputs card. It has no model access: the owner pushes the state in through the setters and
    the public fields, then calls applyRunState(); the user's choices leave through the callbacks.
    Message thread only. */
class SetupView : public juce::Component
{
public:
    /** How the device plays: what the audio card's right-hand pickers and its latency line show. */
    struct AudioSettings
    {
        juce::StringArray types; // the audio systems ("ALSA", "JACK")
        juce::String type;
        juce::Array<double> rates; // the open device's
        double rate = 0.0;
        juce::Array<int> sizes;
        int size = 0;
        double outputLatencyMs = 0.0; // 0: no device
        double inputLatencyMs = 0.0;  // 0: no inputs in use
        /** Why no device plays, or why the last choice failed: shown in place of the pairs note. */
        juce::String error;
    };

    SetupView();

    std::function<void(const juce::String& deviceName)> onInputDevice;
    std::function<void(const juce::String& deviceName)> onOutputDevice;
    std::function<void(const juce::String& type)> onDeviceType;
    std::function<void(double rate)> onSampleRate;
    std::function<void(int size)> onBufferSize;
    std::function<void(bool assetsOnly)> onRefresh;
    std::function<void()> onCancelRefresh;
    std::function<void()> onRefreshMidi;
    std::function<void(const juce::String& identifier, int role)> onMidiRole;
    /** A sets preference was switched: both as they now stand. */
    std::function<void(bool openLastSetAtStart, bool askAboutUnsavedChanges)> onSetPreferences;
    /** Which plugins run in a process of their own was chosen: 0 the slots that ask, 1 those and every
        plugin that crashed, 2 every plugin. */
    std::function<void(int isolation)> onIsolation;

    juce::ComboBox inputPicker;
    juce::ComboBox outputPicker;
    juce::ComboBox typePicker;
    juce::ComboBox ratePicker;
    juce::ComboBox bufferPicker;
    juce::TextButton fullRefreshButton{"Full Refresh"};
    juce::TextButton assetsOnlyButton{"Assets only"};
    juce::TextButton cancelButton{"Cancel"};
    MidiInputsCard midiCard;
    juce::ToggleButton reopenToggle{"Open the last set at start"};
    juce::ToggleButton askToggle{"Ask about unsaved changes (off: kiosk use, they are discarded)"};
    juce::ComboBox isolationPicker;

    /** The refresh's progress 0..1, shown by the bar, which follows it on its own timer; the owner gives
        the bar the progress report's text with setTextToDisplay. */
    double progress = 0.0;
    juce::ProgressBar progressBar{progress};

    // Written by the owner before applyRunState(); the view only reads them.
    juce::String pairsNote;
    juce::String libraryPath;
    juce::String libraryStatus;
    juce::String refreshDetail;
    /** The library index does not exist yet. */
    bool firstRun = false;
    /** A library refresh is in progress. */
    bool running = false;
    /** The version shown in the header: the running application's, empty without one. */
    juce::String version;

    /** Refills both device pickers (without notifying), selects the current devices and words the note on
        the input's stereo pairs; pairs are the input's pair labels joined by " · ". */
    void setAudioState(const juce::StringArray& inputs, const juce::String& currentInput,
                       const juce::String& pairs, const juce::StringArray& outputs,
                       const juce::String& currentOutput);
    /** Refills the audio system, rate and buffer pickers (without notifying) and words the latency line;
        a picker with a single choice shows it but cannot be opened. */
    void setAudioSettings(const AudioSettings& settings);
    const AudioSettings& getAudioSettings() const noexcept { return audio; }
    /** "44.1 kHz", "48 kHz"; "128 samples". */
    static juce::String rateText(double rate);
    static juce::String sizeText(int size);
    /** "Latency 5.3 ms", or with inputs "Latency 5.3 ms out · 2.7 ms in"; a dash without a device. */
    juce::String latencyText() const;
    void setMidiInputs(std::vector<MidiInputsCard::Input> inputs);
    /** The sets card's switches, without reporting them back. */
    void setSetPreferences(bool openLastSetAtStart, bool askAboutUnsavedChanges);
    /** As onIsolation counts. */
    void setIsolation(int isolation);
    /** Brings buttons, progress bar and texts in line with running and firstRun. */
    void applyRunState();
    /** The refresh ended: idle again, the message on one line below the status. */
    void setRefreshDone(const juce::String& message, bool ok);

    juce::Rectangle<int> getHeaderBounds() const noexcept { return header; }
    juce::Rectangle<int> getLibraryCardBounds() const noexcept { return libraryCard; }
    juce::Rectangle<int> getAudioCardBounds() const noexcept { return audioCard; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void wireControls_();
    void paintHeader_(juce::Graphics& g);
    void paintLibraryCard_(juce::Graphics& g);
    void paintAudioCard_(juce::Graphics& g);
    void paintSetsCard_(juce::Graphics& g);
    void layoutLibraryCard_();
    void layoutAudioCard_();

    juce::Rectangle<int> settingsColumn_() const;

    AudioSettings audio;
    juce::Rectangle<int> header;
    juce::Rectangle<int> libraryCard;
    juce::Rectangle<int> audioCard;
    juce::Rectangle<int> setsCard;
};
