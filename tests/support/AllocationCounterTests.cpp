/*
 * Tests the allocation counter from the outside: every way host code allocates or frees, done
 * under a CountAllocations guard, must count exactly once for the host, and null frees and other
 * threads must not count at all. Two tables of cases drive the first two tests: a block is made
 * before the counts are reset, the allocation or free runs inside a guard, and the counts are read
 * once the guard has ended. Further tests cover nested guards, a guard used before main, and which
 * definition dlsym finds for each allocator name. The last test loads a real VST3 fixture and
 * checks that its own allocations count for the plugin. The fixture skips everything in sanitizer
 * builds, where nothing is counted.
 */
#include "AllocationCounter.h"
#include "StereoInstantiation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <new>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace olvar::testing;

namespace
{
// The optimiser may drop an allocation whose block is never used, a malloc/free pair outright, or a
// free of a pointer it knows is null: every pointer goes through a volatile it must store and read.
const void* volatile escape = nullptr;

// Returns the pointer as read back from the volatile, so the compiler cannot prove it is the block
// it just got and must keep both the call that made it and the free.
template <typename T>
T* keep(T* p)
{
    escape = p;
    return static_cast<T*>(const_cast<void*>(escape));
}

// An alignment this large makes new and delete pick the aligned overloads whenever it exceeds
// __STDCPP_DEFAULT_NEW_ALIGNMENT__.
struct alignas(64) Wide
{
    char bytes[64];
};

// The alignment expected of valloc and pvalloc blocks.
std::size_t pageSize()
{
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

bool alignedTo(const void* p, std::size_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// One way host code allocates. The guard covers allocate only; given (made before) and release (after)
// are not counted.
struct AllocationCase
{
    const char* name;
    void* (*allocate)(void* given);
    void (*release)(void* block);
    // The alignment the returned block must meet.
    std::size_t alignment = alignof(std::max_align_t);
    // Makes the input block for allocate; it is called before the reset, so its own allocation is
    // not counted.
    void* (*given)() = nullptr;
};

void freeBlock(void* p)
{
    std::free(p);
}

const std::vector<AllocationCase>& allocationCases()
{
    // Built once, on first use. A realloc counts as one allocation whether the block moves or not,
    // because the interposer counts at entry.
    static const std::vector<AllocationCase> cases{
        {"malloc", [](void*) { return keep(std::malloc(100)); }, freeBlock},
        {"calloc", [](void*) { return keep(std::calloc(10, 10)); }, freeBlock},
        {"realloc growing a block", [](void* given) { return keep(std::realloc(given, 1 << 20)); }, freeBlock,
         alignof(std::max_align_t), [] { return keep(std::malloc(16)); }},
        {"reallocarray growing a block", [](void* given) { return keep(reallocarray(given, 1000, 8)); },
         freeBlock, alignof(std::max_align_t), [] { return keep(std::malloc(16)); }},
        {"aligned_alloc", [](void*) { return keep(std::aligned_alloc(64, 128)); }, freeBlock, 64},
        {"posix_memalign",
         [](void*)
         {
             void* p = nullptr;
             // A failed call yields nullptr, which the ASSERT_NE in the test reports.
             return posix_memalign(&p, 64, 100) == 0 ? keep(p) : nullptr;
         },
         freeBlock, 64},
        {"memalign", [](void*) { return keep(memalign(256, 100)); }, freeBlock, 256},
        {"valloc", [](void*) { return keep(valloc(100)); }, freeBlock, pageSize()},
        {"pvalloc", [](void*) { return keep(pvalloc(100)); }, freeBlock, pageSize()},
        {"new", [](void*) -> void* { return keep(new int(5)); },
         [](void* p) { delete static_cast<int*>(p); }},
        {"new[]", [](void*) -> void* { return keep(new int[10]); },
         [](void* p) { delete[] static_cast<int*>(p); }},
        {"aligned new", [](void*) -> void* { return keep(new Wide); },
         [](void* p) { delete static_cast<Wide*>(p); }, alignof(Wide)},
        {"std::vector growth",
         [](void* given)
         {
             auto* v = static_cast<std::vector<int>*>(given);
             // The old buffer's free is counted as a host free, but this test checks allocations
             // only.
             v->push_back(5); // past the capacity of four: a new buffer
             return given;
         },
         [](void* p) { delete static_cast<std::vector<int>*>(p); }, alignof(std::max_align_t),
         []() -> void*
         {
             auto* v = new std::vector<int>(4);
             // An implementation that reserved more than four would make push_back allocate
             // nothing, so nullptr is returned to fail the test instead.
             return v->capacity() == 4 ? keep(v) : nullptr;
         }},
        {"strdup",
         [](void*) -> void*
         {
             static const char text[] = "counted";
             // strdup allocates from inside libc; the stack walk skips that frame and lands in
             // this lambda, in the test executable.
             return keep(strdup(keep(text)));
         },
         freeBlock},
    };
    return cases;
}

// One way host code frees a block made before counting began.
struct FreeCase
{
    const char* name;
    void* (*make)();
    void (*release)(void* block);
};

const std::vector<FreeCase>& freeCases()
{
    // make runs before the reset. realloc to size 0 with a non-null block is counted as a free,
    // not an allocation.
    static const std::vector<FreeCase> cases{
        {"free", [] { return keep(std::malloc(100)); }, [](void* p) { std::free(keep(p)); }},
        {"realloc to nothing", [] { return keep(std::malloc(100)); },
         [](void* p) { keep(std::realloc(keep(p), 0)); }},
        {"delete", []() -> void* { return keep(new int(5)); },
         [](void* p) { delete keep(static_cast<int*>(p)); }},
        {"delete[]", []() -> void* { return keep(new int[10]); },
         [](void* p) { delete[] keep(static_cast<int*>(p)); }},
        {"aligned delete", []() -> void* { return keep(new Wide); },
         [](void* p) { delete keep(static_cast<Wide*>(p)); }},
    };
    return cases;
}

struct Counts
{
    int allocations;
    int frees;
};

// A guard used while the executable is still initialising its globals, before main.
const Counts countedBeforeMain = []
{
    resetCountedAllocations();
    {
        CountAllocations counting;
        std::free(keep(std::malloc(8)));
    }
    const Counts seen{hostAllocations(), hostFrees()};
    resetCountedAllocations();
    return seen;
}();

// A skip in SetUp skips the whole test (one in a helper would only leave the helper).
struct AllocationCounter : ::testing::Test
{
    void SetUp() override
    {
        // allocationsAreCounted is false in ASan and TSan builds.
        if (!allocationsAreCounted)
            GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";
    }
};
} // namespace

TEST_F(AllocationCounter, EachWayHostCodeAllocatesCountsOnceForTheHost)
{
    for (const auto& c : allocationCases())
    {
        SCOPED_TRACE(c.name);
        void* given = c.given != nullptr ? c.given() : nullptr;
        // A case that has a maker must get a block from it.
        ASSERT_TRUE(c.given == nullptr || given != nullptr);
        resetCountedAllocations();
        void* block = nullptr;
        {
            CountAllocations counting;
            block = c.allocate(given);
        }
        // Read before release, which runs after the guard has ended and is not counted anyway.
        const int host = hostAllocations();
        const int plugin = pluginAllocations();
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(alignedTo(block, c.alignment));
        c.release(block);
        // For example, new int(5) passes from operator new in libstdc++ to malloc; the walk skips
        // the counter and libstdc++ frames and reaches this executable, which is no ".vst3", so
        // the allocation counts for the host.
        EXPECT_EQ(host, 1);
        EXPECT_EQ(plugin, 0);
    }
}

TEST_F(AllocationCounter, EachWayHostCodeFreesCountsOnceForTheHost)
{
    for (const auto& c : freeCases())
    {
        SCOPED_TRACE(c.name);
        void* block = c.make();
        resetCountedAllocations();
        {
            CountAllocations counting;
            c.release(block);
        }
        EXPECT_EQ(hostFrees(), 1);
        EXPECT_EQ(pluginFrees(), 0);
        // Guards against realloc(p, 0) also being counted as an allocation.
        EXPECT_EQ(hostAllocations(), 0);
    }
}

TEST_F(AllocationCounter, FreeingNothingIsNotCounted)
{
    resetCountedAllocations();
    {
        CountAllocations counting;
        // The template argument is explicit because nullptr cannot deduce T.
        std::free(keep<void>(nullptr));
        delete keep<int>(nullptr);
    }
    EXPECT_EQ(hostFrees(), 0);
    EXPECT_EQ(hostAllocations(), 0);
}

TEST_F(AllocationCounter, OnlyTheGuardedThreadIsCountedAndOnlyWhileGuarded)
{
    // The handshake goes 0, then 1 (set inside the guard), then 2 (the other thread is done), so
    // the other thread allocates while this thread's guard is live. Counting is thread-local, so
    // none of it is counted.
    std::atomic<int> step{0};
    std::thread other(
        [&step]
        {
            while (step.load() != 1)
                std::this_thread::yield();
            std::free(keep(std::malloc(32)));
            delete keep(new int(1));
            step = 2;
        });
    resetCountedAllocations();
    {
        CountAllocations counting;
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
    }
    other.join();
    // Made after the guard ended, so it is not counted either.
    std::free(keep(std::malloc(32)));
    delete keep(new int(1));

    EXPECT_EQ(hostAllocations(), 0);
    EXPECT_EQ(hostFrees(), 0);
    EXPECT_EQ(pluginAllocations(), 0);
    EXPECT_EQ(pluginFrees(), 0);
}

TEST_F(AllocationCounter, AnInnerGuardEndingLeavesTheOuterOneCounting)
{
    resetCountedAllocations();
    {
        CountAllocations outer;
        {
            // The inner guard saved true and restores true when it ends.
            CountAllocations inner;
        }
        std::free(keep(std::malloc(8)));
    }
    EXPECT_EQ(hostAllocations(), 1);
    EXPECT_EQ(hostFrees(), 1);
}

TEST_F(AllocationCounter, CountsBeforeMain)
{
    // Exactly the one malloc and one free made by the initialiser.
    EXPECT_EQ(countedBeforeMain.allocations, 1);
    EXPECT_EQ(countedBeforeMain.frees, 1);
}

// Modules loaded later with dlopen bind their calls through the global scope, where only symbols in
// the executable's dynamic symbol table can come before the C library's.
TEST_F(AllocationCounter, ModulesLoadedLaterBindToTheCountingFunctions)
{
    struct Case
    {
        const char* name;
        void* definition;
    };
    const std::vector<Case> cases{
        {"malloc", reinterpret_cast<void*>(&::malloc)},
        {"calloc", reinterpret_cast<void*>(&::calloc)},
        {"realloc", reinterpret_cast<void*>(&::realloc)},
        {"reallocarray", reinterpret_cast<void*>(&::reallocarray)},
        {"free", reinterpret_cast<void*>(&::free)},
        {"aligned_alloc", reinterpret_cast<void*>(&::aligned_alloc)},
        {"posix_memalign", reinterpret_cast<void*>(&::posix_memalign)},
        {"memalign", reinterpret_cast<void*>(&::memalign)},
        {"valloc", reinterpret_cast<void*>(&::valloc)},
        {"pvalloc", reinterpret_cast<void*>(&::pvalloc)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // RTLD_DEFAULT searches the global scope, as a later dlopen'd module would. The symbol
        // must resolve to this executable's definition and not to libc's.
        void* bound = dlsym(RTLD_DEFAULT, c.name);
        EXPECT_EQ(bound, c.definition);
        Dl_info info{};
        ASSERT_NE(dladdr(bound, &info), 0);
        EXPECT_EQ(std::strstr(info.dli_fname, "libc.so"), nullptr) << info.dli_fname;
    }
}

TEST_F(AllocationCounter, APluginsOwnAllocationsAndFreesAreAttributedToThePlugin)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    // The stereo test synth fixture, prepared at 48000 Hz with 256-sample blocks.
    auto loaded = olvar::rack::host::instantiateStereoVst3(formats, juce::File(OLVAR_FIXTURE_OLVARTESTSYNTH),
                                                           48000.0, 256);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;

    juce::MemoryBlock state;
    resetCountedAllocations();
    {
        CountAllocations counting;
        loaded.instance->getStateInformation(state); // the plugin builds and frees its XML in its module
    }
    const int plugin = pluginAllocations();
    const int pluginReleases = pluginFrees();
    const int host = hostAllocations();
    // Stored as properties in gtest's XML report for inspection.
    RecordProperty("pluginAllocations", plugin);
    RecordProperty("pluginFrees", pluginReleases);
    RecordProperty("hostAllocations", host);

    // The fixture writes one XML element with a text attribute per parameter and frees them again, all
    // through operator new and delete: a stack walk that stopped in the C++ runtime would call them the
    // host's.
    const int parameters = loaded.instance->getParameters().size();
    EXPECT_GT(state.getSize(), 0u);
    // At least one allocation and one free per parameter; the plugin may well make more.
    EXPECT_GE(plugin, parameters);
    EXPECT_GE(pluginReleases, parameters);
    EXPECT_GT(host, 0) << "the host wraps and copies the plugin's state in its own code";
}
