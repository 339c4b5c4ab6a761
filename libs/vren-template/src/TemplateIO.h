#pragma once

#include "VrenTemplate.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace vren::tmpl
{

/** A fresh version-4 UUID from the id generator shared with sets and presets. */
std::string generateTemplateId();

/** The document text: 2-space indentation, no trailing newline, no extra keys. Throws std::runtime_error
    for a template a document cannot carry (see jsonio::documentText). */
std::string toJsonString(const VrenTemplate& tmpl);

/** Parses and decodes document text; top-level keys it does not know are dropped. */
VrenTemplate fromJsonString(const std::string& text);

/** Writes the file atomically; throws "cannot write template <path>" (with ": a value is not a finite
    number" for NaN or infinity, ": a string is not valid UTF-8" for text JSON cannot carry), and then
    leaves any previous file untouched. */
void save(const TemplateFile& file, const std::filesystem::path& path);

/** Reads a template file; throws "no template at <path>", the JSON library's parse or type errors, or
    "template schema_version <n> is newer than supported". */
TemplateFile load(const std::filesystem::path& path);

namespace detail
{
nlohmann::json toJson(const VrenTemplate& tmpl);
VrenTemplate fromJson(nlohmann::json document);
const std::set<std::string, std::less<>>& knownTopLevelKeys();
} // namespace detail

} // namespace vren::tmpl
