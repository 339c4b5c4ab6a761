/*
 * Replaces the global operator new so that allocations made while the calling thread's flag is on
 * go into a host or a plugin counter, chosen by the module of the first caller outside the runtime
 * libraries; the CountAllocations guard sets and clears that per-thread flag.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>

namespace
{
thread_local bool counting = false;
std::atomic<int> host{0};
std::atomic<int> plugin{0};

bool inRuntime(const char* object)
{
    return std::strstr(object, "libstdc++") != nullptr || std::strstr(object, "libc.so") != nullptr ||
           std::strstr(object, "libgcc") != nullptr;
}

// Walks the stack above operator new to the first frame outside the C++ runtime.
bool madeByPlugin()
{
    void* frames[16];
    const int depth = backtrace(frames, 16);
    for (int i = 2; i < depth; ++i) // 0: this function, 1: operator new
    {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr || inRuntime(info.dli_fname))
            continue;
        // The nearest frame outside the runtime decides alone: a module path containing ".vst3"
        // means plugin, and if no such frame is found the allocation is counted for the host.
        return std::strstr(info.dli_fname, ".vst3") != nullptr;
    }
    return false;
}

void count()
{
    counting = false; // the stack walk may allocate itself
    (madeByPlugin() ? plugin : host).fetch_add(1);
    counting = true;
}
} // namespace

namespace olvar::testing
{
CountAllocations::CountAllocations()
{
    counting = true;
}
CountAllocations::~CountAllocations()
{
    counting = false;
}
int hostAllocations()
{
    return host.load();
}
int pluginAllocations()
{
    return plugin.load();
}
void resetCountedAllocations()
{
    host = 0;
    plugin = 0;
}
} // namespace olvar::testing

void* operator new(std::size_t size)
{
    if (counting)
        count();
    // A request for 0 bytes asks malloc for 1, so a distinct non-null pointer comes back.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
