// The application's own open dialog, on JUCE's file browser, driven through the browser's own controls: the
// list (selection, double-click, Return on a row), the file box and the path box. A VST3 bundle is a
// folder, and each way a person would pick it must choose it rather than walk into it.

#include "BundleChooser.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace olvar::testing;
using namespace vren::ui;

namespace
{
// Member order matters here: root is built from handle, so handle must be declared first.
// TemporaryFile only names a unique path, and nothing is created on disk until the constructor
// below runs.
struct Folder
{
    juce::TemporaryFile handle{"bundle-chooser"};
    juce::File root = handle.getFile();
    juce::File bundle = root.getChildFile("Synth.vst3");
    juce::File module = root.getChildFile("Module.vst3");
    juce::File plain = root.getChildFile("Plain");

    // Sets up one of each case: Synth.vst3 is a folder bundle with a shared object inside,
    // Module.vst3 is a single file, Plain is an ordinary folder that holds a bundle, and notes.txt
    // is a file the dialog must not list. The first createDirectory also makes root, because JUCE
    // creates missing parent folders.
    Folder()
    {
        (void)bundle.getChildFile("Contents/x86_64-linux").createDirectory();
        (void)bundle.getChildFile("Contents/x86_64-linux/Synth.so").replaceWithText("not really");
        (void)module.replaceWithText("a single-file module");
        (void)plain.getChildFile("Inner.vst3/Contents").createDirectory();
        (void)root.getChildFile("notes.txt").replaceWithText("not a plugin");
    }
    // Removes everything made under root, so each test starts from a fresh tree.
    ~Folder() { (void)root.deleteRecursively(); }
};

/** The dialog on its own (no window), with what it answered. The answer may come after the dialog is gone
    (it answers from the message loop), so it is kept apart from this. */
struct Dialog
{
    // The callback keeps its own copy of this pointer, so it can still write after the Dialog is
    // gone. nullopt means "not answered yet", while a cancel answers juce::File(), which is a
    // present but empty value.
    std::shared_ptr<std::optional<juce::File>> answer = std::make_shared<std::optional<juce::File>>();
    // Declared after answer so that answer already exists when the constructor hands the callback
    // a copy of it.
    BundleFileDialog dialog;

    Dialog(const BundleKind& kind, const juce::File& start)
        : dialog(kind, start, [kept = answer](const juce::File& f) { *kept = f; })
    {
        // A component has no area until it is given one, and the renders and screenshots below
        // draw this area.
        dialog.setSize(640, 480);
    }

    // The browser's display component is its file list, which in JUCE is a ListBox. Going through
    // it gives the row count and key handling that a user's list has.
    juce::ListBox& list() { return *dynamic_cast<juce::ListBox*>(dialog.getBrowser().getDisplayComponent()); }

    // Returns the first direct child of the browser with the requested type, so fileBox and
    // pathBox take the first TextEditor and the first ComboBox. It throws when there is none,
    // which fails the test instead of returning a dangling reference.
    template <class Child>
    Child& child()
    {
        for (auto* c : dialog.getBrowser().getChildren())
            if (auto* found = dynamic_cast<Child*>(c))
                return *found;
        throw std::runtime_error("no such child");
    }
    juce::TextEditor& fileBox() { return child<juce::TextEditor>(); }
    juce::ComboBox& pathBox() { return child<juce::ComboBox>(); }

    /** The browser lists a folder on a thread of its own: waits until it shows this many rows. */
    bool shows(int rows)
    {
        // The loop tries up to 200 times with 10 ms sleeps, about two seconds in all. Each try
        // pumps messages so that the listing thread's updates reach the list.
        for (int i = 0; i < 200; ++i)
        {
            pumpMessages();
            // This needs an exact count, so an extra listed file, such as notes.txt, would keep
            // the wait failing.
            if (list().getModel()->getNumRows() == rows)
                return true;
            juce::Thread::sleep(10);
        }
        return false;
    }

    // Selects through the browser's list rather than through the dialog's own API, the way a
    // user's click on a row would arrive.
    void select(const juce::File& f) { dialog.getBrowser().getDisplayComponent()->setSelectedFile(f); }

    void typeAndReturn(const juce::String& text)
    {
        // Passing true sends the change notification, so the browser reacts as if the text had
        // been typed. Return then goes straight to the editor.
        fileBox().setText(text, true);
        fileBox().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    }

