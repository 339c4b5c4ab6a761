/*
 * Routes the set panel's cards and the window's set commands to the session. Each card hides the
 * panel, then runs new, load, save or save as. Load, open and new first pass through settleThen,
 * which may ask about unsaved changes. Save falls back to save as when the set has no usable file.
 * Every session outcome goes through show_: to onOutcome when it is set, otherwise to onChanged
 * when the rack changed.
 */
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
    // The open card passes a folder, so it is wrapped by hand rather than through closingFirst.
    panel.onOpenSet = [this](const juce::File& folder)
    {
        panel.setVisible(false);
        loadFrom(folder);
    };
    panel.onClose = [this] { panel.setVisible(false); };
}

void SetScreen::showPanel()
{
    // The panel's name and saved-set list are read again each time it is shown.
    panel.setState(juce::String::fromUTF8(session.model().project().project.name.c_str()),
                   SetPanel::savedSetsIn(vren::app::userSetsDir()));
    panel.setVisible(true);
    panel.toFront(true);
}

// An outcome that changed nothing is dropped when onOutcome is unset.
void SetScreen::show_(const vren::app::Outcome& outcome)
{
    if (onOutcome)
        onOutcome(outcome);
    else if (outcome.changed && onChanged)
        onChanged();
}

bool SetScreen::saveTo(const juce::File& target)
{
    const auto outcome = session.saveTo(target);
    show_(outcome);
    return outcome.ok;
}

void SetScreen::saveAs(std::function<void(bool)> then)
{
    // The sets folder is made if missing so the dialog can start inside it; a failure is ignored.
    const auto sets = vren::app::userSetsDir();
    (void)sets.createDirectory();
    // Suggests the current set file, or else the project name plus ".vrenrack" in the sets folder;
    // for example, a project named Live gives Live.vrenrack.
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
                 [this, then = std::move(then)](const juce::File& result)
                 {
                     // An empty file means the dialog was cancelled: nothing is saved and then
                     // hears false.
                     const bool saved = result != juce::File() && saveTo(result);
                     if (then)
                         then(saved);
                 });
}

void SetScreen::save(std::function<void(bool)> then)
{
    const auto& file = session.setFile();
    // A set whose folder has been deleted is treated as never saved, so the user is asked where to
    // put it.
    if (file != juce::File() && file.getParentDirectory().isDirectory())
    {
        const bool saved = saveTo(file);
        if (then)
            then(saved);
    }
    else
        saveAs(std::move(then));
}

void SetScreen::settleThen(std::function<void()> proceed)
{
    // proceed runs at once when the preference is off or nothing is unsaved.
    if (!session.preferences().askAboutUnsavedChanges || !session.hasUnsavedChanges())
    {
        proceed();
        return;
    }
    // One question at a time: a second close (or New, or Load) while it is up waits for its answer.
    if (asking)
        return;
    asking = true;
    const auto name = juce::String::fromUTF8(session.model().project().project.name.c_str());
    dialogs.ask({"Unsaved changes", "Save the changes to " + name + " first?", {"Save", "Discard", "Cancel"}},
                window,
                [this, proceed = std::move(proceed)](int choice)
                {
                    // asking is cleared first, whatever the answer.
                    asking = false;
                    // The choice is the button index: 0 Save, 1 Discard, 2 Cancel. Any other value
                    // drops proceed.
                    if (choice == 1)
                        proceed();
                    else if (choice == 0)
                        save(
                            [proceed](bool saved)
                            {
                                if (saved)
                                    proceed();
                            });
                });
}

void SetScreen::load()
{
    // Changes are settled before the file dialog opens, so its result loads directly.
    settleThen([this] { chooseAndLoad_(); });
}

void SetScreen::chooseAndLoad_()
{
    const auto sets = vren::app::userSetsDir();
    (void)sets.createDirectory();
    dialogs.chooseItem({"Load set", sets, "*.vrenrack",
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::canSelectDirectories},
                       BundleKind::set(), window,
                       [this](const juce::File& result)
                       {
                           if (result != juce::File()) // asked about the changes before the dialog
                               show_(session.load(result));
                       });
}

void SetScreen::loadFrom(const juce::File& setFolder)
{
    // An empty folder is ignored without asking anything.
    if (setFolder != juce::File())
        settleThen([this, setFolder] { show_(session.load(setFolder)); });
}

void SetScreen::newSet()
{
    settleThen([this] { show_(session.newSet()); });
}

} // namespace vren::ui
