// Set actions: save, save as, load, new. The session does them; this asks where.

#include "MainComponent.h"

void MainComponent::saveSetTo(const juce::File& target)
{
    if (session.saveTo(target).changed)
        refresh();
}

void MainComponent::doSaveAs()
{
    (void)setsDir().createDirectory();
    // The current set file when there is one, else the sets folder plus the project name, e.g. a
    // project "Live" starts at "Live.vrenrack" there.
    const auto initial =
        session.setFile() != juce::File()
            ? session.setFile()
            : setsDir().getChildFile(juce::String::fromUTF8(model.project().project.name.c_str()) +
                                     ".vrenrack");
    dialogs.open({"Save set as", initial, "*.vrenrack",
                  juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::canSelectDirectories |
                      juce::FileBrowserComponent::warnAboutOverwriting},
                 true,
                 [this](const juce::File& result)
                 {
                     if (result != juce::File())
                         saveSetTo(result);
                 });
}

void MainComponent::doSave()
{
    const auto& file = session.setFile();
    // If the set has no file yet, or its folder is gone, saving falls back to Save As.
    if (file != juce::File() && file.getParentDirectory().isDirectory())
        saveSetTo(file);
    else
        doSaveAs();
}

void MainComponent::doLoad()
{
    (void)setsDir().createDirectory();
    dialogs.chooseItem({"Load set", setsDir(), "*.vrenrack",
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::canSelectDirectories},
                       BundleKind::set(), *this, [this](const juce::File& result) { loadSetFrom(result); });
}

void MainComponent::loadSetFrom(const juce::File& setFolder)
{
    if (setFolder == juce::File())
        return;
    closeEditorWindow_();
    // Refresh only when the session reports that the load changed something.
    if (session.load(setFolder).changed)
        refresh();
}

void MainComponent::doNewSet()
{
    closeEditorWindow_();
    // A new set always refreshes, with no outcome checked.
    session.newSet();
    refresh();
}
