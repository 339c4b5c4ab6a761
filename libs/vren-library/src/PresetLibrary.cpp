/*
 * Lays out the folders of a content library, creates them, saves presets with their templates,
 * lists preset ids and reads one preset back with its artwork. Every folder comes from
 * LibraryPaths::under, so all the functions share one layout.
 */
#include "PresetLibrary.h"

#include "AssetImporter.h"
#include "FileNames.h"
#include "PresetIO.h"
#include "TemplateIO.h"

#include <stdexcept>
#include <system_error>

namespace vren::library
{

namespace fs = std::filesystem;

LibraryPaths LibraryPaths::under(const fs::path& root)
{
    // Positional initialization: the order must match the field order of LibraryPaths, root
    // through registry.
    return {root,           root / "presets", root / "templates", root / "plugin-states", root / "assets",
            root / "index", root / "registry"};
}

void initLibrary(const fs::path& root)
{
    const auto paths = LibraryPaths::under(root);
    // Creating assets/"plugins" also creates assets, and create_directories makes root when it is
    // missing.
    for (const auto& folder : {paths.presets, paths.templates, paths.pluginStates, paths.assets / "plugins",
                               paths.index, paths.registry})
    {
        // Each folder gets its own error code, so one that fails does not stop the rest.
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
}

namespace
{
// Ids become file names; one that is not a plain name (say "../x") would write outside the library.
fs::path documentPath(const fs::path& folder, const std::string& id, const char* what)
{
    const auto name = id + ".json";
    if (!storage::isBareFileName(name))
        throw std::runtime_error(std::string("cannot write ") + what + " " + (folder / name).string());
    return folder / name;
}
} // namespace

// The template is saved first and the preset is pointed at its id; if that save throws, no preset
// is written. file is taken by value, so setting templateRef leaves the caller's object unchanged.
void addPreset(const LibraryPaths& paths, preset::PresetFile file, const tmpl::VrenTemplate* withTemplate)
{
    if (withTemplate != nullptr)
    {
        tmpl::save(tmpl::TemplateFile{*withTemplate, {}},
                   documentPath(paths.templates, withTemplate->templateId, "template"));
        file.definition.templateRef = withTemplate->templateId;
    }
    preset::save(file, documentPath(paths.presets, file.definition.presetId, "preset"));
}

std::vector<std::string> listPresetIds(const LibraryPaths& paths)
{
    std::vector<std::string> ids;
    std::error_code error;
    for (fs::directory_iterator it(paths.presets, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".json")
            ids.push_back(it->path().stem().string());
    return ids;
}

LibraryEntry readEntry(const LibraryPaths& paths, const std::string& presetId)
{
    LibraryEntry entry;
    // Load errors propagate to the caller.
    entry.definition = preset::load(paths.presets / (presetId + ".json")).definition;
    entry.templateRef = entry.definition.templateRef;
    // References are read as paths below the library folder: one that would leave it is no reference.
    if (storage::isConfinedRelativePath(entry.definition.loadRef))
        entry.loadRef = entry.definition.loadRef;

    const auto& identity = entry.definition.pluginIdentity;
    // Artwork is looked up by the plugin identity only, not by the metadata vendor and product,
    // and not at all when both identity names are empty.
    if (identity.vendor.empty() && identity.product.empty())
        return entry;
    const auto key = asset::assetSlug(identity.vendor, identity.product);
    for (const auto& e : asset::readManifest(paths.assets / "manifest.json").entries)
    {
        // The first manifest entry with the same slug and a reference confined below the assets
        // folder wins.
        if (asset::assetSlug(e.vendor, e.product) == key && storage::isConfinedRelativePath(e.ref))
        {
            entry.imageRef = "assets/" + e.ref;
            break;
        }
    }
    return entry;
}

} // namespace vren::library
