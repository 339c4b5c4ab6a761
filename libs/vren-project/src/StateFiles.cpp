/*
 * Keeps each rack slot's plugin state in its own file under the set folder's "plugin-states", and
 * does the state-file steps of saving. writeStateFiles walks every slot. It writes a freshly named
 * file for each state the source yields, or copies the stored file across when saving into another
 * folder, and points the slot's stateRef at the new name. readStateFile reads a referenced file
 * back within the plugin-state size limit. removeUnreferencedStateFiles deletes files matching our
 * naming that no slot refers to, so it must run only after project.json has committed the new
 * names. Random fresh names mean a save never overwrites a file the previous document still names.
 */
#include "StateFiles.h"

#include "AtomicFile.h"
#include "DocumentLimits.h"
#include "FileNames.h"
#include "ProjectIO.h"

#include <algorithm>
#include <random>
#include <set>

namespace vren::project
{

namespace
{
constexpr std::string_view stateSuffix = ".vststate";
// Generated names and the recognised pattern share this count; each digit carries 4 random bits,
// so a name holds 128.
constexpr std::size_t hexDigits = 32;

std::string_view prefixOf(core::SlotKind kind)
{
    // Any kind other than Fx gets the "voice-" prefix.
    return kind == core::SlotKind::Fx ? "fx-" : "voice-";
}

// Our own state files: "voice-" or "fx-", 32 lower-case hexadecimal digits, ".vststate".
bool isStateFileName(std::string_view name)
{
    // The expected length differs per prefix: "voice-" gives 6 + 32 + 9 = 47 characters, "fx-"
    // gives 3 + 32 + 9 = 44.
    for (const std::string_view prefix : {std::string_view("voice-"), std::string_view("fx-")})
    {
        // Checking the exact length first guarantees the substr below covers exactly the 32 digit
        // positions.
        if (name.size() != prefix.size() + hexDigits + stateSuffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(stateSuffix))
            continue;
        const auto digits = name.substr(prefix.size(), hexDigits);
        // Only lower-case digits pass, matching what newStateFileName produces. The first prefix
        // whose length and affixes fit decides the result.
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    }
    return false;
}

bool isInterruptedWrite(std::string_view name)
{
    // Leftover temporaries of an atomic write under either prefix count as ours, so the cleanup
    // also removes what an interrupted write left.
    return storage::isAtomicWriteTemporary(name, "voice-") || storage::isAtomicWriteTemporary(name, "fx-");
}

std::filesystem::path stateFolder(const std::filesystem::path& setFolder)
{
    return setFolder / "plugin-states";
}
} // namespace

std::string newStateFileName(core::SlotKind kind)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device device("/dev/urandom");
    std::string name(prefixOf(kind));
    for (std::size_t i = 0; i < hexDigits; ++i)
        name += hex[device() & 15u];
    name += stateSuffix;
    return name;
}

storage::RegularFileRead readStateFile(const std::filesystem::path& setFolder, const std::string& stateRef)
{
    const auto folder = stateFolder(setFolder);
    std::error_code error;
    // A reference with any path component could reach outside the folder, so only a bare file name
    // is read.
    if (!storage::isBareFileName(stateRef))
        return {{}, "not a file of the set"};
    // The error_code overload reports a missing folder as not a link instead of throwing;
    // readRegularFile then reports the file itself.
    if (std::filesystem::is_symlink(folder, error))
        return {{}, "a link"};
    return storage::readRegularFile(folder / stateRef, storage::limits::pluginStateBytes);
}

std::vector<StateWriteFailure> writeStateFiles(core::Rack& rack, const std::filesystem::path& setFolder,
                                               const StateSource& stateOf,
                                               const std::filesystem::path& previousSetFolder,
                                               storage::Flush flush)
{
    const auto folder = stateFolder(setFolder);
    // Without an error_code this throws on failure, which the caller sees.
    std::filesystem::create_directories(folder);
    // A crafted set could make its "plugin-states" a link to somewhere else: states stay inside the set.
    const bool linked = std::filesystem::is_symlink(folder);
    std::error_code error;
    // equivalent sets the error and yields false when either path is missing, so a
    // previousSetFolder that no longer exists counts as elsewhere, and carrying from it then
    // fails.
    const bool elsewhere =
        !previousSetFolder.empty() && !std::filesystem::equivalent(previousSetFolder, setFolder, error);

    // Writes the state under a fresh name, which the slot then refers to.
    const auto put = [&](core::Slot& slot, core::SlotKind kind, const std::string& state)
    {
        const auto name = newStateFileName(kind);
        // The name is fresh, so a failed write leaves the slot on its old file, which stays
        // untouched.
        if (linked || !storage::writeFileAtomically(folder / name, state, flush))
            return false;
        // The reference changes only after the file has been written completely.
        slot.stateRef = name;
        return true;
    };
    // What the slot stored in the set it was opened from, into this one.
    const auto carry = [&](core::Slot& slot, core::SlotKind kind)
    {
        // Nothing needs copying, and this counts as success.
        if (!elsewhere || slot.stateRef.empty())
            return true; // saved in place: the file it refers to stays, still referenced
        const auto stored = readStateFile(previousSetFolder, slot.stateRef);
        // A missing or unreadable previous file fails the slot, whose stateRef still names the
        // file in the previous set.
        return stored.ok() && put(slot, kind, stored.bytes);
    };

    std::vector<StateWriteFailure> failures;
    core::forEachSlot(rack,
                      [&](int track, const core::SlotSelection& selection, core::Slot& slot)
                      {
                          const auto state = stateOf(track, selection);
                          // A slot with a current state writes it; a slot without one carries its
                          // stored state instead.
                          if (state ? put(slot, selection.kind, *state) : carry(slot, selection.kind))
                              return;
                          if (state)
                              (void)carry(slot, selection.kind); // the last good state, at least
                          failures.push_back({track, selection});
                      });
    return failures;
}

void removeUnreferencedStateFiles(const core::Rack& rack, const std::filesystem::path& setFolder)
{
    const auto folder = stateFolder(setFolder);
    std::error_code error;
    // A link or a missing folder means nothing is removed.
    if (std::filesystem::is_symlink(folder, error) || !std::filesystem::is_directory(folder, error))
        return;

    // Slots without a state add an empty reference, which no file name matches.
    std::set<std::string, std::less<>> referenced;
    core::forEachSlot(rack, [&](int, const core::SlotSelection&, const core::Slot& slot)
                      { referenced.insert(slot.stateRef); });

    bool removed = false;
    // With the error_code overload, a folder that cannot be opened yields no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const auto name = entry.path().filename().string();
        const bool ours = isStateFileName(name) || isInterruptedWrite(name);
        // is_regular_file follows a link, so a link to a regular file is excluded by the separate
        // link check.
        if (!ours || referenced.contains(name) || !entry.is_regular_file(error) || entry.is_symlink(error))
            continue;
        // remove is evaluated first so every file is attempted even after an earlier removal
        // succeeded.
        removed = std::filesystem::remove(entry.path(), error) || removed;
    }
    // The folder is synced only when an entry went away, making those removals durable.
    if (removed)
        storage::syncFolder(folder);
}

} // namespace vren::project
