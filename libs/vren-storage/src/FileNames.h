#pragma once

#include <string_view>

namespace vren::storage
{

/** True for a plain file name that stays inside the folder it is joined to: not empty, no separators, not
    "." or "..", no longer than a file name may be. Ids and references read from documents become file
    names; anything else must never be joined to a folder. */
bool isBareFileName(std::string_view name) noexcept;

/** True for a relative path that stays inside the folder it is joined to: one or more bare file names
    (isBareFileName) joined by '/', so nothing absolute, no "." or ".." step, no empty step, no backslash.
    References that name a file below a library folder ("plugin-states/x.vststate", "plugins/key.png")
    are read as paths only when they pass. */
bool isConfinedRelativePath(std::string_view path) noexcept;

} // namespace vren::storage
