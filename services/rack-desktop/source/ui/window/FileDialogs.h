#pragma once

#include "BundleChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vren::ui
{
/** The window's file dialogs: one at a time, asynchronous, answered on the message thread with the chosen
    file or the empty file for a cancel. Message thread only. */
class FileDialogs
{
public:
    /** What a dialog asks. */
    struct Request
    {
        juce::String title;
        juce::File initial;
        juce::String pattern;
        int flags = 0;
    };
    using Answer = std::function<void(const juce::File&)>;

    /** When set, dialogs are answered here instead of on screen (tests, automation): it must call back
        with the chosen file, or the empty file for a cancel. */
    std::function<void(const Request&, Answer)> hook;

    /** A file to open or a name to save under, in the framework's dialog (the desktop's when native). */
    void open(const Request& request, bool native, Answer done);
    /** One plugin or set: a folder of that kind is one item, never walked into. owner is the window the
        dialog belongs to; it gets the keyboard back when the dialog closes. */
    void chooseItem(const Request& request, BundleKind kind, juce::Component& owner, Answer done);

    /** A question answered with one of two or three buttons; the keyboard answers too: the first letter of
        a button's text, Escape for the last. */
    struct Question
    {
        juce::String title;
        juce::String message;
        juce::StringArray buttons;
    };
    /** Called with the index of the button chosen. */
    using Choice = std::function<void(int)>;
    /** When set, questions are answered here instead of on screen (tests, automation). */
    std::function<void(const Question&, Choice)> questionHook;
    /** Asks over the window of owner; done is called on the message thread once answered. */
    void ask(const Question& question, juce::Component& owner, Choice done);

    /** The framework's dialog last opened, while it lives. */
    juce::FileChooser* current() noexcept { return chooser.get(); }

private:
    std::unique_ptr<juce::FileChooser> chooser;
    BundleChooser bundles;
};

} // namespace vren::ui
