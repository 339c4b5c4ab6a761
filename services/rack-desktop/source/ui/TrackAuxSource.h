#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace olvar::rack::ui
{

/** A short text a host shows on one track card, with how loudly to show it. */
struct TrackAuxBadge
{
    juce::String text;   // nothing is drawn when empty
    bool accent = false; // drawn in the accent colour
    bool alert = false;  // drawn in the light accent; wins over accent

    friend bool operator==(const TrackAuxBadge&, const TrackAuxBadge&) = default;
};

/** Lets a host of the perform screen attach per-track content of its own: a toggle button in the selected
    track's header that swaps the macro pages for the host's component, and a badge on every track card.
    The application attaches none; this is an extension point for other hosts of the views. The perform
    view asks for badges four times a second while a source is attached. Message thread only. */
class TrackAuxSource
{
public:
    virtual ~TrackAuxSource() = default;

    /** The caption of the toggle button in the selected track's header. */
    virtual juce::String buttonLabel() = 0;

    /** What the card of the track (0-15) shows in its bottom-left corner. */
    virtual TrackAuxBadge badgeFor(int track) = 0;

    /** The content shown in place of the macro pages while the toggle is on; not owned, may be null. */
    virtual juce::Component* component() = 0;

    /** The track (0-15) the perform screen now shows; told once per change. */
    virtual void selectedTrackChanged(int track) = 0;
};

} // namespace olvar::rack::ui
