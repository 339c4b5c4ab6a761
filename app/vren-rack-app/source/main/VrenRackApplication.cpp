#include "VrenRackApplication.h"

#include "AppPaths.h"
#include "MainComponent.h"

namespace
{
constexpr juce::uint32 backgroundColour = 0xff17181c;
} // namespace

VrenRackApplication::MainWindow::MainWindow(const juce::String& title, AppModel& model)
    : DocumentWindow(title, juce::Colour(backgroundColour), DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar(true);
    setContentOwned(new MainComponent(model, nullptr, nullptr, nullptr), true);
    setResizable(true, true);
    centreWithSize(1100, 680);
    setVisible(true);
}

void VrenRackApplication::MainWindow::closeButtonPressed()
{
    const auto quit = [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); };
    if (auto* main = dynamic_cast<MainComponent*>(getContentComponent()))
        main->requestClose(quit); // the set's unsaved changes are asked about first
    else
        quit();
}

const juce::String VrenRackApplication::getApplicationName()
{
    return "Olvar Rack";
}

const juce::String VrenRackApplication::getApplicationVersion()
{
    return "0.12.0";
}

bool VrenRackApplication::moreThanOneInstanceAllowed()
{
    // JUCE's check locks one file for the whole machine; the user's own lock in initialise replaces it.
    return true;
}

void VrenRackApplication::initialise(const juce::String&)
{
    instanceLock.emplace(vren::app::instanceLockFile());
    if (instanceLock->heldElsewhere())
    {
        // The running copy keeps its devices: this one leaves before touching any.
        juce::Logger::writeToLog("Vren Rack: already running for this user (" + instanceLock->why() + ")");
        quit();
        return;
    }
    if (!instanceLock->held())
        juce::Logger::writeToLog("Vren Rack: running without the one-copy check: " + instanceLock->why());
    model.emplace();
    // Before the window exists, so every component is created with the application's look.
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    mainWindow = std::make_unique<MainWindow>(getApplicationName(), *model);
    // Unsaved work a run that ended uncleanly left behind is offered once the window is up.
    if (auto* main = dynamic_cast<MainComponent*>(mainWindow->getContentComponent()))
        main->offerRecovery();
}

void VrenRackApplication::shutdown()
{
    // The window and its content hold references into the model, so they go first. JUCE also calls
    // shutdown after a second launch quit in initialise; then both are already empty.
    mainWindow.reset();
    model.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    instanceLock.reset();
}
