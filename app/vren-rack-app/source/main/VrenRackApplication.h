#pragma once

#include "AppModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The process's one application object: owns the model, then the main window. */
class VrenRackApplication : public juce::JUCEApplication
{
public:
    /** The one window. Closing it quits the application; nothing is saved and nothing is asked. */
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
    AppModel model;
    std::unique_ptr<MainWindow> mainWindow;
};
