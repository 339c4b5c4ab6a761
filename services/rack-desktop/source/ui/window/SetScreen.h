#pragma once

#include "FileDialogs.h"
#include "RackSession.h"
#include "SetPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vren::ui
{
/** The set panel and the set dialogs between the window and the session: new, save, save as, load, and
    the saved sets of the user's sets folder. The session does the work; this asks where. Message thread
    only. */
class SetScreen
{
public:
    /** window owns the dialogs' focus: it gets the keyboard back when one closes. */
    SetScreen(vren::app::RackSession& session, FileDialogs& dialogs, juce::Component& window,
              SetPanel& panel);
    SetScreen(const SetScreen&) = delete;
    SetScreen& operator=(const SetScreen&) = delete;

    /** The rack or the host changed: the window shows everything again. */
    std::function<void()> onChanged;
    /** Where each operation's outcome goes to be shown; without it only changes are passed on. */
    std::function<void(const vren::app::Outcome&)> onOutcome;

    /** The panel over the screen, with the open set's name and the saved sets. */
    void showPanel();
    /** Undo (or redo) from the keyboard or the rail's menu: what it took back is shown. */
    void undo() { show_(session.undo()); }
    void redo() { show_(session.redo()); }

    /** Into the set's own folder; a set never saved (or whose folder is gone) asks where first. then, when
        given, hears whether the set was saved (a cancelled dialog: not). */
    void save(std::function<void(bool)> then = {});
    void saveAs(std::function<void(bool)> then = {});
    bool saveTo(const juce::File& target);
    /** Asks for a set folder, then opens it; unsaved changes are asked about first. */
    void load();
    void loadFrom(const juce::File& setFolder);
    void newSet();
    /** Runs proceed once unsaved changes are settled: at once when there are none (or asking is switched
        off); else the user is asked "Save", "Discard" or "Cancel", and proceed runs after a save that
        succeeded or a discard, never after a cancel. Kiosk use switches asking off in the preferences. */
    void settleThen(std::function<void()> proceed);

private:
    void show_(const vren::app::Outcome& outcome);
    void chooseAndLoad_();

    vren::app::RackSession& session;
    FileDialogs& dialogs;
    bool asking = false; // the unsaved-changes question is up
    juce::Component& window;
    SetPanel& panel;
};

} // namespace vren::ui
