#include "TemplateIO.h"

#include "JsonFields.h"
#include "ProjectId.h"

namespace vren::tmpl
{

using namespace project::jsonio;

std::string generateTemplateId()
{
    return project::generateProjectId();
}

std::string toJsonString(const VrenTemplate& tmpl)
{
    return documentText(detail::toJson(tmpl));
}

VrenTemplate fromJsonString(const std::string& text)
{
    return detail::fromJson(json::parse(text));
}

void save(const TemplateFile& file, const std::filesystem::path& path)
{
    auto document = detail::toJson(file.tmpl);
    for (const auto& [key, value] : file.extras)
        document[key] = value;
    writeDocumentFile(path, document, "cannot write template " + path.string());
}

TemplateFile load(const std::filesystem::path& path)
{
    auto document = json::parse(readDocumentFile(path, "no template at " + path.string()));
    TemplateFile file;
    // The unknown keys are moved out first, so the document itself can be handed over without a copy.
    const auto& known = detail::knownTopLevelKeys();
    file.extras = takeExtraKeys(
        document, [&](std::string_view key) { return known.find(key) != known.end(); }, "template");
    file.tmpl = detail::fromJson(std::move(document));
    return file;
}

} // namespace vren::tmpl
