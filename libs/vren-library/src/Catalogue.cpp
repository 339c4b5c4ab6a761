#include "Catalogue.h"

#include "PresetLibrary.h"

#include <fstream>
#include <system_error>

namespace vren::library
{
namespace
{
// The index readers answer a file they cannot open with no cards, the same as no file at all; only the
// second is a library that simply has nothing in it yet.
bool existsButCannotBeOpened(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return false;
    return !std::filesystem::is_regular_file(file, error) || !std::ifstream(file).is_open();
}

template <class Read, class Cards>
bool readInto(Read read, Cards& cards, const std::filesystem::path& file)
{
    try
    {
        cards = read();
        return cards.empty() && existsButCannotBeOpened(file);
    }
    catch (const std::exception&)
    {
        cards.clear();
        return true;
    }
}
} // namespace

Catalogue readCatalogue(const std::filesystem::path& root)
{
    Catalogue catalogue;
    catalogue.root = root;
    const auto paths = LibraryPaths::under(root);
    catalogue.presetsUnreadable =
        readInto([&] { return readIndex(paths); }, catalogue.presets, paths.index / "browser-index.json");
    catalogue.pluginsUnreadable = readInto([&] { return readPluginIndex(paths); }, catalogue.plugins,
                                           paths.index / "plugin-index.json");
    return catalogue;
}

} // namespace vren::library
