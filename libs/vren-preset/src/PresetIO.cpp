/*
 * Moves presets between definitions, text and files: the string functions call the detail codecs
 * directly and carry no extras, while save and load pass the same codecs and knownTopLevelKeys to
 * the shared jsonio helpers, which keep unknown top-level keys as extras.
 */
#include "PresetIO.h"

#include "JsonFields.h"
#include "ProjectId.h"

namespace vren::preset
{

using namespace storage::jsonio;

std::string generatePresetId()
{
    return storage::generateProjectId();
}

std::string toJsonString(const PresetDefinition& definition)
{
    return documentText(detail::toJson(definition));
}

PresetDefinition fromJsonString(const std::string& text)
{
    // Trailing::Refused makes text after the document, such as "{} {}", a parse error.
    return detail::fromJson(parseDocument(text, "preset", Trailing::Refused));
}

void save(const PresetFile& file, const std::filesystem::path& path)
{
    saveWithExtras(detail::toJson(file.definition), file.extras, path,
                   "cannot write preset " + path.string());
}

PresetFile load(const std::filesystem::path& path)
{
    auto [definition, extras] = loadWithExtras(
        path, "no preset at " + path.string(), storage::limits::presetBytes, detail::knownTopLevelKeys(),
        "preset", [](json document) { return detail::fromJson(std::move(document)); });
    return {std::move(definition), std::move(extras)};
}

} // namespace vren::preset
