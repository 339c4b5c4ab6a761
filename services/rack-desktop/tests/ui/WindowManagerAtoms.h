#pragma once

namespace olvar::testing
{

/** Interns the atoms a window manager would have: JUCE only looks them up, and a window put on a bare
    display without them aborts. False without a display. Kept apart because X11's headers define macros
    (None, Bool, …) that collide with GoogleTest's. */
bool internWindowManagerAtoms();

} // namespace olvar::testing
