/*
 * Gives the base rail model its default of no custom screen, and fills the application's own rail
 * with fixed entries that entries() returns by reference.
 */
#include "RailModel.h"

namespace olvar::rack::ui
{

juce::Component* RailModel::contentFor(const juce::String&)
{
    return nullptr;
}

// Field order is id, label, icon, lowerGroup, warning, highlights: Perform and Setup highlight,
// Full, Test and Panic sit in the lower group, and only Panic is drawn in the warning colour.
RackDefaultRailModel::RackDefaultRailModel()
    : list{
          {"perform", "Perform", RailIcon::Perform, false, false, true},
          {"browse", "Browse", RailIcon::Browse, false, false, false},
          {"edit", "Edit", RailIcon::Edit, false, false, false},
          {"seq", "SEQ", RailIcon::Sequencer, false, false, false},
          {"set", "Set", RailIcon::Set, false, false, false},
          {"setup", "Setup", RailIcon::Setup, false, false, true},
          {"full", "Full", RailIcon::FullScreen, true, false, false},
          {"test", "Test", RailIcon::Test, true, false, false},
          {"panic", "Panic", RailIcon::Panic, true, true, false},
      }
{
}

} // namespace olvar::rack::ui
