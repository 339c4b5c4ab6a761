/*
 * Defines the in-memory form of a template: plain aggregates of strings, vectors and floats that
 * describe one plugin or chain, its identity, control pages, macros, normalisation and provenance.
 * Every struct defaults operator==, so whole templates compare member by member, which the
 * round-trip tests rely on. TemplateFile pairs a template with the top-level JSON keys read from a
 * file but not mapped to a field, so saving writes them back.
 */
#pragma once

#include "Rack.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vren::tmpl
{

// The document stores a word for each kind, not these numbers.
enum class TemplateKind : std::int32_t
{
    Instrument = 0,
    Fx = 1,
    FxChain = 2,
};

struct PluginIdentity
{
    std::string format;
    std::string vendor;
    std::string name;
    std::string uniqueId;
    std::string version;

    friend bool operator==(const PluginIdentity&, const PluginIdentity&) = default;
};

struct SemanticMetadata
{
    std::string category;
    std::string subcategory;
    std::vector<std::string> tags;
    std::vector<std::string> character;

    friend bool operator==(const SemanticMetadata&, const SemanticMetadata&) = default;
};

struct NormalizationMapping
{
    std::string conceptName; // "concept" in the document (a keyword in C++20)
    std::string sourceParamId;
    std::string sourceParamName;
    // A mapping read without a confidence keeps this 1.0.
    float confidence = 1.0f;

    friend bool operator==(const NormalizationMapping&, const NormalizationMapping&) = default;
};

struct Encoder
{
    std::int32_t index = 0;
    std::int32_t memberIndex = -1; // the chain member the parameter belongs to; -1 for none
    core::ParameterDescriptor descriptor;

    friend bool operator==(const Encoder&, const Encoder&) = default;
};

struct Page
{
    std::string name;
    std::string shortName;
    std::vector<Encoder> encoders;

    friend bool operator==(const Page&, const Page&) = default;
};

struct MacroTarget
{
    std::string paramId;
    // A target read without a depth keeps this 1.0.
    float depth = 1.0f;

    friend bool operator==(const MacroTarget&, const MacroTarget&) = default;
};

struct Macro
{
    std::string name;
    std::vector<MacroTarget> targets;

    friend bool operator==(const Macro&, const Macro&) = default;
};

struct ControlMapping
{
    std::vector<Page> voicePages;
    std::vector<Page> fxPages;
    std::vector<Page> chainPages;
    std::vector<Macro> macros;

    friend bool operator==(const ControlMapping&, const ControlMapping&) = default;
};

struct Provenance
{
    // A document with no provenance reads as source "manual" with confidence 1.0, taken from these
    // defaults.
    std::string source = "manual";
    std::string sourceVersion;
    std::string importedAt;
    float confidence = 1.0f;

    friend bool operator==(const Provenance&, const Provenance&) = default;
};

struct ChainMember
{
    PluginIdentity identity;
    // An empty reference is written as null.
    std::string templateRef;

    friend bool operator==(const ChainMember&, const ChainMember&) = default;
};

/** How one plugin (or chain) is presented for performance: pages of encoders, macros, normalisation. */
struct VrenTemplate
{
    std::string templateId;
    TemplateKind kind = TemplateKind::Instrument;
    std::string publicName;
    PluginIdentity identity;
    // The text is held as it came. On encoding it becomes a JSON value, a plain string or null,
    // depending on whether it parses and is valid UTF-8.
    std::string rawSource; // JSON text
    SemanticMetadata semanticMetadata;
    std::vector<NormalizationMapping> normalization;
    ControlMapping controlMapping;
    std::vector<std::string> favorites;
    std::vector<std::string> suggestedPlockLanes;
    Provenance provenance;
    std::vector<ChainMember> chain;

    friend bool operator==(const VrenTemplate&, const VrenTemplate&) = default;
};

/** A template as stored in a file, with the top-level keys this version does not know. */
struct TemplateFile
{
    VrenTemplate tmpl;
    // std::map keeps these keys ordered by name, and each value stays as parsed JSON.
    std::map<std::string, nlohmann::json> extras;

    friend bool operator==(const TemplateFile&, const TemplateFile&) = default;
};

} // namespace vren::tmpl
