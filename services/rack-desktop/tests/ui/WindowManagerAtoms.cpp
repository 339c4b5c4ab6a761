#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace olvar::testing
{

bool internWindowManagerAtoms()
{
    // Kept open: a display resets (forgetting its atoms) when its last client leaves.
    static Display* display = []
    {
        auto* d = XOpenDisplay(nullptr);
        if (d != nullptr)
            for (const char* atom : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
                                     "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"})
                XInternAtom(d, atom, False);
        return d;
    }();
    return display != nullptr;
}

} // namespace olvar::testing
