#include "FileNames.h"

namespace vren::storage
{

bool isBareFileName(std::string_view name) noexcept
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool isConfinedRelativePath(std::string_view path) noexcept
{
    if (path.empty())
        return false;
    for (;;)
    {
        const auto slash = path.find('/');
        if (!isBareFileName(path.substr(0, slash)))
            return false; // an empty step is also how an absolute path or a trailing '/' shows
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

} // namespace vren::storage
