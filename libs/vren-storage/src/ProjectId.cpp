/*
 * Fills a UUID template from the random device: each 'x' becomes a random hex digit, and each 'y'
 * becomes 8, 9, a or b.
 */
#include "ProjectId.h"

#include <random>

namespace vren::storage
{

std::string generateProjectId()
{
    static constexpr char hex[] = "0123456789abcdef";
    static constexpr char variant[] = "89ab";
    std::random_device device("/dev/urandom");

    std::string id = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    for (auto& c : id)
    {
        if (c == 'x')
            c = hex[device() & 15u];
        else if (c == 'y')
            c = variant[device() & 3u];
    }
    return id;
}

} // namespace vren::storage
