#include "BundleChooser.h"

#include "Theme.h"

namespace vren::ui
{
namespace
{
constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::canSelectDirectories;
constexpr int buttonHeight = 28;
constexpr int titleHeight = 30;

// Where the browser opens: the folder asked for, or the nearest one that exists, or home.
juce::File startingFolder(const juce::File& wanted)
{
    for (auto f = wanted; f != juce::File() && f != f.getParentDirectory(); f = f.getParentDirectory())
        if (f.isDirectory())
            return f;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}
} // namespace

bool BundleKind::isItem(const juce::File& f) const
{
    if (!f.getFileName().endsWithIgnoreCase(extension) || f.getFileName().length() <= extension.length())
        return false;
    return f.isDirectory() || (singleFilesToo && f.existsAsFile());
}

juce::File BundleKind::itemFor(const juce::File& chosen) const
{
    for (auto f = chosen; f != f.getParentDirectory(); f = f.getParentDirectory())
        if (isItem(f))
            return f;
    return chosen;
}

// ---- the application's own dialog ----------------------------------------------------------------------

bool BundleFileDialog::Filter::isFileSuitable(const juce::File& f) const
{
    return kind.singleFilesToo && kind.isItem(f);
}

bool BundleFileDialog::Filter::isDirectorySuitable(const juce::File& f) const
{
    return kind.isItem(f);
}

BundleFileDialog::BundleFileDialog(BundleKind k, const juce::File& start,
                                   std::function<void(const juce::File&)> whenDone)
    : kind(std::move(k)), filter(kind), browser(openFlags, startingFolder(start), &filter, nullptr),
      done(std::move(whenDone))
{
    // The selected row in the palette's accent, so the item Open will take is plain to see.
    if (auto* list = dynamic_cast<juce::Component*>(browser.getDisplayComponent()))
    {
        list->setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colour(0xfff08a6e));
        list->setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId,
                        juce::Colour(0xff17181c));
    }
    addAndMakeVisible(browser);
    addAndMakeVisible(openButton);
    addAndMakeVisible(cancelButton);
    browser.addListener(this);
    openButton.onClick = [this]
    {
        if (const auto item = selectedItem(); item != juce::File())
            finish_(item);
    };
    cancelButton.onClick = [this] { finish_({}); };
    selectionChanged();
    setWantsKeyboardFocus(true);
    setSize(640, 480);
}

BundleFileDialog::~BundleFileDialog()
{
    browser.removeListener(this);
    // Closed by its window (the close button, Escape) without a choice.
    if (!finished && done)
        juce::MessageManager::callAsync([callback = std::move(done)] { callback({}); });
}

void BundleFileDialog::launch(const juce::String& title, BundleKind kind, const juce::File& start,
                              juce::Component* centreAround, std::function<void(const juce::File&)> done)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    auto* content = new BundleFileDialog(std::move(kind), start, std::move(done));
    content->title = title;
    options.content.setOwned(content);
    options.componentToCentreAround = centreAround;
    options.dialogBackgroundColour = juce::Colour(0xff1b1d22);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    if (auto* window = options.launchAsync())
        window->setResizeLimits(360, 300, 4000, 3000);
    // A name or a path can be typed at once, as in any file dialog.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<BundleFileDialog>(content)]
        {
            if (safe != nullptr && safe->isShowing())
                if (auto* box = safe->fileBox_())
                    box->grabKeyboardFocus();
        });
}

juce::TextEditor* BundleFileDialog::fileBox_()
{
    for (auto* child : browser.getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*>(child))
            return box;
    return nullptr;
}

juce::File BundleFileDialog::selectedItem() const
{
    // The name in the file box (the browser writes the highlighted item's name there, or the user typed
    // one), else the highlighted row.
    if (const auto named = browser.getSelectedFile(0); kind.isItem(named))
        return named;
    const auto highlighted = browser.getHighlightedFile();
    return kind.isItem(highlighted) ? highlighted : juce::File();
}

void BundleFileDialog::selectionChanged()
{
    openButton.setEnabled(selectedItem() != juce::File());
}

void BundleFileDialog::fileDoubleClicked(const juce::File& f)
{
    // Folders never arrive here: the browser walks into them (see browserRootChanged).
    if (kind.isItem(f))
        finish_(f);
}

void BundleFileDialog::browserRootChanged(const juce::File& newRoot)
{
    // Double-click, Enter on the row, its name or full path typed: the browser walks into the folder. An
    // item is chosen instead, and the browser stays where it was.
    const auto item = kind.itemFor(newRoot);
    if (!kind.isItem(item) || finished)
        return;
    browser.setRoot(item.getParentDirectory());
    finish_(item);
}

void BundleFileDialog::finish_(const juce::File& chosen)
{
    if (finished)
        return;
    finished = true;
    // The answer is given once the window is gone, from the message loop: the one who asked may open
    // another dialog, or the browser that called here may be deleted with this window.
    if (done)
        juce::MessageManager::callAsync([callback = std::move(done), chosen] { callback(chosen); });
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(chosen != juce::File() ? 1 : 0);
}

