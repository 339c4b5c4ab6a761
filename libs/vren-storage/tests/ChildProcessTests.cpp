// Children started as the app starts its helpers: descriptors arrive where they were asked for, even when
// the app holds them at the very numbers the child gets; nothing else of the parent is open in the child.

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace vren::storage;

namespace
{
std::string readAll(int fd)
{
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}
} // namespace

TEST(ChildProcess, DescriptorsArriveInOrderAndNothingElseIsInherited)
{
    // Whatever this process holds at 3 is put aside for the test and back afterwards.
    const int aside = ::fcntl(3, F_DUPFD_CLOEXEC, 100);
    int in[2], out[2], listing[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(listing), 0);
    if (in[0] != 3)
    {
        ASSERT_EQ(::dup2(in[0], 3), 3);
        ::close(in[0]);
        in[0] = 3;
    }
    // The child reads from its 4 what the parent holds at 3, and writes to its 3: passing them in a naive
    // order would overwrite the parent's 3 before it is passed on.
    ChildLaunch launch;
    launch.arguments = {
        "/bin/sh", "-c",
        "read word <&4; echo $word >&3; test $(cut -d' ' -f5 /proc/$$/stat) = $$ && echo leader; "
        "ls /proc/self/fd | wc -l"};
    launch.output = listing[1];
    launch.passed = {out[1], in[0]};
    int error = 0;
    const pid_t child = launchChild(launch, error);
    ASSERT_GT(child, 0) << error;
    for (const int fd : {in[0], out[1], listing[1]})
        ::close(fd);
    ASSERT_EQ(::write(in[1], "ping\n", 5), 5);
    ::close(in[1]);
    EXPECT_EQ(readAll(out[0]), "ping\n");
    // A group of its own; open: 0, 1, 2, the two passed, and the one ls opens to read the folder.
    EXPECT_EQ(readAll(listing[0]), "leader\n6\n");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const int fd : {out[0], listing[0]})
        ::close(fd);
    if (aside >= 0)
    {
        ::dup2(aside, 3);
        ::close(aside);
    }

    EXPECT_EQ(launchChild({{"/nowhere/program"}, -1, -1, {}}, error), -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(launchChild({{"/bin/true"}, -1, -1, {1000}}, error), -1) << "a descriptor that is not open";
    EXPECT_EQ(error, EBADF);
}
