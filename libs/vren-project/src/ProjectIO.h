#pragma once

#include "ProjectFile.h"
#include "ProjectId.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace vren::project
{
/** The one random identifier generator projects, presets and templates share (it lives below all three). */
using vren::storage::generateProjectId;

inline constexpr int currentSchemaVersion = 1;

/** Writes the set folder: creates it with "plugin-states", "thumbnails" and "templates", then replaces
    "project.json" atomically and durably (the commit point of a set save), so a failed save leaves the
    previous document as it was; after that, removes the state files no slot refers to any more
    (removeUnreferencedStateFiles).
    Throws std::runtime_error "cannot write project.json in <folder>", with ": a value is not a finite
    number" when the record holds NaN or infinity and ": a string is not valid UTF-8" when a name or path
    in it is not UTF-8 (nothing is written then), or std::filesystem::filesystem_error when the folders
    cannot be made. A set is one document: a slot whose path JSON cannot carry is not dropped silently. */
void save(const ProjectFile& file, const std::filesystem::path& folder);

/** Saves a set whose state files were written without a flush each (writeStateFiles with Flush::Later):
    the file system that holds the folder is flushed once, then the document is committed (save). A large
    set so costs one flush, not two per state file. Throws as save does, and std::runtime_error "cannot
    flush the plugin states to disk" before the document is touched when the flush fails. */
void commitAfterStates(const ProjectFile& file, const std::filesystem::path& folder);

/** Reads and migrates the folder's "project.json". Throws "no project.json in <folder>", nlohmann's
    parse or type errors, or the schema error of a newer document; never returns half a record. */
ProjectFile load(const std::filesystem::path& folder);

namespace detail
{
nlohmann::json trackToJson(const core::Track& track);
void trackFromJson(const nlohmann::json& object, core::Track& track);
nlohmann::json snapshotsToJson(const SnapshotsState& snapshots);
SnapshotsState snapshotsFromJson(const nlohmann::json& value);
void migrateToCurrent(nlohmann::json& document);
} // namespace detail

} // namespace vren::project
