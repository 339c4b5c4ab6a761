// The Setup screen's side of the window: the library and its refresh runs, the audio devices and their
// settings, the MIDI inputs' roles.

#include "SetupScreen.h"

#include "AppPaths.h"

#include <algorithm>

namespace vren::ui
{
namespace
{
// Convert between the session's UTF-8 std::string and juce::String.
juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

std::string bytes(const juce::String& s)
{
    return s.toStdString();
}
} // namespace

SetupScreen::SetupScreen(vren::app::RackSession& rackSession, SetupView& setupView)
    : session(rackSession), view(setupView)
{
    // The view and the runner callbacks are wired before the library first opens. The library is
    // then polled every second for changes on disk.
    wireView_();
    wireRefresher_();
    // Device lists are read when the devices change, never on a refresh.
    session.model().engine().devices().addChangeListener(this);
    openLibrary();
    libraryPoll.tick = [this] { followLibraryOnDisk_(); };
    libraryPoll.startTimer(1000);
}

SetupScreen::~SetupScreen()
{
    // The timer stops before the listener is removed, so no poll tick runs during teardown.
    libraryPoll.stopTimer();
    session.model().engine().devices().removeChangeListener(this);
}

void SetupScreen::afterDeviceChoice_()
{
    // The device restarts with the choice; the engine brings the graph to it (and keeps the choice).
    devices.reset();
    if (onDevicesChosen)
        onDevicesChosen();
    push();
}

void SetupScreen::said_(const vren::app::Outcome& outcome)
{
    // Only failures are reported; a successful outcome is silent.
    if (!outcome.ok && onOutcome)
        onOutcome(outcome);
}

void SetupScreen::wireView_()
{
    view.onInputDevice = [this](const juce::String& name)
    {
        // Each device choice follows the same steps: apply it, drop the cache and push, then
        // report the kept choice only if it failed.
        session.useDevice(name, true);
        afterDeviceChoice_();
        said_(session.keptDeviceChoice());
    };
    view.onOutputDevice = [this](const juce::String& name)
    {
        session.useDevice(name, false);
        afterDeviceChoice_();
        said_(session.keptDeviceChoice());
    };
    view.onDeviceType = [this](const juce::String& type)
    {
        session.chooseDeviceType(type);
        afterDeviceChoice_();
        said_(session.keptDeviceChoice());
    };
    view.onSampleRate = [this](double rate)
    {
        session.chooseSampleRate(rate);
        afterDeviceChoice_();
        said_(session.keptDeviceChoice());
    };
    view.onBufferSize = [this](int size)
    {
        session.chooseBufferSize(size);
        afterDeviceChoice_();
        said_(session.keptDeviceChoice());
    };
    view.onRefresh = [this](bool assetsOnly) { startRefresh(assetsOnly); };
    // Cancel only signals the runner's thread; the run ends through onFinished.
    view.onCancelRefresh = [this] { runner.signalThreadShouldExit(); };
    view.onRefreshMidi = [this]
    {
        session.model().engine().refreshMidiInputs();
        push();
    };
    view.onMidiRole = [this](const juce::String& identifier, int role)
    {
        // Role 1 is sent as true; push shows a Sequencer device as 1 and any other as 0.
        said_(session.setMidiRole(bytes(identifier), role == 1));
        push();
    };
    view.onSetPreferences = [this](bool openLastSetAtStart, bool askAboutUnsavedChanges)
    { said_(session.choosePreferences(openLastSetAtStart, askAboutUnsavedChanges)); };
    view.onIsolation = [this](int isolation) {
        // The view's integer is cast straight to the Isolation enum.
        said_(
            session.chooseIsolation(static_cast<vren::app::RackSession::Preferences::Isolation>(isolation)));
    };
}

void SetupScreen::wireRefresher_()
{
    const juce::WeakReference<SetupScreen> safe(this);
    // The runner's callbacks go through a weak reference, so one arriving after this object is
    // gone does nothing.
    runner.onProgress = [safe](double fraction, const juce::String& message)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        self->view.running = true;
        // The fraction is clamped, so 1.2 shows as a full bar and -0.1 as an empty one.
        self->view.progress = std::clamp(fraction, 0.0, 1.0);
        self->view.progressBar.setTextToDisplay(message);
        self->view.applyRunState();
    };
    runner.onFinished = [safe](const juce::String& message, bool ok)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        // Only a successful refresh reopens the library.
        if (ok)
            self->openLibrary();
        self->view.setRefreshDone(message, ok);
        self->push(); // the runner is no longer busy: the status no longer reads "Refreshing"
        // A refresh runs on while the performer works elsewhere: its failure is said wherever they are.
        if (!ok && message != LibraryRefresher::cancelledText)
            self->said_(vren::app::Outcome::failed(message.replace("\r\n", "  ").replace("\n", "  ").trim()));
    };
}

