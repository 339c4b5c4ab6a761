/*
 * Tests writeStateFiles and save working as a pair. writeStateFiles writes each slot's state into
 * the set's plugin-states folder under a fresh name and points the slot's stateRef at it. save
 * then commits project.json and removes the files nothing names any more. The helpers build a rack
 * with three stateful slots on track 1 and a live input on track 4, supply a tagged text for each
 * stateful slot, and list the names found in a folder and the names a rack references; most checks
 * compare those two sets. The last test runs the save loop in a child process and kills it over
 * and over, checking after each kill that a whole set remains.
 */
#include "ProjectIO.h"
#include "StateFiles.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vren;
using namespace olvar::testing;
namespace fs = std::filesystem;

namespace
{
// A rack with a voice and two effects on track 1 and a live input (no plugin) on track 4.
project::ProjectFile setWithPlugins()
{
    project::ProjectFile file;
    auto& track = file.project.rack.track(1);
    // Track 1's voice is an instrument and its two effects get the Fx kind, so referenced() is
    // expected to see three stateful slots.
    track.voice.emplace().targetType = core::TargetType::VstInstrument;
    for (int j = 0; j < 2; ++j)
        track.fx.emplace_back().kind = core::SlotKind::Fx;
    // This AudioInput voice is the slot statesOf gives no state, so it is expected to keep an
    // empty stateRef.
    file.project.rack.track(4).voice.emplace().targetType = core::TargetType::AudioInput;
    return file;
}

// States for every slot but the live input.
project::StateSource statesOf(const std::string& tag)
{
    // The tag is captured by value so the source outlives its argument. Each text is "tag track
    // kind index": the first test expects "second 1 1 0" for track 1's fx[0], which is how the Fx
    // kind prints as an integer.
    return [tag](int track, const core::SlotSelection& slot) -> std::optional<std::string>
    {
        // Returning nullopt means "no state", so writeStateFiles is expected to write nothing for
        // the live input.
        if (track == 4)
            return std::nullopt;
        return tag + " " + std::to_string(track) + " " + std::to_string(static_cast<int>(slot.kind)) + " " +
               std::to_string(slot.index);
    };
}

// Gives bare file names rather than paths, gathered in a set so order does not matter.
// directory_iterator throws if the folder does not exist.
std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Collects every non-empty stateRef through forEachSlot, so the set holds just the files the rack
// would name.
std::set<std::string> referenced(const core::Rack& rack)
{
    std::set<std::string> names;
    core::forEachSlot(rack,
                      [&](int, const core::SlotSelection&, const core::Slot& slot)
                      {
                          if (!slot.stateRef.empty())
                              names.insert(slot.stateRef);
                      });
    return names;
}
} // namespace

TEST(StateFiles, EverySaveWritesFreshNamesAndTheCommitRemovesThePreviousOnes)
{
    TempFolder temp;
    const auto folder = temp.path / "Live.vrenrack";
    auto file = setWithPlugins();

    // The result lists the failures, so empty means every stateful slot was written and its
    // stateRef updated in place in file.project.rack.
    ASSERT_TRUE(project::writeStateFiles(file.project.rack, folder, statesOf("first")).empty());
    const auto first = referenced(file.project.rack);
    ASSERT_EQ(first.size(), 3u) << "the live input has no state";
    // Each name is the slot kind, 32 lowercase hex digits and .vststate; the rfind(..., 0) checks
    // below tie the prefix to the slot's kind.
    const std::regex pattern("(voice|fx)-[0-9a-f]{32}\\.vststate");
    for (const auto& name : first)
        EXPECT_TRUE(std::regex_match(name, pattern)) << name;
    EXPECT_EQ(file.project.rack.track(1).voice->stateRef.rfind("voice-", 0), 0u);
    EXPECT_EQ(file.project.rack.track(1).fx[1].stateRef.rfind("fx-", 0), 0u);
    EXPECT_TRUE(file.project.rack.track(4).voice->stateRef.empty());
    // After the commit, the states folder holds exactly the three named files.
    project::save(file, folder);
    EXPECT_EQ(filesIn(folder / "plugin-states"), first);

    // The second save writes beside the first: until project.json commits, the old files are what the
    // document on disk names, and they stay.
    ASSERT_TRUE(project::writeStateFiles(file.project.rack, folder, statesOf("second")).empty());
    const auto second = referenced(file.project.rack);
    // Three old names plus three new ones make six only if the second write reused none of the
    // first.
    std::set<std::string> both = first;
    both.insert(second.begin(), second.end());
    EXPECT_EQ(both.size(), 6u) << "no name is reused";
    EXPECT_EQ(filesIn(folder / "plugin-states"), both);
    // load reads the project.json on disk, which still names the first files because the rack
    // holding the new names has not been saved.
    EXPECT_EQ(referenced(project::load(folder).project.rack), first) << "the committed document is untouched";

    // Committing the new references is what lets the save drop the three first-round files.
    project::save(file, folder);
    EXPECT_EQ(filesIn(folder / "plugin-states"), second) << "after the commit only the new files remain";
    const auto loaded = project::load(folder).project.rack;
    // The fx[0] file holds the second round's text, so the saved reference points at new content,
    // not at a leftover.
    EXPECT_EQ(readText(folder / "plugin-states" / loaded.track(1).fx[0].stateRef), "second 1 1 0");
}