    std::optional<juce::File> answered()
    {
        // The dialog may post its answer to the message loop, so pending messages are handled
        // before the answer is read.
        pumpMessages();
        return *answer;
    }
};
} // namespace

TEST(BundleFileDialog, OpenIsOfferedForItemsOnlyAndChoosesTheSelectedOne)
{
    ScopedAppLookAndFeel look;
    Folder folder;
    Dialog d(BundleKind::vst3(), folder.root);
    // Folders and items are listed; other files are not.
    ASSERT_TRUE(d.shows(3)) << "Synth.vst3, Module.vst3, Plain, and not notes.txt";
    EXPECT_FALSE(d.dialog.getOpenButton().isEnabled()) << "the folder itself is not a plugin";

    // Plain is a folder but not an item, so Open stays off. Synth.vst3 is also a folder, yet its
    // name makes it an item.
    d.select(folder.plain);
    EXPECT_FALSE(d.dialog.getOpenButton().isEnabled());
    d.select(folder.bundle);
    EXPECT_TRUE(d.dialog.getOpenButton().isEnabled());
    EXPECT_EQ(d.dialog.selectedItem(), folder.bundle);
    // The screenshot is taken with the bundle selected and Open enabled.
    saveScreenshot(render(d.dialog), "bundle-dialog-selected");

    d.select(folder.module);
    EXPECT_EQ(d.dialog.selectedItem(), folder.module) << "a single-file module is an item too";
    d.select(folder.bundle);
    // The click's answer is read through answered(), which pumps the loop first.
    d.dialog.getOpenButton().triggerClick();
    EXPECT_EQ(d.answered(), folder.bundle);
}

TEST(BundleFileDialog, EveryWayOfPickingABundleChoosesItInsteadOfWalkingIn)
{
    ScopedAppLookAndFeel look;
    Folder folder;
    // Each case holds an action and a pointer to the Folder member it should choose. This lets one
    // table name either the bundle or the module of the shared folder.
    struct Case
    {
        const char* what;
        std::function<void(Dialog&, Folder&)> act;
        juce::File Folder::*expected;
    };
    const std::vector<Case> cases{
        {"double-click on its row",
         [](Dialog& d, Folder& f) { d.dialog.getBrowser().fileDoubleClicked(f.bundle); }, &Folder::bundle},
        {"Return on its row",
         [](Dialog& d, Folder& f)
         {
             d.select(f.bundle);
             d.list().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
         },
         &Folder::bundle},
        {"its name typed, then Return", [](Dialog& d, Folder&) { d.typeAndReturn("Synth.vst3"); },
         &Folder::bundle},
        {"its full path typed, then Return",
         [](Dialog& d, Folder& f) { d.typeAndReturn(f.bundle.getFullPathName()); }, &Folder::bundle},
        {"a path inside it typed, then Return",
         [](Dialog& d, Folder& f) { d.typeAndReturn(f.bundle.getChildFile("Contents").getFullPathName()); },
         &Folder::bundle},
        {"its path typed into the path box",
         [](Dialog& d, Folder& f)
         { d.pathBox().setText(f.bundle.getFullPathName(), juce::sendNotificationSync); },
         &Folder::bundle},
        {"a single-file module double-clicked",
         [](Dialog& d, Folder& f) { d.dialog.getBrowser().fileDoubleClicked(f.module); }, &Folder::module},
        {"a single-file module's name typed, then Return",
         [](Dialog& d, Folder&) { d.typeAndReturn("Module.vst3"); }, &Folder::module},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh dialog for each case, so an earlier answer or a browser that walked into a
        // folder never carries over. Every case shares one tree on disk.
        Dialog d(BundleKind::vst3(), folder.root);
        ASSERT_TRUE(d.shows(3));
        c.act(d, folder);
        EXPECT_EQ(d.answered(), folder.*c.expected);
        // Had the bundle been opened as a folder, the root would now be Synth.vst3.
        EXPECT_EQ(d.dialog.getBrowser().getRoot(), folder.root) << "the browser stayed where it was";
    }
}

