#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <stdlib.h>

namespace
{
// Plain zero-initialised TLS and constant-initialised atomics: usable by the interposers before any
// constructor of the process has run.
thread_local bool counting = false;

struct Tally
{
    std::atomic<int> host{0};
    std::atomic<int> plugin{0};
};
Tally allocations;
Tally frees;
} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// The counter's own functions live in one section so the stack walk can skip all of their frames by
// address, whatever the optimiser made of them: a cold block split off an interposer or a clone of the
// helper has no exported name for dladdr to report. (GCC also does no hot/cold splitting of functions
// with a section attribute.) The linker provides the section's bounds.
#define OLVAR_COUNTER_CODE [[gnu::section("olvar_allocation_counter")]]
extern "C" const char __start_olvar_allocation_counter[];
extern "C" const char __stop_olvar_allocation_counter[];

// The C library's own implementations, exported for exactly this use. posix_memalign, aligned_alloc
// and reallocarray have no such entry point: they are built on memalign and realloc below.
extern "C" void* __libc_malloc(std::size_t size) noexcept;
extern "C" void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
extern "C" void* __libc_realloc(void* p, std::size_t size) noexcept;
extern "C" void __libc_free(void* p) noexcept;
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
extern "C" void* __libc_valloc(std::size_t size) noexcept;
extern "C" void* __libc_pvalloc(std::size_t size) noexcept;

namespace
{
// Kept in step with the --export-dynamic-symbol list of the olvar_allocation_counter target.
constexpr const char* interposedNames[] = {"malloc",        "calloc",        "realloc", "reallocarray",
                                           "free",          "memalign",      "valloc",  "pvalloc",
                                           "aligned_alloc", "posix_memalign"};

bool isInterposer(const char* symbol)
{
    if (symbol == nullptr)
        return false;
    for (const char* name : interposedNames)
        if (std::strcmp(symbol, name) == 0)
            return true;
    return false;
}

bool isCounterCode(const void* address)
{
    const auto* a = static_cast<const char*>(address);
    return a >= __start_olvar_allocation_counter && a < __stop_olvar_allocation_counter;
}

// The C and C++ runtimes and the dynamic linker allocate on behalf of whoever called them (operator
// new, std::string's exported instantiations, strdup, dlopen).
bool inRuntime(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* file = slash != nullptr ? slash + 1 : path;
    for (const char* prefix : {"libstdc++.so", "libc.so", "libgcc_s.so", "ld-linux"})
        if (std::strncmp(file, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

bool madeByPlugin(void* const* frames, int depth)
{
    for (int i = 0; i < depth; ++i)
    {
        // A return address may lie one past the end of its function when the call was its last
        // instruction; the address before it is always inside the caller.
        const auto* inCaller = static_cast<const char*>(frames[i]) - 1;
        if (isCounterCode(inCaller))
            continue;
        Dl_info info{};
        if (dladdr(inCaller, &info) == 0 || info.dli_fname == nullptr)
            continue;
        if (isInterposer(info.dli_sname) || inRuntime(info.dli_fname))
            continue;
        return std::strstr(info.dli_fname, ".vst3") != nullptr;
    }
    return false;
}

// Out of line, so an interposer's common path stays one thread-local test before the C library call.
[[gnu::noinline, gnu::noipa]] OLVAR_COUNTER_CODE void record(Tally& tally)
{
    const int savedErrno = errno; // free must leave errno alone, and the walk may set it
    counting = false;             // backtrace and dladdr may allocate themselves
    void* frames[32];
    const int depth = backtrace(frames, 32);
    const bool plugin = madeByPlugin(frames, depth);
    (plugin ? tally.plugin : tally.host).fetch_add(1, std::memory_order_relaxed);
    // OLVAR_ALLOCATION_TRACE=1 prints where each counted host allocation or free came from.
    static const bool trace = std::getenv("OLVAR_ALLOCATION_TRACE") != nullptr;
    if (trace && !plugin)
        backtrace_symbols_fd(frames, depth, 2);
    counting = true;
    errno = savedErrno;
}
} // namespace

// Each interposer counts at entry (a failed attempt to allocate is still an attempt) and forwards to
// the C library, never to another interposer, so one call is counted once.
extern "C" OLVAR_COUNTER_CODE void* malloc(std::size_t size) noexcept
{
    if (counting)
        record(allocations);
    return __libc_malloc(size);
}

extern "C" OLVAR_COUNTER_CODE void* calloc(std::size_t count, std::size_t size) noexcept
{
    if (counting)
        record(allocations);
    return __libc_calloc(count, size);
}

// realloc(p, 0) frees p in this C library.
extern "C" OLVAR_COUNTER_CODE void* realloc(void* p, std::size_t size) noexcept
{
    if (counting)
        record(p != nullptr && size == 0 ? frees : allocations);
    return __libc_realloc(p, size);
}

extern "C" OLVAR_COUNTER_CODE void* reallocarray(void* p, std::size_t count, std::size_t size) noexcept
{
    std::size_t bytes = 0;
    const bool overflows = __builtin_mul_overflow(count, size, &bytes);
    if (counting)
        record(p != nullptr && !overflows && bytes == 0 ? frees : allocations);
    if (overflows)
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, bytes);
}

extern "C" OLVAR_COUNTER_CODE void free(void* p) noexcept
{
    if (counting && p != nullptr)
        record(frees);
    __libc_free(p);
}

extern "C" OLVAR_COUNTER_CODE void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    if (counting)
        record(allocations);
    return __libc_memalign(alignment, size);
}

// This C library's aligned_alloc is memalign under another name.
extern "C" OLVAR_COUNTER_CODE void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    if (counting)
        record(allocations);
    return __libc_memalign(alignment, size);
}

extern "C" OLVAR_COUNTER_CODE int posix_memalign(void** result, std::size_t alignment,
                                                 std::size_t size) noexcept
{
    if (counting)
        record(allocations);
    // The C library's own argument check: a power of two times the size of a pointer.
    const std::size_t words = alignment / sizeof(void*);
    if (alignment % sizeof(void*) != 0 || words == 0 || (words & (words - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

extern "C" OLVAR_COUNTER_CODE void* valloc(std::size_t size) noexcept
{
    if (counting)
        record(allocations);
    return __libc_valloc(size);
}

extern "C" OLVAR_COUNTER_CODE void* pvalloc(std::size_t size) noexcept
{
    if (counting)
        record(allocations);
    return __libc_pvalloc(size);
}

namespace
{
// The C library loads the unwinder the first time a stack is walked, allocating as it does: better
// here, outside any interposer.
void loadUnwinder()
{
    static const bool loaded = []
    {
        void* frame[1];
        return backtrace(frame, 1) > 0;
    }();
    (void)loaded;
}
} // namespace

#else

namespace
{
void loadUnwinder() {}
} // namespace

#endif

namespace olvar::testing
{
CountAllocations::CountAllocations() : wasCounting(counting)
{
    counting = false;
    loadUnwinder();
    counting = true;
}
CountAllocations::~CountAllocations()
{
    counting = wasCounting;
}
int hostAllocations()
{
    return allocations.host.load();
}
int pluginAllocations()
{
    return allocations.plugin.load();
}
int hostFrees()
{
    return frees.host.load();
}
int pluginFrees()
{
    return frees.plugin.load();
}
void resetCountedAllocations()
{
    allocations.host = 0;
    allocations.plugin = 0;
    frees.host = 0;
    frees.plugin = 0;
}
} // namespace olvar::testing