// Sets up the replaced voice file, a still-named effect file, a file a slot names under its own
// name, unrelated notes and a killed write's temporary, then checks which of them the save
// removes.
TEST(StateFiles, OnlyOurUnreferencedFilesAndLeftoversAreRemoved)
{
    TempFolder temp;
    const auto folder = temp.path / "Live.vrenrack";
    auto file = setWithPlugins();
    ASSERT_TRUE(project::writeStateFiles(file.project.rack, folder, statesOf("first")).empty());
    project::save(file, folder);
    // Kept before the second write gives track 1's voice a fresh name.
    const auto firstVoice = file.project.rack.track(1).voice->stateRef;

    // Someone's notes, a state a crafted set names, and the temporary of a write that was killed.
    const std::string leftover = ".voice-0123456789abcdef0123456789abcdef.vststate.tmp-99-0";
    // README.txt matches neither the voice-/fx- form nor any slot, so it must survive; custom.bin
    // survives only because fx[1] names it.
    writeText(folder / "plugin-states" / "README.txt", "mine");
    writeText(folder / "plugin-states" / "custom.bin", "named by the set");
    writeText(folder / "plugin-states" / leftover, "half");
    file.project.rack.track(1).fx[1].stateRef = "custom.bin";

    // Only track 1's voice gets a new state. Its effects and track 4 get nullopt, so their
    // references are expected to stay as they were.
    auto noEffectState = [](int track, const core::SlotSelection& slot) -> std::optional<std::string>
    {
        if (track != 1 || slot.kind == core::SlotKind::Fx)
            return std::nullopt;
        return std::string("second");
    };
    ASSERT_TRUE(project::writeStateFiles(file.project.rack, folder, noEffectState).empty());
    // The save does the cleaning: after it the first voice file is unreferenced and is expected to
    // be gone, along with the temporary.
    project::save(file, folder);
    const auto left = filesIn(folder / "plugin-states");
    EXPECT_FALSE(left.contains(firstVoice)) << "replaced and no longer named";
    EXPECT_TRUE(left.contains(file.project.rack.track(1).voice->stateRef));
    EXPECT_TRUE(left.contains(file.project.rack.track(1).fx[0].stateRef)) << "still named: kept";
    EXPECT_TRUE(left.contains("custom.bin"));
    EXPECT_TRUE(left.contains("README.txt")) << "files named otherwise are not ours to remove";
    EXPECT_FALSE(left.contains(leftover)) << "an interrupted write's temporary is cleaned up";
}

TEST(StateFiles, AFailedWriteKeepsTheSlotsPreviousReference)
{
    TempFolder temp;
    const auto folder = temp.path / "Live.vrenrack";
    auto file = setWithPlugins();
    ASSERT_TRUE(project::writeStateFiles(file.project.rack, folder, statesOf("first")).empty());
    project::save(file, folder);
    const auto before = referenced(file.project.rack);

    // The states folder turns into a link: nothing can be written through it, so every write fails.
    fs::rename(folder / "plugin-states", temp.path / "moved");
    // With plugin-states turned into a symlink, every state write is expected to fail, so each of
    // the three stateful slots is reported.
    fs::create_directory_symlink(temp.path / "moved", folder / "plugin-states");
    const auto failures = project::writeStateFiles(file.project.rack, folder, statesOf("second"));
    // Failures come in slot order: track 1's voice, then its effects by index. Track 4 is absent
    // because its source gave no state.
    EXPECT_EQ(failures, (std::vector<project::StateWriteFailure>{{1, {core::SlotKind::Voice, 0}},
                                                                 {1, {core::SlotKind::Fx, 0}},
                                                                 {1, {core::SlotKind::Fx, 1}}}));
    // A failed slot keeps its old reference, so the document still names files that exist.
    EXPECT_EQ(referenced(file.project.rack), before) << "each slot still names the file it has";
    // Nothing was written into the link's target, so the moved folder still holds just the first
    // save's files.
    EXPECT_EQ(filesIn(temp.path / "moved"), before);
}