TEST(BundleFileDialog, PlainFoldersAreWalkedIntoAndNothingIsChosenByCancelOrEscape)
{
    ScopedAppLookAndFeel look;
    Folder folder;
    {
        Dialog d(BundleKind::vst3(), folder.root);
        ASSERT_TRUE(d.shows(3));
        // Plain is not an item, so a double-click walks into it like any folder and gives no
        // answer.
        d.dialog.getBrowser().fileDoubleClicked(folder.plain);
        EXPECT_EQ(d.dialog.getBrowser().getRoot(), folder.plain);
        EXPECT_FALSE(d.answered().has_value());
        // Walking in starts a new listing on the browser's thread, so the test waits for its
        // single row.
        ASSERT_TRUE(d.shows(1)) << "Inner.vst3";
        // The typed name is resolved against the new root, which is Plain.
        d.typeAndReturn("Inner.vst3");
        EXPECT_EQ(d.answered(), folder.plain.getChildFile("Inner.vst3"));
    }
    // Both ways of cancelling must give the same empty answer.
    for (const bool escape : {false, true})
    {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        Dialog d(BundleKind::vst3(), folder.root);
        // A bundle is selected first, so the empty answer shows that a cancel drops the selection.
        // There is no wait for the listing here.
        d.select(folder.bundle);
        if (escape)
            EXPECT_TRUE(d.dialog.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        else
            d.dialog.getCancelButton().triggerClick();
        // juce::File() inside the optional is a real answer, unlike nullopt, which would mean no
        // answer at all.
        EXPECT_EQ(d.answered(), juce::File()) << "a cancel answers the empty file";
    }
    {
        // Closed by its window without a word: still answered, with nothing.
        std::optional<juce::File> answer;
        {
            // The dialog is destroyed at the end of this scope without any button being pressed.
            // answer lives outside the scope, so the by-reference capture stays valid.
            BundleFileDialog closed(BundleKind::vst3(), folder.root,
                                    [&](const juce::File& f) { answer = f; });
        }
        // Any answer posted to the loop arrives only once messages are pumped.
        pumpMessages();
        EXPECT_EQ(answer, juce::File());
    }
}

TEST(BundleFileDialog, AStartThatDoesNotExistOpensTheNearestFolder)
{
    ScopedAppLookAndFeel look;
    Folder folder;
    // Neither missing nor missing/.vst3 exists, so the browser must fall back to root, the nearest
    // folder that does exist.
    Dialog d(BundleKind::vst3(), folder.root.getChildFile("missing/.vst3"));
    EXPECT_EQ(d.dialog.getBrowser().getRoot(), folder.root);
    EXPECT_FALSE(d.dialog.getOpenButton().isEnabled()) << "no file was made up from the missing name";
}

TEST(BundleKind, ItemsAreTheKindsFoldersAndForVst3ItsFiles)
{
    Folder folder;
    // For the set kind, a folder with the extension is an item but a plain file with the same
    // extension is not. For vst3, both folders and files count.
    const auto set = folder.root.getChildFile("Night.vrenrack");
    (void)set.createDirectory();
    const auto setFile = folder.root.getChildFile("Fake.vrenrack");
    (void)setFile.replaceWithText("a file");
    struct Case
    {
        const char* what;
        BundleKind kind;
        juce::File file;
        bool item;
        juce::File itemFor;
    };
    // itemFor maps a path to the item that contains it, or else to the path itself. For example,
    // Synth.so inside Synth.vst3 maps to the bundle, and Plain maps to Plain.
    const Case cases[] = {
        {"a bundle", BundleKind::vst3(), folder.bundle, true, folder.bundle},
        {"a file inside a bundle", BundleKind::vst3(),
         folder.bundle.getChildFile("Contents/x86_64-linux/Synth.so"), false, folder.bundle},
        {"a single-file module", BundleKind::vst3(), folder.module, true, folder.module},
        {"a plain folder", BundleKind::vst3(), folder.plain, false, folder.plain},
        {"a set", BundleKind::set(), set, true, set},
        {"a file named like a set", BundleKind::set(), setFile, false, setFile},
        {"a name that is only the extension", BundleKind::vst3(), folder.root.getChildFile(".vst3"), false,
         folder.root.getChildFile(".vst3")},
    };
    (void)folder.root.getChildFile(".vst3").createDirectory();
    // The .vst3 folder is created after the table, which holds only paths, so it exists before any
    // check runs. A name that is only the extension is never an item, even as a folder.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.kind.isItem(c.file), c.item);
        EXPECT_EQ(c.kind.itemFor(c.file), c.itemFor);
    }
}
