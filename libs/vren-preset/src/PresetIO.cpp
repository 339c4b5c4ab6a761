#include "PresetIO.h"

#include "JsonFields.h"
#include "ProjectId.h"

namespace vren::preset
{

using namespace project::jsonio;

std::string generatePresetId()
{
    return project::generateProjectId();
}

std::string toJsonString(const PresetDefinition& definition)
{
    return documentText(detail::toJson(definition));
}

PresetDefinition fromJsonString(const std::string& text)
{
    return detail::fromJson(json::parse(text));
}

void save(const PresetFile& file, const std::filesystem::path& path)
{
    auto document = detail::toJson(file.definition);
    for (const auto& [key, value] : file.extras)
        document[key] = value;
    writeDocumentFile(path, document, "cannot write preset " + path.string());
}

PresetFile load(const std::filesystem::path& path)
{
    auto document = json::parse(readDocumentFile(path, "no preset at " + path.string()));
    PresetFile file;
    // The unknown keys are moved out first, so the document itself can be handed over without a copy.
    const auto& known = detail::knownTopLevelKeys();
    file.extras = takeExtraKeys(
        document, [&](std::string_view key) { return known.find(key) != known.end(); }, "preset");
    file.definition = detail::fromJson(std::move(document));
    return file;
}

} // namespace vren::preset
