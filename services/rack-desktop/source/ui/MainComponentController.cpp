// Hardware controller actions: the session does what they ask of the rack; the rail and the macro pages
// are the window's.

#include "MainComponent.h"

void MainComponent::handleControllerAction(const vren::app::ControllerRouter::Action& action)
{
    using Kind = vren::app::RackSession::ControlRequest::Kind;
    const auto request = session.handleControllerAction(action);
    switch (request.kind)
    {
    case Kind::Refresh:
        refresh();
        return;
    case Kind::MacroMoved:
        pushMorphedRowValues();
        return;
    case Kind::RailEntry:
    {
        int count = 0;
        for (const auto& entry : railModel->entries())
            if (!entry.lowerGroup && count++ == request.index)
            {
                // Copied: activating an entry may change what the rail model lists.
                const auto id = entry.id;
                activateRailEntry(id);
                return;
            }
        return;
    }
    case Kind::None:
        return;
    }
}

void MainComponent::doToggleMidiLock()
{
    session.toggleMidiLock();
    refresh();
}