// Save As of a set whose plugins could not all be loaded: the slots without a plugin take the state they
// stored along into the new set, which then holds every sound; saved in place, their files simply stay.
TEST(StateFiles, SaveAsTakesTheStoredStatesOfSlotsWithoutAPluginAlong)
{
    TempFolder temp;
    const auto first = temp.path / "Live.vrenrack";
    auto file = setWithPlugins();
    ASSERT_TRUE(project::writeStateFiles(file.project.rack, first, statesOf("stored")).empty());
    project::save(file, first);
    // The voice's first-round name, compared against after each later write.
    const auto voiceRef = file.project.rack.track(1).voice->stateRef;

    // Reopened where the voice's plugin is missing: the host gives no state for it.
    const auto voiceMissing = [](int track, const core::SlotSelection& slot) -> std::optional<std::string>
    {
        // Nullopt for the voice stands for a plugin that could not load. The fourth argument to
        // writeStateFiles below names the set whose stored files the slot may keep or carry.
        if (track == 4 || slot.kind == core::SlotKind::Voice)
            return std::nullopt;
        return "now " + std::to_string(slot.index);
    };
    // Written in place, with source and target the same set, the stateless voice keeps its
    // existing reference instead of getting a new name.
    ASSERT_TRUE(project::writeStateFiles(file.project.rack, first, voiceMissing, first).empty());
    EXPECT_EQ(file.project.rack.track(1).voice->stateRef, voiceRef) << "in place: the same file";

    const auto second = temp.path / "Copy.vrenrack";
    // Written into a new set with first as the source, the voice's stored file is expected to be
    // copied under a fresh name, while the effects get the new texts.
    ASSERT_TRUE(project::writeStateFiles(file.project.rack, second, voiceMissing, first).empty());
    project::save(file, second);
    const auto& voice = *file.project.rack.track(1).voice;
    EXPECT_NE(voice.stateRef, voiceRef) << "a fresh name in the new set";
    // ok() is checked before the bytes, so a failure prints its error text.
    const auto carried = project::readStateFile(second, voice.stateRef);
    ASSERT_TRUE(carried.ok()) << carried.error;
    // "stored 1 0 0" is the first round's text for track 1's voice at index 0, carried unchanged
    // into the new set.
    EXPECT_EQ(carried.bytes, "stored 1 0 0");
    EXPECT_EQ(project::readStateFile(second, file.project.rack.track(1).fx[1].stateRef).bytes, "now 1");
    // The new set holds only the files its rack names.
    EXPECT_EQ(filesIn(second / "plugin-states"), referenced(file.project.rack)) << "nothing else";

    // A stored state that is gone cannot come along: said, not hidden.
    fs::remove(second / "plugin-states" / voice.stateRef);
    // With the voice's file deleted from the source set there is nothing to carry, so only that
    // slot is reported as failed.
    const auto failures =
        project::writeStateFiles(file.project.rack, temp.path / "Third.vrenrack", voiceMissing, second);
    EXPECT_EQ(failures, (std::vector<project::StateWriteFailure>{{1, {core::SlotKind::Voice, 0}}}));
}

TEST(StateFiles, ALinkedStatesFolderIsNeitherWrittenThroughNorCleaned)
{
    TempFolder temp;
    const auto folder = temp.path / "Live.vrenrack";
    const auto elsewhere = temp.path / "elsewhere";
    // A file in the voice-/fx- form, which cleanup would match if it followed the link.
    writeText(elsewhere / "voice-0123456789abcdef0123456789abcdef.vststate", "someone else's");
    fs::create_directories(folder);
    fs::create_directory_symlink(elsewhere, folder / "plugin-states");

    auto file = setWithPlugins();
    // All three writes are expected to fail rather than go through the linked folder.
    EXPECT_EQ(project::writeStateFiles(file.project.rack, folder, statesOf("x")).size(), 3u);
    // The save must not clean through the link either: the other file survives and nothing is
    // added.
    project::save(file, folder);
    EXPECT_EQ(filesIn(elsewhere), std::set<std::string>{"voice-0123456789abcdef0123456789abcdef.vststate"});
}

