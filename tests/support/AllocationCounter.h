#pragma once

// Counts the heap allocations and frees a thread makes while it has counting switched on.
//
// Linking the olvar_allocation_counter target puts malloc, calloc, realloc, reallocarray, free,
// aligned_alloc, posix_memalign, memalign, valloc and pvalloc into the test executable. The dynamic
// linker then binds every module of the process to them: the C++ runtime's operator new and delete,
// the C library's own strdup and friends, JUCE, and plugins loaded later with dlopen. So an
// allocation is seen whichever of those functions it goes through, and only once.
//
// Hosted plugins share that heap. Their own allocations are the plugin's business, not the host's, so
// each one is attributed by its call stack: the first caller outside the counter and outside the C and
// C++ runtimes decides whether it was made by plugin code (a loaded ".vst3" module) or by the host.
//
// Sanitizer builds own malloc themselves; there nothing is counted (see allocationsAreCounted).

namespace olvar::testing
{

/** Counts this thread's allocations and frees from now on until the guard ends. Guards nest: the
    inner one ending leaves the outer one counting. Safe before main and in static initialisers. */
class CountAllocations
{
public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

private:
    bool wasCounting;
};

/** Allocations made by the host's own code while counting (any thread's guard). */
int hostAllocations();
/** Allocations made inside hosted plugins while counting. */
int pluginAllocations();
/** Frees of non-null pointers made by the host's own code while counting. */
int hostFrees();
/** Frees of non-null pointers made inside hosted plugins while counting. */
int pluginFrees();
/** Sets all four counts back to zero. */
void resetCountedAllocations();

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime replaces malloc and allocates inside its own interceptors (strdup, ...):
// forwarding frees of those blocks to the C library's free would corrupt its heap.
inline constexpr bool allocationsAreCounted = false;
#else
inline constexpr bool allocationsAreCounted = true;
#endif

} // namespace olvar::testing
