/*
 * Ties the template model to the shared JSON document helpers. Ids come from the project id
 * generator. Text goes through documentText, and through parseDocument with trailing text refused.
 * Files go through saveWithExtras and loadWithExtras, which carry the template's extras alongside
 * the known keys.
 */
#include "TemplateIO.h"

#include "JsonFields.h"
#include "ProjectId.h"

namespace vren::tmpl
{

using namespace storage::jsonio;

std::string generateTemplateId()
{
    return storage::generateProjectId();
}

std::string toJsonString(const VrenTemplate& tmpl)
{
    return documentText(detail::toJson(tmpl));
}

VrenTemplate fromJsonString(const std::string& text)
{
    return detail::fromJson(parseDocument(text, "template", Trailing::Refused));
}

void save(const TemplateFile& file, const std::filesystem::path& path)
{
    saveWithExtras(detail::toJson(file.tmpl), file.extras, path, "cannot write template " + path.string());
}

TemplateFile load(const std::filesystem::path& path)
{
    // Passes the missing-file message, the template size limit, the known keys and a decoder that
    // takes the document by value and moves it on.
    auto [tmpl, extras] = loadWithExtras(
        path, "no template at " + path.string(), storage::limits::templateBytes, detail::knownTopLevelKeys(),
        "template", [](json document) { return detail::fromJson(std::move(document)); });
    return {std::move(tmpl), std::move(extras)};
}

} // namespace vren::tmpl
