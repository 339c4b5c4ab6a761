#pragma once

#include "Rack.h"
#include "SnapshotPair.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vren::project
{

/** The saved A/B snapshots of a set. */
struct SnapshotsState
{
    bool hasA = false;
    bool hasB = false;
    std::vector<core::SnapshotEntry> a;
    std::vector<core::SnapshotEntry> b;
    float morph = 0.0f;

    friend bool operator==(const SnapshotsState&, const SnapshotsState&) = default;
};

/** Everything a set document holds. */
struct ProjectFile
{
    ProjectFile()
    {
        project.name = "Untitled set";
        project.origin = "vren-rack";
    }

    core::Project project;
    SnapshotsState snapshots;
    // Top-level keys of a loaded document that this version does not know; written back unchanged.
    std::map<std::string, nlohmann::json> extras;

    friend bool operator==(const ProjectFile&, const ProjectFile&) = default;
};

} // namespace vren::project
