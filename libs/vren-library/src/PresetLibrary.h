#pragma once

#include "PresetDefinition.h"
#include "VrenTemplate.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vren::library
{

/** The folders of one content library. Pure path composition: nothing is touched on disk. */
struct LibraryPaths
{
    std::filesystem::path root;
    std::filesystem::path presets;
    std::filesystem::path templates;
    std::filesystem::path pluginStates;
    std::filesystem::path assets;
    std::filesystem::path index;
    std::filesystem::path registry;

    static LibraryPaths under(const std::filesystem::path& root);

    friend bool operator==(const LibraryPaths&, const LibraryPaths&) = default;
};

/** Creates the library's folders; folders that cannot be created are skipped silently. */
void initLibrary(const std::filesystem::path& root);

/** One preset as read back from a library. */
struct LibraryEntry
{
    preset::PresetDefinition definition;
    std::string templateRef;
    std::string loadRef;
    std::string imageRef; // "assets/" + the manifest reference of the preset's artwork, or empty

    friend bool operator==(const LibraryEntry&, const LibraryEntry&) = default;
};

/** Saves the template (when given; the preset then refers to it) and then the preset. The savers'
    errors propagate. */
void addPreset(const LibraryPaths& paths, preset::PresetFile file, const tmpl::VrenTemplate* withTemplate);

/** The ids of the ".json" documents directly in the presets folder, in directory order. */
std::vector<std::string> listPresetIds(const LibraryPaths& paths);

/** Loads one preset and resolves its artwork from the manifest by its plugin identity. */
LibraryEntry readEntry(const LibraryPaths& paths, const std::string& presetId);

} // namespace vren::library
