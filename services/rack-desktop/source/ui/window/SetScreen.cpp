#include "SetScreen.h"

#include "AppPaths.h"

namespace vren::ui
{
SetScreen::SetScreen(vren::app::RackSession& rackSession, FileDialogs& fileDialogs, juce::Component& owner,
                     SetPanel& setPanel)
    : session(rackSession), dialogs(fileDialogs), window(owner), panel(setPanel)
{
    // Each card closes the panel before it acts: a dialog it opens is never hidden behind it.
    const auto closingFirst = [this](auto act)
    {
        return [this, act]
        {
            panel.setVisible(false);
            act();
        };
    };
    panel.onNewSet = closingFirst([this] { newSet(); });
    panel.onLoadSet = closingFirst([this] { load(); });
    panel.onSaveSet = closingFirst([this] { save(); });
    panel.onSaveSetAs = closingFirst([this] { saveAs(); });
    panel.onOpenSet = [this](const juce::File& folder)
    {
        panel.setVisible(false);
        loadFrom(folder);
    };
    panel.onClose = [this] { panel.setVisible(false); };
}

void SetScreen::showPanel()
{
    panel.setState(juce::String::fromUTF8(session.model().project().project.name.c_str()),
                   SetPanel::savedSetsIn(vren::app::userSetsDir()));
    panel.setVisible(true);
    panel.toFront(true);
}

void SetScreen::show_(const vren::app::Outcome& outcome)
{
    if (onOutcome)
        onOutcome(outcome);
    else if (outcome.changed && onChanged)
        onChanged();
}

void SetScreen::saveTo(const juce::File& target)
{
    show_(session.saveTo(target));
}

void SetScreen::saveAs()
{
    const auto sets = vren::app::userSetsDir();
    (void)sets.createDirectory();
    const auto initial =
        session.setFile() != juce::File()
            ? session.setFile()
            : sets.getChildFile(juce::String::fromUTF8(session.model().project().project.name.c_str()) +
                                ".vrenrack");
    dialogs.open({"Save set as", initial, "*.vrenrack",
                  juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::canSelectDirectories |
                      juce::FileBrowserComponent::warnAboutOverwriting},
                 true,
                 [this](const juce::File& result)
                 {
                     if (result != juce::File())
                         saveTo(result);
                 });
}

void SetScreen::save()
{
    const auto& file = session.setFile();
    if (file != juce::File() && file.getParentDirectory().isDirectory())
        saveTo(file);
    else
        saveAs();
}

void SetScreen::load()
{
    const auto sets = vren::app::userSetsDir();
    (void)sets.createDirectory();
    dialogs.chooseItem({"Load set", sets, "*.vrenrack",
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::canSelectDirectories},
                       BundleKind::set(), window, [this](const juce::File& result) { loadFrom(result); });
}

void SetScreen::loadFrom(const juce::File& setFolder)
{
    if (setFolder != juce::File())
        show_(session.load(setFolder));
}

void SetScreen::newSet()
{
    show_(session.newSet());
}

} // namespace vren::ui
