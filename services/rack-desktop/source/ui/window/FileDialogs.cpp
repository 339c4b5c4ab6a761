#include "FileDialogs.h"

namespace vren::ui
{
void FileDialogs::open(const Request& request, bool native, Answer done)
{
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

void FileDialogs::chooseItem(const Request& request, BundleKind kind, juce::Component& owner, Answer done)
{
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
                       if (safe == nullptr)
                           return;
                       // The dialog had the keys; the window's shortcuts work again at once.
                       if (safe->isShowing())
                           safe->grabKeyboardFocus();
                       done(chosen);
                   });
}

} // namespace vren::ui
