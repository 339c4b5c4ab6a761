#pragma once

#include <string_view>

namespace vren::storage
{

/** True for a plain file name that stays inside the folder it is joined to: not empty, no separators, not
    "." or "..", no longer than a file name may be. Ids and references read from documents become file
    names; anything else must never be joined to a folder. */
bool isBareFileName(std::string_view name) noexcept;

} // namespace vren::storage
