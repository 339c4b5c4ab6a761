#include "FileNames.h"

namespace vren::storage
{

bool isBareFileName(std::string_view name) noexcept
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace vren::storage
