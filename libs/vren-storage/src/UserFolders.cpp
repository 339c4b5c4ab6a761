#include "UserFolders.h"

#include <cstdlib>

namespace vren::storage
{

Environment processEnvironment()
{
    return [](const std::string& name) -> std::optional<std::string>
    {
        if (const char* value = std::getenv(name.c_str()))
            return std::string(value);
        return std::nullopt;
    };
}

namespace
{
std::optional<std::filesystem::path> absoluteFrom(const Environment& environment, const char* name)
{
    const auto value = environment(name);
    if (!value || value->empty())
        return std::nullopt;
    std::filesystem::path path(*value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}
} // namespace

BaseFolders baseFolders(const Environment& environment)
{
    // Without a usable HOME there is no per-user folder at all; the working folder is the least surprising
    // stand-in (a service account, a test with HOME unset).
    const auto home = absoluteFrom(environment, "HOME").value_or(std::filesystem::path("."));
    BaseFolders folders;
    folders.config = absoluteFrom(environment, "XDG_CONFIG_HOME").value_or(home / ".config");
    folders.data = absoluteFrom(environment, "XDG_DATA_HOME").value_or(home / ".local" / "share");
    folders.cache = absoluteFrom(environment, "XDG_CACHE_HOME").value_or(home / ".cache");
    folders.runtime = absoluteFrom(environment, "XDG_RUNTIME_DIR");
    return folders;
}

} // namespace vren::storage
