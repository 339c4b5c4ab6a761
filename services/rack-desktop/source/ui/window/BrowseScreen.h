#pragma once

#include "FileDialogs.h"
#include "PluginBrowser.h"
#include "PresetBrowserView.h"
#include "RackSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace vren::ui
{
/** The Browse screen between its two browsers and the session: which tab shows, the library the session
    reads (given to both browsers; "Open Library…" asks for another folder), and loading what they offer (a
   preset card, a plugin card, a VST3 file chosen on disk), asking the user to locate a plugin where needed.
   Every outcome ends in the status line of the browser that started it. Message thread only; a load posted to
   the message loop holds a weak reference. */
class BrowseScreen
{
public:
    /** window owns the dialogs' focus: it gets the keyboard back when one closes. */
    BrowseScreen(vren::app::RackSession& session, FileDialogs& dialogs, juce::Component& window,
                 PresetBrowserView& presets, PluginBrowser& plugins);
    ~BrowseScreen();
    BrowseScreen(const BrowseScreen&) = delete;
    BrowseScreen& operator=(const BrowseScreen&) = delete;

    /** The rack or the host changed: the window shows everything again. */
    std::function<void()> onChanged;
    /** Where a load's outcome goes to be shown in the window: the browser's status line goes with it
        when the window leaves the browser. */
    std::function<void(const vren::app::Outcome&)> onOutcome;
    /** A load from a browser put a plugin in the rack, or a browser's back button: the Perform screen. */
    std::function<void()> onDone;

    /** The Browse screen shown or hidden: the current tab follows. */
    void setShown(bool shown);
    /** The presets tab, filtered to a kind ("instrument", "fx"; empty for all). */
    void open(const std::string& kindFilter);
    bool showingPlugins() const noexcept { return pluginsTab; }

    /** Asks for a VST3 file and loads it into the selected slot. */
    void loadPluginFile();
    /** Loads the file into the slot; false when the plugin would not load. */
    bool loadSlotFromFile(int track, vren::core::SlotSelection slot, const juce::File& pluginFile);
    /** A plugin card tapped; with Alt, the user locates the plugin first. */
    void loadPluginCard(const vren::library::PluginCard& card, const juce::ModifierKeys& mods);
    /** A preset card tapped; with Alt, or when the plugin is nowhere to be found, the user locates it. */
    void loadPreset(const vren::library::BrowserCard& card, const juce::File& stateFile,
                    const juce::ModifierKeys& mods);

private:
    void showTab_(bool plugins);
    void changed_();
    void chooseLibrary_();
    void locate_(const std::string& vendor, const std::string& product, FileDialogs::Answer done);

    vren::app::RackSession& session;
    FileDialogs& dialogs;
    juce::Component& window;
    PresetBrowserView& presetBrowser;
    PluginBrowser& pluginBrowser;
    bool shown = false;
    bool pluginsTab = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(BrowseScreen)
};

} // namespace vren::ui
