/*
 * Turns a ProjectFile into a set folder's project.json and back. save builds one document from the
 * rack's tracks, their voice and effect slots, the A/B snapshots and any unknown top-level keys,
 * writes it atomically, and only then removes state files no slot names; commitAfterStates first
 * flushes the file system so states written earlier reach disk before the document that refers to
 * them. load reads and parses the file, migrates it to the current schema, then reads every field
 * with a fallback and clamps what could reach a plugin or the rack out of range. Unknown keys are
 * kept in extras and written back on the next save.
 */
#include "ProjectIO.h"

#include "AtomicFile.h"
#include "FileNames.h"
#include "JsonFields.h"
#include "ProjectId.h"
#include "StateFiles.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vren::project
{

using nlohmann::json;

namespace
{
using namespace storage::jsonio;

// Parameter values, snapshot values and the morph are normalised; a document cannot push them outside
// 0-1 and from there into a plugin or the morph arithmetic.
float toUnitFloat(const json& value)
{
    // Worked values: 1.5 reads as 1, -0.2 as 0, and 0.25 stays 0.25.
    return std::clamp(toFloat(value), 0.0f, 1.0f);
}

// Only a present value is clamped; the fallback is returned as given.
float readUnitFloat(const json& object, std::string_view key, float fallback)
{
    const auto* value = member(object, key);
    return value != nullptr ? toUnitFloat(*value) : fallback;
}

// ---- slots ---------------------------------------------------------------------------------------

json slotToJson(const core::Slot& slot)
{
    // Parameters go out as an object keyed by id, each value widened to double.
    json parameters = json::object();
    for (const auto& [id, value] : slot.parameters)
        parameters[id] = static_cast<double>(value);

    // A slot without a path gets a null identity, so no format is written on its own.
    json identity = nullptr;
    if (!slot.path.empty())
        identity = json{{"format", slot.format}, {"path", slot.path}};

    // The slot's kind is written but not read back: slotFromJson takes the kind from where the
    // slot sits, voice or effect list.
    json written{
        {"kind", core::slotKindName(slot.kind)},
        {"name", slot.name},
        {"preset_name", nullIfEmpty(slot.presetName)},
        {"target_type", core::targetTypeName(slot.targetType)},
        {"identity", std::move(identity)},
        {"state_ref", nullIfEmpty(slot.stateRef)},
        {"template_ref", nullIfEmpty(slot.templateRef)},
        {"parameters", std::move(parameters)},
        {"bypassed", slot.bypassed},
        {"input_device", nullIfEmpty(slot.inputDevice)},
        {"input_channel_base", slot.inputChannelBase},
    };
    // Written only when asked for: a set without it reads as before, in this version and older ones.
    if (slot.ownProcess)
        written["own_process"] = true;
    return written;
}

// A non-object throws; each missing field takes its default, so an empty object reads as an
// unnamed slot of target type "Empty" with no identity or state.
core::Slot slotFromJson(const json& object, core::SlotKind kind)
{
    requireObject(object);
    core::Slot slot;
    slot.kind = kind;
    slot.name = readString(object, "name", {});
    slot.presetName = readNullableString(object, "preset_name");
    slot.targetType = core::targetTypeFromName(readString(object, "target_type", "Empty"));
    slot.templateRef = readNullableString(object, "template_ref");
    // A null or non-object identity leaves format and path empty.
    if (const auto* identity = member(object, "identity"); identity != nullptr && identity->is_object())
    {
        slot.format = readString(*identity, "format", {});
        slot.path = readString(*identity, "path", {});
        // A plugin is named by its path: without one there is no identity, as the writer leaves it out.
        if (slot.path.empty())
            slot.format.clear();
    }
    // The reference is joined to the set's "plugin-states" folder when the plugin state is read and
    // written, so anything but a plain file name could reach outside the set. Such a slot loads without
    // a reference and gets a fresh name on its next save.
    slot.stateRef = readNullableString(object, "state_ref");
    if (!slot.stateRef.empty() && !storage::isBareFileName(slot.stateRef))
        slot.stateRef.clear();
    // A missing or non-object parameters value is ignored; each member is clamped to 0-1, and a
    // non-number member throws through toFloat.
    if (const auto* parameters = member(object, "parameters");
        parameters != nullptr && parameters->is_object())
        for (const auto& [id, value] : parameters->items())
            slot.parameters[id] = toUnitFloat(value);
    slot.bypassed = readBool(object, "bypassed", false);
    slot.inputDevice = readNullableString(object, "input_device");
    // Worked values under the rule below: 4 is kept, 3 and -2 become -1, and a missing key reads
    // as -1.
    slot.inputChannelBase = readInt(object, "input_channel_base", -1);
    // Optional and newer than the format: anything but true or false reads as in the app's process.
    if (const auto* own = member(object, "own_process"); own != nullptr && own->is_boolean())
        slot.ownProcess = own->get<bool>();
    // Inputs are used in stereo pairs starting on an even channel; anything else means none.
    if (slot.inputChannelBase < 0 || slot.inputChannelBase % 2 != 0)
        slot.inputChannelBase = -1;
    return slot;
}

// ---- snapshots -----------------------------------------------------------------------------------

json sideToJson(const std::vector<core::SnapshotEntry>& entries)
{
    // Reserving up front avoids regrowing the array for a large snapshot.
    json params = json::array();
    params.get_ref<json::array_t&>().reserve(entries.size());
    for (const auto& e : entries)
    {
        // Any kind but Fx is written as "voice".
        const bool fx = e.slot.kind == core::SlotKind::Fx;
        params.push_back(json{
            {"track", e.track},
            {"slot", fx ? "fx" : "voice"},
            // The index as it is, a voice's too: the reader keeps whatever a document gave, and a set must
            // load again exactly as it was saved.
            {"fx_index", e.slot.index},
            {"id", e.paramId},
            {"value", static_cast<double>(e.value)},
            {"discrete", e.discrete},
        });
    }
    return json{{"params", std::move(params)}};
}

// Returns null when the side is missing, null or not an object, or its "params" is missing or not
// an array; snapshotsFromJson then leaves that side absent.
const json* sideParams(const json& snapshots, std::string_view key)
{
    const auto* side = member(snapshots, key);
    if (side == nullptr || !side->is_object())
        return nullptr;
    const auto* params = member(*side, "params");
    return params != nullptr && params->is_array() ? params : nullptr;
}

// Each element must be an object or the whole load throws; an element that fails the check below
// is dropped silently, for example one with no "id" or with track -1.
std::vector<core::SnapshotEntry> snapshotSideFromJson(const json& params)
{
    std::vector<core::SnapshotEntry> entries;
    entries.reserve(params.size());
    for (const auto& element : params)
    {
        requireObject(element);
        core::SnapshotEntry e;
        e.track = readInt(element, "track", 0);
        e.slot.kind =
            readString(element, "slot", "voice") == "fx" ? core::SlotKind::Fx : core::SlotKind::Voice;
        e.slot.index = readInt(element, "fx_index", 0);
        e.paramId = readString(element, "id", {});
        e.value = readUnitFloat(element, "value", 0.0f);
        e.discrete = readBool(element, "discrete", false);
        // An entry for a track the rack does not have would make every later morph step fail.
        if (e.paramId.empty() || e.track < 0 || e.track >= core::Rack::trackCount)
            continue;
        entries.push_back(std::move(e));
    }
    return entries;
}

// ---- document ------------------------------------------------------------------------------------

constexpr std::array<std::string_view, 10> knownRootKeys{
    "schema_version", "project_id",     "origin", "paired_vren_project_id",
    "name",           "selected_track", "tracks", "scenes",
    "plock_lanes",    "snapshots",
};

// A linear search over ten names; takeExtraKeys uses it to leave the known keys out of extras.
bool isKnownRootKey(std::string_view key)
{
    return std::find(knownRootKeys.begin(), knownRootKeys.end(), key) != knownRootKeys.end();
}

// Scenes and p-lock lanes are always written as empty arrays. Extras are applied after the known
// keys, so an extra with a known name would replace it.
json buildDocument(const ProjectFile& file)
{
    const auto& project = file.project;
    json tracks = json::array();
    for (const auto& track : project.rack.tracks)
        tracks.push_back(detail::trackToJson(track));

    json root = {
        {"schema_version", currentSchemaVersion},
        {"project_id", project.projectId},
        {"origin", project.origin},
        {"paired_vren_project_id", nullIfEmpty(project.pairedVrenProjectId)},
        {"name", project.name},
        {"selected_track", project.rack.selectedTrack},
        {"tracks", std::move(tracks)},
        {"scenes", json::array()},
        {"plock_lanes", json::array()},
        {"snapshots", detail::snapshotsToJson(file.snapshots)},
    };
    for (const auto& [key, value] : file.extras)
        root[key] = value;
    return root;
}

} // namespace

namespace detail
{

// A missing voice is written as null, which trackFromJson skips; effects keep their order.
json trackToJson(const core::Track& track)
{
    json fx = json::array();
    for (const auto& slot : track.fx)
        fx.push_back(slotToJson(slot));

    return json{
        {"index", track.index},
        {"name", track.name},
        {"voice", track.voice ? slotToJson(*track.voice) : json(nullptr)},
        {"fx", std::move(fx)},
        {"selected_slot",
         {{"kind", core::slotKindName(track.selected.kind)}, {"fx_index", track.selected.index}}},
        {"selected_page", track.selectedPage},
        {"muted", track.muted},
        {"soloed", track.soloed},
    };
}

// Fills a track in place: voice is set only when present and not null, and effects are appended to
// what the track already holds.
void trackFromJson(const json& object, core::Track& track)
{
    requireObject(object);
    track.name = readString(object, "name", {});
    if (const auto* voice = member(object, "voice"); voice != nullptr && !voice->is_null())
        track.voice = slotFromJson(*voice, core::SlotKind::Voice);
    if (const auto* fx = member(object, "fx"); fx != nullptr && fx->is_array())
        for (const auto& element : *fx)
            if (track.fx.size() < core::Track::maxEffects)
                track.fx.push_back(slotFromJson(element, core::SlotKind::Fx));
    if (const auto* selected = member(object, "selected_slot"); selected != nullptr)
    {
        requireObject(*selected);
        // Any kind but "Fx", a missing one included, selects the voice.
        if (readString(*selected, "kind", "Voice") != "Fx")
        {
            track.selected = {core::SlotKind::Voice, 0};
            track.selectedPage = 0;
        }
        else if (const auto index = readInt(*selected, "fx_index", 0);
                 index >= 0 && static_cast<std::size_t>(index) < track.fx.size())
        {
            track.selected = {core::SlotKind::Fx, index};
            track.selectedPage = 0;
        }
    }
    track.selectedPage = readInt(object, "selected_page", 0);
    track.muted = readBool(object, "muted", false);
    track.soloed = readBool(object, "soloed", false);
}

// An absent side is written as null, which sideParams reads as absent, so hasA and hasB survive a
// save and a load.
json snapshotsToJson(const SnapshotsState& snapshots)
{
    return json{
        {"a", snapshots.hasA ? sideToJson(snapshots.a) : json(nullptr)},
        {"b", snapshots.hasB ? sideToJson(snapshots.b) : json(nullptr)},
        {"morph", static_cast<double>(snapshots.morph)},
    };
}

// A non-object, null included, gives the default state: no sides and a morph of 0.
SnapshotsState snapshotsFromJson(const json& value)
{
    SnapshotsState state;
    if (!value.is_object())
        return state;
    if (const auto* params = sideParams(value, "a"))
    {
        state.a = snapshotSideFromJson(*params);
        state.hasA = true;
    }
    if (const auto* params = sideParams(value, "b"))
    {
        state.b = snapshotSideFromJson(*params);
        state.hasB = true;
    }
    // The morph is clamped like any other unit value.
    state.morph = readUnitFloat(value, "morph", 0.0f);
    return state;
}

// A missing version reads as 0. Below 1, scenes and p-lock lanes are emptied and each track's
// selected page reset to 0. Version 1 passes unchanged, and any other version throws, for example
// "project schema_version 2 is newer than supported (1)". Either way the document ends stamped
// with the current version.
void migrateToCurrent(json& document)
{
    const auto version = readInt(document, "schema_version", 0);
    if (version < 1)
    {
        for (const char* key : {"scenes", "plock_lanes"})
            if (document.contains(key))
                document[key] = json::array();
        if (auto tracks = document.find("tracks"); tracks != document.end() && tracks->is_array())
            for (auto& track : *tracks)
                if (track.is_object() && track.contains("selected_page"))
                    track["selected_page"] = 0;
    }
    else if (version != currentSchemaVersion)
    {
        throw std::runtime_error("project schema_version " + std::to_string(version) +
                                 " is newer than supported (" + std::to_string(currentSchemaVersion) + ")");
    }
    document["schema_version"] = currentSchemaVersion;
}

} // namespace detail

// create_directories throws a filesystem_error before any document is written when a folder cannot
// be made.
void save(const ProjectFile& file, const std::filesystem::path& folder)
{
    for (const char* child : {"plugin-states", "thumbnails", "templates"})
        std::filesystem::create_directories(folder / child);

    writeDocumentFile(folder / "project.json", buildDocument(file),
                      "cannot write project.json in " + folder.string());
    // project.json is the commit point: only now may the state files of the previous save go.
    removeUnreferencedStateFiles(file.project.rack, folder);
}

// The flush must come first: committing the document before the state files it names are on disk
// could leave a set pointing at lost states.
void commitAfterStates(const ProjectFile& file, const std::filesystem::path& folder)
{
    if (!storage::syncFileSystemOf(folder))
        throw std::runtime_error("cannot flush the plugin states to disk");
    save(file, folder);
}

// The file is bounded by the project size limit and parsed with trailing text refused, so a
// document with anything after its value does not load.
ProjectFile load(const std::filesystem::path& folder)
{
    auto document =
        parseDocument(readDocumentFile(folder / "project.json", "no project.json in " + folder.string(),
                                       storage::limits::projectBytes),
                      "project.json", Trailing::Refused);
    detail::migrateToCurrent(document);

    ProjectFile file;
    auto& project = file.project;
    project.projectId = readString(document, "project_id", {});
    // A missing or empty id gets a fresh one, so every loaded set has an id, and the new one is
    // written on the next save.
    if (project.projectId.empty())
        project.projectId = storage::generateProjectId();
    project.origin = readString(document, "origin", "vren-rack");
    project.pairedVrenProjectId = readNullableString(document, "paired_vren_project_id");
    project.name = readString(document, "name", "Untitled");

    if (const auto* tracks = member(document, "tracks"); tracks != nullptr && tracks->is_array())
    {
        for (const auto& element : *tracks)
        {
            // Each element must be an object or the load throws; a missing index reads as -1, and
            // any index outside the rack is skipped.
            const auto index = readInt(requireObject(element), "index", -1);
            if (index >= 0 && index < core::Rack::trackCount)
                detail::trackFromJson(element, project.rack.track(index));
        }
    }

    // An out-of-range selection keeps the rack's default.
    if (const auto selected = readInt(document, "selected_track", 0);
        selected >= 0 && selected < core::Rack::trackCount)
        project.rack.setSelectedTrack(selected);

    // A missing snapshots key leaves the default state; a present non-object also reads as default
    // through snapshotsFromJson.
    if (const auto* snapshots = member(document, "snapshots"))
        file.snapshots = detail::snapshotsFromJson(*snapshots);

    // Keys outside knownRootKeys are kept here and written back by buildDocument, so a document
    // from a newer writer keeps them across a save.
    file.extras = takeExtraKeys(document, isKnownRootKey, "project.json");
    return file;
}

} // namespace vren::project
