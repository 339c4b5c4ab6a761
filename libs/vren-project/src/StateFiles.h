#pragma once

#include "AtomicFile.h"
#include "Rack.h"
#include "RegularFile.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A set keeps each loaded plugin's state in its own file in the set folder's "plugin-states". Saving a set
// must never leave a document naming states that are not there or not its own: every save writes each
// state under a fresh name, project.json then commits the new names (the rename of a complete file is the
// one moment the set changes), and only after that are the files no slot names any more removed. A crash
// at any point leaves the previous set or the new one, whole.
namespace vren::project
{

/** A fresh name for a slot's state file: "voice-" or "fx-", 32 hexadecimal digits, ".vststate". */
std::string newStateFileName(core::SlotKind kind);

/** A slot's plugin state as it is now, or nothing when the slot holds no plugin. */
using StateSource = std::function<std::optional<std::string>(int track, const core::SlotSelection& slot)>;

struct StateWriteFailure
{
    int track = 0;
    core::SlotSelection slot;

    friend bool operator==(const StateWriteFailure&, const StateWriteFailure&) = default;
};

/** The first step of saving a set. Each slot whose source gives a state has it written, atomically and
    durably, into setFolder/"plugin-states" under a fresh name, which becomes the slot's stateRef. A slot
    whose write fails keeps its previous reference (and that file). Saving into another folder than
    previousSetFolder (Save As), a slot with no state now (its plugin not found) or whose write failed takes
    its stored state along: the file it refers to in previousSetFolder is copied under a fresh name, so the
    new set keeps every sound. Nothing is removed here: the previous files stay until project.json commits
    the new names (save removes them then). Creating the folder may throw std::filesystem::filesystem_error;
    a "plugin-states" that is a link is not written through (every slot with a state then fails). */
std::vector<StateWriteFailure> writeStateFiles(core::Rack& rack, const std::filesystem::path& setFolder,
                                               const StateSource& stateOf,
                                               const std::filesystem::path& previousSetFolder = {},
                                               storage::Flush flush = storage::Flush::Now);

/** A slot's stored state in setFolder/"plugin-states", read as a hostile file may be (see readRegularFile):
    bytes, or why not ("missing", "a link", "not a regular file", "larger than 512 MiB", ...). A reference
    that is not a bare file name, or a "plugin-states" that is a link, is refused. */
storage::RegularFileRead readStateFile(const std::filesystem::path& setFolder, const std::string& stateRef);

/** The last step: removes the state files in setFolder/"plugin-states" that no slot of the rack refers to,
    and the temporaries an interrupted write left there. Files named otherwise are left alone. */
void removeUnreferencedStateFiles(const core::Rack& rack, const std::filesystem::path& setFolder);

} // namespace vren::project
