#pragma once

#include "LibraryRefresher.h"
#include "LibraryWatch.h"
#include "RackSession.h"
#include "SetupView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace vren::ui
{
/** What the Setup screen shows and what it asks, between the view and the session: the library (its
    folder, the refresh tool's runs, changes made to it on disk: each read again through the session), the
   audio devices and their settings, and the MIDI inputs with their roles. Message thread only. */
class SetupScreen : private juce::ChangeListener
{
public:
    SetupScreen(vren::app::RackSession& session, SetupView& view);
    ~SetupScreen() override;
    SetupScreen(const SetupScreen&) = delete;
    SetupScreen& operator=(const SetupScreen&) = delete;

    /** Called after a choice changed what the other screens show. */
    std::function<void()> onDevicesChosen;
    /** Where a failure of a choice made here goes (a settings file that cannot be written). */
    std::function<void(const vren::app::Outcome&)> onOutcome;

    /** The whole picture into the view: devices, settings, library state, MIDI inputs. */
    void push();
    /** Starts the refresh tool on the user's library (nothing while a run is in progress). */
    void startRefresh(bool assetsOnly);
    /** The user's library is read again as it is on disk now (the browsers get it from the session). */
    void openLibrary();

    juce::File libraryRoot() const;
    bool libraryIndexExists() const;
    LibraryRefresher& refresher() noexcept { return runner; }

private:
    /** A failure of a choice goes to the window; what worked shows in the view itself. */
    void said_(const vren::app::Outcome& outcome);
    void wireView_();
    void wireRefresher_();
    void readDevices_();
    void afterDeviceChoice_();
    /** The library poll: a library changed on disk by anyone but this window's refresh is shown anew. */
    void followLibraryOnDisk_();
    /** The audio devices changed (opened, lost, reconfigured): the view shows them again. */
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    struct Poll : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override
        {
            if (tick)
                tick();
        }
    };

    // The audio devices as last read (a scan of the hardware: done when they change, not on every push).
    struct DeviceLists
    {
        juce::StringArray inputs, outputs, pairs;
        juce::String input, output;
    };

    vren::app::RackSession& session;
    SetupView& view;
    LibraryRefresher runner;
    LibraryWatch libraryWatch;
    Poll libraryPoll;
    std::optional<DeviceLists> devices;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SetupScreen)
};

} // namespace vren::ui
