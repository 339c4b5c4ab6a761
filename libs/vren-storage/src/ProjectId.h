#pragma once

#include <string>

namespace vren::storage
{

/** A fresh version-4 UUID, 36 lower-case characters, drawn from "/dev/urandom". Projects, presets and
    templates share it. Throws when the random device cannot be opened or read. */
std::string generateProjectId();

} // namespace vren::storage
