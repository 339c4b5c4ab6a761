#pragma once

#include "PresetDefinition.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace vren::preset
{

/** A fresh version-4 UUID from the id generator shared with sets and templates. */
std::string generatePresetId();

/** The document text of a definition: 2-space indentation, no trailing newline, no extra keys. Throws
    std::runtime_error for a definition a document cannot carry (see jsonio::documentText). */
std::string toJsonString(const PresetDefinition& definition);

/** Parses and decodes document text; top-level keys it does not know are dropped. */
PresetDefinition fromJsonString(const std::string& text);

/** Writes the file atomically with the extra keys set among the known ones; throws
    "cannot write preset <path>" (with ": a value is not a finite number" for NaN or infinity, ": a string
    is not valid UTF-8" for text JSON cannot carry), and then leaves any previous file untouched. */
void save(const PresetFile& file, const std::filesystem::path& path);

/** Reads a preset file; throws "no preset at <path>", the JSON library's parse or type errors, or
    "preset schema_version <n> is newer than supported". */
PresetFile load(const std::filesystem::path& path);

namespace detail
{
nlohmann::json toJson(const PresetDefinition& definition);
PresetDefinition fromJson(nlohmann::json document);
const std::set<std::string, std::less<>>& knownTopLevelKeys();
} // namespace detail

} // namespace vren::preset
