#pragma once

// Counts heap allocations made by a thread while it has counting switched on. Linking
// AllocationCounter.cpp replaces the global operator new of the whole test binary.
//
// Hosted plugins share that operator new. Their own allocations are the plugin's business, not the
// host's, so each allocation is attributed by its call stack: the first caller outside the C++ runtime
// decides whether it was made by plugin code (a loaded ".vst3" module) or by the host.

namespace olvar::testing
{

/** Counts this thread's allocations from now on until the guard ends. */
class CountAllocations
{
public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;
};

/** Allocations made by the host's own code while counting. */
int hostAllocations();
/** Allocations made inside hosted plugins while counting. */
int pluginAllocations();
void resetCountedAllocations();

} // namespace olvar::testing
