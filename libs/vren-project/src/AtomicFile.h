#pragma once

#include <filesystem>
#include <string_view>

namespace vren::project
{

/** Replaces target with contents so that readers see either the old file or the new one, never a
    truncated mix: a temporary file in the same folder is written, flushed to disk and renamed over the
    target. A symlink at target is replaced, not written through. Returns false (leaving target
    untouched and no temporary behind) when any step fails. */
bool writeFileAtomically(const std::filesystem::path& target, std::string_view contents) noexcept;

} // namespace vren::project
