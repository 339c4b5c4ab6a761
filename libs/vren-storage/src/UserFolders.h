#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vren::storage
{

/** Reads an environment variable; nothing when it is not set. Tests hand their own. */
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

/** The process's own environment. */
Environment processEnvironment();

/** The base folders of the XDG base directory rules, as Linux programs find them: the variable when it
    holds an absolute path (a relative one is ignored, as the rules say), else the default below HOME.
    Nothing is created here. */
struct BaseFolders
{
    std::filesystem::path config; // XDG_CONFIG_HOME, default ~/.config
    std::filesystem::path data;   // XDG_DATA_HOME, default ~/.local/share
    std::filesystem::path cache;  // XDG_CACHE_HOME, default ~/.cache
    /** XDG_RUNTIME_DIR when it is set to an absolute path: private to the user, gone at log-out. */
    std::optional<std::filesystem::path> runtime;
};

BaseFolders baseFolders(const Environment& environment);

} // namespace vren::storage
