#pragma once

#include "AppLookAndFeel.h"
#include "AppModel.h"
#include "InstanceLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

/** The process's one application object: owns the model, the look and feel, then the main window. The
    model and the window exist only between initialise and shutdown; the look and feel is the default of
    every component for exactly that time. */
class VrenRackApplication : public juce::JUCEApplication
{
public:
    /** The one window. Closing it quits the application, once the set's unsaved changes are saved or
        discarded as the user answers. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow(const juce::String& title, AppModel& model);

        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
    };

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

private:
    // One copy per user: the lock lives in the user's own folders (JUCE's own check is one file for the
    // whole machine). Taken in initialise, before anything opens a device.
    std::optional<vren::app::InstanceLock> instanceLock;
    // Empty until initialise: constructing the model starts the engine, which opens the audio device and
    // every MIDI input, and JUCE creates this object before it checks for a running instance. A second
    // launch must quit without touching the devices the first one plays on.
    std::optional<AppModel> model;
    AppLookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
};
