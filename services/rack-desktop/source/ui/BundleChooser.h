#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vren::ui
{
/** What a dialog is asked to choose: an item whose name ends in an extension, which on this system is a
    folder (a VST3 bundle "Name.vst3/", a set "Name.vrenrack/") and for some kinds may also be a single file
    (a VST3 module "Name.vst3"). Such a folder is one item: it is chosen, never walked into. */
struct BundleKind
{
    juce::String extension; // with its dot: ".vst3"
    bool singleFilesToo = false;

    /** Whether the file is such an item: a folder with the extension, or a file with it where files count. */
    bool isItem(const juce::File& f) const;
    /** The item the chosen file is or lies in (a desktop dialog may hand back a folder inside a bundle);
        the chosen file itself when it is neither. */
    juce::File itemFor(const juce::File& chosen) const;

    static BundleKind vst3() { return {".vst3", true}; }
    static BundleKind set() { return {".vrenrack", false}; }
};

/** The application's own open dialog, on JUCE's file browser: a top-level window that lists folders and
    items. Selecting an item (click, arrow keys, or typing its name) enables Open; double-clicking it,
    pressing Enter on it, or typing its name or full path and pressing Enter chooses it at once; every
    other folder is walked into as usual. Escape or Cancel closes it without a choice. */
class BundleFileDialog : public juce::Component, private juce::FileBrowserListener
{
public:
    /** done is called once, on the message thread, with the item or the empty file for a cancel, after the
        window has closed. */
    BundleFileDialog(BundleKind kind, const juce::File& start, std::function<void(const juce::File&)> done);
    ~BundleFileDialog() override;

    /** Opens it as a modal window of its own (the dialog owns itself from then on). */
    static void launch(const juce::String& title, BundleKind kind, const juce::File& start,
                       juce::Component* centreAround, std::function<void(const juce::File&)> done);

    void resized() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    /** The item Open would choose now, or the empty file. */
    juce::File selectedItem() const;

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    struct Filter : juce::FileFilter
    {
        explicit Filter(BundleKind k) : juce::FileFilter("items"), kind(std::move(k)) {}
        bool isFileSuitable(const juce::File& f) const override;
        bool isDirectorySuitable(const juce::File& f) const override;
        BundleKind kind;
    };

    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File& f) override;
    void browserRootChanged(const juce::File& newRoot) override;
    void finish_(const juce::File& chosen);
    /** The browser's file box, where a name or path is typed. */
    juce::TextEditor* fileBox_();

    BundleKind kind;
    Filter filter;
    juce::FileBrowserComponent browser;
    juce::TextButton openButton{"Open"}, cancelButton{"Cancel"};
    std::function<void(const juce::File&)> done;
    bool finished = false;
    juce::String title;
};

/** The desktop's own folder dialog (zenity, or kdialog in a KDE session), run as a child process and
    watched from the message thread. Bundles are folders, so it is opened in folder mode: a bundle is
    selected and opened like any folder, and whatever lies inside one stands for it. */
class DesktopFolderDialog : private juce::Timer
{
public:
    /** The dialog program found on PATH, or the empty string when the desktop offers none. */
    static juce::String program();

    /** Starts it; false when it could not be started. done gets the chosen folder, or the empty file for
        a cancel, on the message thread; failed is called instead when the dialog did not work. attachTo is
        the window it belongs to (0 for none). */
    bool start(const juce::String& title, const juce::File& start, juce::uint64 attachTo,
               std::function<void(const juce::File&)> done, std::function<void()> failed);
    bool running() const { return child != nullptr; }

private:
    void timerCallback() override;

    std::unique_ptr<juce::ChildProcess> child;
    std::function<void(const juce::File&)> onDone;
    std::function<void()> onFailed;
};

/** Chooses one item of a kind: in the desktop's dialog where there is one, else in the application's own. */
class BundleChooser
{
public:
    void choose(const juce::String& title, BundleKind kind, const juce::File& start, juce::Component* owner,
                std::function<void(const juce::File&)> done);

private:
    DesktopFolderDialog desktop;
};

} // namespace vren::ui