void BundleFileDialog::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1b1d22));
    // The title again inside: a window manager may show no title bar.
    g.setColour(juce::Colour(0xffeef0f4));
    g.setFont(vren::ui::theme::medium(15.0f));
    g.drawText(title, getLocalBounds().reduced(12, 0).removeFromTop(titleHeight + 6),
               juce::Justification::centredLeft, true);
}

void BundleFileDialog::resized()
{
    auto area = getLocalBounds().reduced(10);
    area.removeFromTop(titleHeight);
    auto buttons = area.removeFromBottom(buttonHeight);
    area.removeFromBottom(10);
    browser.setBounds(area);
    openButton.setBounds(buttons.removeFromRight(100));
    buttons.removeFromRight(10);
    cancelButton.setBounds(buttons.removeFromRight(100));
}

bool BundleFileDialog::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        finish_({});
        return true;
    }
    return false;
}

// ---- the desktop's dialog ------------------------------------------------------------------------------

juce::String DesktopFolderDialog::program()
{
    const auto onPath = [](const juce::String& name)
    {
        juce::StringArray folders;
        folders.addTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {});
        for (const auto& folder : folders)
            if (folder.startsWithChar('/'))
                if (const auto candidate = juce::File(folder).getChildFile(name);
                    candidate.existsAsFile() && candidate.hasReadAccess())
                    return candidate.getFullPathName();
        return juce::String();
    };
    const auto zenity = onPath("zenity");
    const auto kdialog = onPath("kdialog");
    const bool kde =
        juce::SystemStats::getEnvironmentVariable("KDE_FULL_SESSION", {}).equalsIgnoreCase("true");
    if (kdialog.isNotEmpty() && (kde || zenity.isEmpty()))
        return kdialog;
    return zenity;
}

bool DesktopFolderDialog::start(const juce::String& title, const juce::File& startFolder,
                                juce::uint64 attachTo, std::function<void(const juce::File&)> done,
                                std::function<void()> failed)
{
    const auto exe = program();
    if (exe.isEmpty() || running())
        return false;
    juce::StringArray args{exe};
    const auto folder = startFolder.isDirectory()
                            ? startFolder
                            : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    if (exe.endsWith("kdialog"))
    {
        args.addArray({"--title", title});
        if (attachTo != 0)
            args.addArray({"--attach", juce::String(attachTo)});
        args.addArray({"--getexistingdirectory", folder.getFullPathName()});
    }
    else
    {
        args.addArray({"--file-selection", "--directory", "--modal", "--title=" + title,
                       // A trailing separator opens the folder itself rather than selecting it in its parent.
                       "--filename=" + folder.getFullPathName() + "/"});
        if (attachTo != 0)
            args.add("--attach=" + juce::String(attachTo));
    }
    child = std::make_unique<juce::ChildProcess>();
    if (!child->start(args, juce::ChildProcess::wantStdOut))
    {
        child.reset();
        return false;
    }
    onDone = std::move(done);
    onFailed = std::move(failed);
    startTimer(100);
    return true;
}

void DesktopFolderDialog::timerCallback()
{
    if (child == nullptr || child->isRunning())
        return;
    stopTimer();
    // One path on its line; a cancel prints nothing and exits with 1. Anything else is a dialog that did
    // not work (an option this version lacks, no display for it): the application's own one takes over.
    const auto output = child->readAllProcessOutput();
    const auto exitCode = child->getExitCode();
    child.reset();
    auto done = std::move(onDone);
    auto failed = std::move(onFailed);
    if (exitCode != 0 && exitCode != 1)
    {
        juce::Logger::writeToLog("Vren Rack: the desktop's file dialog failed (exit status " +
                                 juce::String(exitCode) + "); using the application's own");
        if (failed)
            failed();
        return;
    }
    const auto path = output.upToFirstOccurrenceOf("\n", false, false);
    const juce::File chosen =
        exitCode == 0 && juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    if (done)
        done(chosen);
}

// ---- either ---------------------------------------------------------------------------------------------

void BundleChooser::choose(const juce::String& title, BundleKind kind, const juce::File& start,
                           juce::Component* owner, std::function<void(const juce::File&)> done)
{
    const juce::uint64 window =
        owner != nullptr && owner->getPeer() != nullptr
            ? static_cast<juce::uint64>(reinterpret_cast<juce::pointer_sized_uint>(owner->getWindowHandle()))
            : 0;
    const auto whenChosen = [kind, done](const juce::File& chosen)
    { done(chosen == juce::File() ? chosen : kind.itemFor(chosen)); };
    const juce::Component::SafePointer<juce::Component> safeOwner(owner);
    const auto ownDialog = [title, kind, start, safeOwner, whenChosen]
    { BundleFileDialog::launch(title, kind, start, safeOwner.getComponent(), whenChosen); };
    if (!desktop.start(title, start, window, whenChosen, ownDialog))
        ownDialog();
}

} // namespace vren::ui
