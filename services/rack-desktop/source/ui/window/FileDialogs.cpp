/*
 * Runs the app's file and question dialogs. When hook or questionHook is set, a request goes to it
 * along with its completion, and no window opens. Otherwise open keeps a FileChooser in chooser so
 * it outlives its async launch, ask shows an AlertWindow, and chooseItem goes through bundles. ask
 * and chooseItem give the keyboard back to the owner if it is still showing.
 */
#include "FileDialogs.h"

namespace vren::ui
{
void FileDialogs::open(const Request& request, bool native, Answer done)
{
    // The chooser is built even when hook answers, replacing any previous one.
    chooser =
        std::make_unique<juce::FileChooser>(request.title, request.initial, request.pattern, native, false);
    if (hook)
    {
        hook(request, std::move(done));
        return;
    }
    chooser->launchAsync(request.flags,
                         [done = std::move(done)](const juce::FileChooser& fc) { done(fc.getResult()); });
}

void FileDialogs::ask(const Question& question, juce::Component& owner, Choice done)
{
    if (questionHook)
    {
        questionHook(question, std::move(done));
        return;
    }
    auto options = juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::NoIcon)
                       .withTitle(question.title)
                       .withMessage(question.message)
                       .withAssociatedComponent(&owner);
    for (const auto& button : question.buttons)
        options = options.withButton(button);
    // The framework numbers the buttons 1, 2, ... and the last 0.
    const int count = question.buttons.size();
    const juce::Component::SafePointer<juce::Component> safe(&owner);
    juce::AlertWindow::showAsync(options,
                                 [safe, count, done = std::move(done)](int result)
                                 {
                                     if (safe != nullptr && safe->isShowing())
                                         safe->grabKeyboardFocus();
                                     // Maps the framework's numbers to button positions: with
                                     // three buttons, 1 gives 0, 2 gives 1, and 0 gives 2.
                                     done(result == 0 ? count - 1 : result - 1);
                                 });
}

void FileDialogs::chooseItem(const Request& request, BundleKind kind, juce::Component& owner, Answer done)
{
    // Any chooser from open is released, because bundles runs its own dialog.
    chooser.reset();
    if (hook)
    {
        hook(request, [kind, done = std::move(done)](const juce::File& chosen)
             { done(chosen == juce::File() ? chosen : kind.itemFor(chosen)); });
        return;
    }
    const juce::Component::SafePointer<juce::Component> safe(&owner);
    bundles.choose(request.title, std::move(kind), request.initial, owner.getTopLevelComponent(),
                   [safe, done = std::move(done)](const juce::File& chosen)
                   {
                       // If the owner has gone, done is not called at all.
                       if (safe == nullptr)
                           return;
                       // The dialog had the keys; the window's shortcuts work again at once.
                       if (safe->isShowing())
                           safe->grabKeyboardFocus();
                       done(chosen);
                   });
}

} // namespace vren::ui