void SetupScreen::openLibrary()
{
    const auto root = libraryRoot();
    libraryWatch.watch(root);
    session.reloadLibrary(root);
}

void SetupScreen::followLibraryOnDisk_()
{
    // The window's own refresh reopens the library when it ends.
    if (runner.busy())
        return;
    // The library reopens when its root has moved or the watched folder changed since the last
    // look; otherwise the tick does nothing.
    if (libraryWatch.folder() == libraryRoot() && !libraryWatch.changedSinceLastLook())
        return;
    openLibrary();
    // A hidden view is not pushed; it catches up at its next push.
    if (view.isVisible())
        push();
}

// The cache that push reuses until a device choice or a device change drops it.
void SetupScreen::readDevices_()
{
    auto& engine = session.model().engine();
    DeviceLists lists;
    for (const auto& name : engine.inputDevices())
        lists.inputs.add(text(name));
    for (const auto& name : engine.outputDevices())
        lists.outputs.add(text(name));
    for (const auto& pair : engine.inputPairs())
        lists.pairs.add(text(pair.label));
    lists.input = text(engine.inputDeviceName());
    lists.output = text(engine.outputDeviceName());
    devices = std::move(lists);
}

void SetupScreen::push()
{
    auto& engine = session.model().engine();
    // The lists are refilled lazily after a reset.
    if (!devices)
        readDevices_();
    view.setAudioState(devices->inputs, devices->input,
                       devices->pairs.joinIntoString(juce::String::fromUTF8(" \xc2\xb7 ")), devices->outputs,
                       devices->output);
    SetupView::AudioSettings settings;
    settings.types = engine.deviceTypes();
    settings.type = engine.deviceType();
    settings.rates = engine.sampleRates();
    settings.sizes = engine.bufferSizes();
    // Rate and size are set only when a device is open; otherwise they keep AudioSettings'
    // defaults.
    if (auto* device = engine.devices().getCurrentAudioDevice())
    {
        settings.rate = device->getCurrentSampleRate();
        settings.size = device->getCurrentBufferSizeSamples();
    }
    settings.outputLatencyMs = engine.outputLatencyMs();
    settings.inputLatencyMs = engine.inputLatencyMs();
    settings.error = engine.deviceError();
    view.setAudioSettings(settings);
    view.setSetPreferences(session.preferences().openLastSetAtStart,
                           session.preferences().askAboutUnsavedChanges);
    view.setIsolation(static_cast<int>(session.preferences().isolation));

    // The library counts as built when index/browser-index.json exists. A running refresh shows
    // "Refreshing" over Ready or Not built, and firstRun holds while it is unbuilt.
    const bool built = libraryIndexExists();
    view.libraryPath = libraryRoot().getFullPathName();
    view.libraryStatus = runner.busy() ? "Refreshing" : (built ? "Ready" : "Not built");
    view.firstRun = !built;
    view.applyRunState();

    std::vector<MidiInputsCard::Input> rows;
    for (const auto& [name, identifier] : engine.midiInputList())
        rows.push_back(
            {text(name), text(identifier),
             session.midiRouting().deviceRole(identifier) == MidiRoutingConfig::DeviceRole::Sequencer ? 1
                                                                                                      : 0});
    view.setMidiInputs(std::move(rows));
}

void SetupScreen::startRefresh(bool assetsOnly)
{
    // One refresh at a time: a second request while busy is ignored.
    if (runner.busy())
        return;
    view.running = true;
    view.progress = 0.0;
    view.progressBar.setTextToDisplay(assetsOnly ? juce::String::fromUTF8("Refreshing assets\xe2\x80\xa6")
                                                 : juce::String::fromUTF8("Starting refresh\xe2\x80\xa6"));
    view.applyRunState();
    // What a refresh can always rebuild lives where Linux programs keep caches.
    runner.start({libraryRoot().getFullPathName(),
                  assetsOnly,
                  vren::app::cacheDir().getChildFile("refresh").getFullPathName(),
                  {}});
}

juce::File SetupScreen::libraryRoot() const
{
    return vren::app::libraryDir();
}

bool SetupScreen::libraryIndexExists() const
{
    return libraryRoot().getChildFile("index/browser-index.json").existsAsFile();
}

void SetupScreen::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // On a device change broadcast the cache is dropped; the view is pushed only when visible.
    devices.reset();
    if (view.isVisible())
        push();
}

} // namespace vren::ui
