// The block channel between two real processes (the host side forked off): blocks go through and come back
// processed, a host that is late costs the app no more than its budget, and nothing is sent over a host still
// busy with an earlier block.

#include "BlockChannel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace olvar::rack::isolation;
using namespace std::chrono_literals;

namespace
{
/** A host process on the shared block: doubles every sample; a block of 7 samples takes it 300 ms; one of 1
    sample ends it. */
pid_t startHost(BlockChannelShared& shared)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    HostEnd host(shared);
    for (;;)
    {
        if (!host.waitForBlock(5000ms))
            ::_exit(2);
        const int n = host.numSamples();
        if (n == 7)
            std::this_thread::sleep_for(300ms);
        for (int c = 0; c < maxChannels; ++c)
            for (int i = 0; i < n; ++i)
                host.channel(c)[i] *= 2.0f;
        host.completeBlock();
        if (n == 1)
            ::_exit(0);
    }
}
} // namespace

/** A block channel with a forked host at its other end. */
struct BlockChannel : ::testing::Test
{
    SharedBlock block;
    pid_t host = -1;
    AppEnd app{block.get()};

    void SetUp() override
    {
        ASSERT_TRUE(block.valid());
        host = startHost(block.get());
        ASSERT_GT(host, 0);
    }
};

TEST_F(BlockChannel, BlocksComeBackProcessedAndALateHostCostsNoMoreThanTheBudget)
{

    // A thousand blocks of every size the devices use, each sample checked.
    for (int b = 0; b < 1000; ++b)
    {
        const int n = 32 << (b % 5); // 32 to 512
        for (int c = 0; c < maxChannels; ++c)
            for (int i = 0; i < n; ++i)
                app.channel(c)[i] = static_cast<float>(b + i + c);
        ASSERT_EQ(app.process(n, 1s), AppEnd::Result::done) << "block " << b;
        for (int c = 0; c < maxChannels; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(app.channel(c)[i], 2.0f * static_cast<float>(b + i + c)) << "block " << b;
    }

    // The slow block: the app gives up within its budget, long before the host is done, and sends nothing
    // more until the host has caught up.
    app.channel(0)[0] = 1.0f;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(app.process(7, 2ms), AppEnd::Result::late);
    EXPECT_LT(block.get().completed.load(), block.get().requested.load()) << "the host was still on it";
    EXPECT_EQ(app.process(64, 2ms), AppEnd::Result::stillBusy);
    while (app.process(64, 2ms) == AppEnd::Result::stillBusy)
        ASSERT_LT(std::chrono::steady_clock::now() - asked, 10s) << "the host never caught up";
    EXPECT_EQ(app.channel(0)[0], 2.0f * 2.0f * 1.0f) << "the slow block, then this one, each doubled once";

    app.channel(0)[0] = 0.5f;
    EXPECT_EQ(app.process(1, 1s), AppEnd::Result::done);
    int status = -1;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A host that died never answers: every block is late, each within its budget, and the app goes on.
TEST_F(BlockChannel, AHostThatDiedLeavesEveryBlockLate)
{
    ASSERT_EQ(app.process(64, 1s), AppEnd::Result::done);
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    EXPECT_EQ(app.process(64, 1ms), AppEnd::Result::late);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(app.process(64, 1ms), AppEnd::Result::stillBusy);
}
