#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vren::storage
{

/** How a child program starts: its arguments (the first is the program's path), where its output goes and
    which of this process's descriptors it gets. */
struct ChildLaunch
{
    std::vector<std::string> arguments;
    int output = -1; // the child's standard output; /dev/null when -1
    int errors = -1; // its standard error, likewise (may be the same as output)
    /** Descriptors the child finds as 3, 4, … in this order. */
    std::vector<int> passed;
};

/** Starts the program in a process group of its own (so that ending the group ends whatever it started),
    reading /dev/null, holding nothing of this process open but what the launch passes. Returns its id, or -1
    with the system's error number in error. */
pid_t launchChild(const ChildLaunch& launch, int& error);

} // namespace vren::storage
