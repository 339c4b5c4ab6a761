#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace olvar::rack::ui
{

/** Which glyph a rail entry shows. */
enum class RailIcon : std::int32_t
{
    Perform = 0,
    Browse = 1,
    Edit = 2,
    Setup = 3,
    Set = 4,
    Test = 5,
    FullScreen = 6,
    Panic = 7,
    Sequencer = 8
};

/** One item of the mode rail. */
struct RailEntry
{
    juce::String id;    // passed back on a tap ("perform", "browse", …)
    juce::String label; // caption under the icon
    RailIcon icon = RailIcon::Perform;
    bool lowerGroup = false; // sits in the bottom group (momentary actions)
    bool warning = false;    // drawn in the warning colour
    bool highlights = false; // highlighted while its id is the active one

    friend bool operator==(const RailEntry&, const RailEntry&) = default;
};

/** Where the rail's entries come from: a host may supply its own entries and screens. Message thread. */
class RailModel
{
public:
    virtual ~RailModel() = default;
    /** The entries, top group and bottom group in one sequence. */
    virtual const std::vector<RailEntry>& entries() const = 0;
    /** The screen to show for a custom entry (not owned), or null when the entry has none. */
    virtual juce::Component* contentFor(const juce::String& id);
};

/** The application's own rail: its screens and overlays at the top, momentary actions at the bottom. */
class RackDefaultRailModel : public RailModel
{
public:
    RackDefaultRailModel();
    const std::vector<RailEntry>& entries() const override { return list; }

private:
    std::vector<RailEntry> list;
};

} // namespace olvar::rack::ui
