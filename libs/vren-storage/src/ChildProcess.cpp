/*
 * Starts a program with posix_spawn, using launch.arguments as its argv and a list of file
 * actions. The child reads /dev/null, writes to the given output and error descriptors or to
 * /dev/null, and finds the passed descriptors at 3, 4 and so on. Every source descriptor is first
 * duplicated, close-on-exec, above all target numbers, and the spawn uses only those copies. The
 * copies are closed afterwards whether or not the spawn succeeded. Any failure leaves an errno
 * value in error and returns -1.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// The child gets this process's environment unchanged.
extern char** environ;

namespace vren::storage
{

pid_t launchChild(const ChildLaunch& launch, int& error)
{
    if (launch.arguments.empty())
    {
        error = EINVAL;
        return -1;
    }
    std::vector<char*> argv;
    for (const auto& argument : launch.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child's descriptors are set in order: each source first moves above every target, so that none is
    // overwritten before it is passed on. Copies are closed again whatever happens.
    const int firstPassed = STDERR_FILENO + 1;
    // Example: two passed descriptors target 3 and 4, so the copies land at 13 or above and no
    // later dup2 can overwrite one still waiting to be used.
    const int above = firstPassed + static_cast<int>(launch.passed.size()) + 8;
    std::vector<int> copies;
    int copyError = 0;
    const auto copyOf = [&](int fd)
    {
        if (fd < 0)
            return -1;
        // A failed copy records errno but copying goes on. Its -1 is still kept in copies, which
        // is skipped when closing, and the spawn is skipped.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, above);
        if (copy < 0)
            copyError = errno;
        copies.push_back(copy);
        return copy;
    };
    const int output = copyOf(launch.output);
    const int errors = copyOf(launch.errors);
    std::vector<int> passed;
    for (const int fd : launch.passed)
        passed.push_back(copyOf(fd));

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errors >= 0)
        posix_spawn_file_actions_adddup2(&files, errors, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (std::size_t i = 0; i < passed.size(); ++i)
        posix_spawn_file_actions_adddup2(&files, passed[i], firstPassed + static_cast<int>(i));
    // The child keeps only 0, 1, 2 and the passed numbers. Everything from the next number upward
    // is closed, the copies included.
    posix_spawn_file_actions_addclosefrom_np(&files, firstPassed + static_cast<int>(passed.size()));
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group id 0 gives the child a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // argv.front() is used as a path as given: posix_spawn does not search PATH.
    error = copyError == 0 ? ::posix_spawn(&pid, argv.front(), &files, &attributes, argv.data(), environ)
                           : copyError;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    for (const int copy : copies)
        if (copy >= 0)
            ::close(copy);
    return error == 0 ? pid : -1;
}

} // namespace vren::storage