// A process saving a set in a loop is killed at random moments; after every kill the set must load, and
// every slot's state file must be the one its document names (same round). Nothing is mocked: the real
// writes, fsyncs and renames of a real process, cut short by SIGKILL.
TEST(StateFiles, ASaveKilledAtAnyMomentLeavesAWholeSet)
{
    TempFolder temp;
    const auto folder = temp.path / "Killed.vrenrack";
    // Starts the child saving into folder. With once it saves a single round and exits; otherwise
    // it loops until killed. _exit(127) is reached only if execl fails, so the forked copy never
    // returns into the test.
    const auto run = [&](bool once) -> pid_t
    {
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            if (once)
                ::execl(OLVAR_SET_SAVE_CHILD, OLVAR_SET_SAVE_CHILD, folder.c_str(), "--once",
                        static_cast<char*>(nullptr));
            else
                ::execl(OLVAR_SET_SAVE_CHILD, OLVAR_SET_SAVE_CHILD, folder.c_str(),
                        static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    // Waits for the child and returns its raw wait status, so 0 means a normal exit with code 0.
    const auto finish = [](pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };
    // A complete first save makes sure a whole set exists before the first kill.
    ASSERT_EQ(finish(run(true)), 0) << "a first whole save";

    const std::regex roundOf("save ([0-9]+)");
    // A fixed seed repeats the same kill delays on every run.
    std::mt19937 random(20261213);
    // Delays range from 0 to 30000 microseconds, so some kills land before the child has written
    // anything.
    std::uniform_int_distribution<int> delayUs(0, 30000);
    constexpr int kills = 250;
    int leftoversSeen = 0;
    for (int k = 0; k < kills; ++k)
    {
        const pid_t child = run(false);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(child, SIGKILL);
        // Reaping the killed child first means none of its writes can still be under way when the
        // set is read.
        finish(child);

        SCOPED_TRACE(::testing::Message() << "after kill " << k);
        project::ProjectFile loaded;
        // Whatever moment the kill hit, the committed project.json must load.
        ASSERT_NO_THROW(loaded = project::load(folder)) << "the set loads";
        std::smatch match;
        // The document's name tells which round it committed. For example, "save 17" yields " save
        // 17\n", which each of its state files must carry right after the slot label.
        ASSERT_TRUE(std::regex_match(loaded.project.name, match, roundOf)) << loaded.project.name;
        const auto round = " save " + match[1].str() + "\n";
        int slots = 0;
        core::forEachSlot(loaded.project.rack,
                          [&](int track, const core::SlotSelection& slot, const core::Slot& stored)
                          {
                              ++slots;
                              // Each named file must exist, start with its slot label and this
                              // round, and be 16 KiB longer than that label, so a partly written
                              // file or one from another round fails.
                              const auto path = folder / "plugin-states" / stored.stateRef;
                              ASSERT_TRUE(fs::is_regular_file(path)) << stored.stateRef;
                              const auto text = readText(path);
                              const auto expected = "track " + std::to_string(track) +
                                                    (slot.kind == core::SlotKind::Fx ? " fx " : " voice ") +
                                                    std::to_string(slot.index) + round;
                              ASSERT_EQ(text.substr(0, expected.size()), expected)
                                  << "the state of its own save";
                              ASSERT_EQ(text.size(), expected.size() + 16 * 1024) << "whole";
                          });
        // Four tracks, each with a voice and two effects, give 12 slots.
        ASSERT_EQ(slots, 12);
        // More than 12 files means the kill left uncommitted new files or not-yet-removed old
        // ones, that is, it landed inside a save.
        leftoversSeen += filesIn(folder / "plugin-states").size() > 12 ? 1 : 0;
    }
    RecordProperty("kills", kills);
    RecordProperty("killsLeavingFilesToCleanUp", leftoversSeen);
    // Checks that at least one kill hit the middle of a save rather than only the gaps between
    // saves.
    EXPECT_GT(leftoversSeen, 0) << "some kills landed inside a save, not only between saves";

    // The next whole save cleans up whatever the killed ones left.
    ASSERT_EQ(finish(run(true)), 0);
    // After a whole save the folder matches the references exactly, so whatever the killed saves
    // left is gone.
    EXPECT_EQ(filesIn(folder / "plugin-states"), referenced(project::load(folder).project.rack));
}
