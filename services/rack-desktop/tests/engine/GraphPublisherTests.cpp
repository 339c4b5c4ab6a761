/*
 * Unit tests of GraphPublisher against a fake audio side. FakeSink keeps the last configuration
 * pointer shown and a block counter that the test advances in place of an audio thread. The tests
 * expect publish to show the new configuration and retire the old one, tagged with the block count
 * read after the show. They expect reclaim(true) to free a retired configuration only once the
 * count is two past its generation, and reclaim(false) to free all retired ones. They also cover a
 * missing sink, a change of sink, inFlight lookups and the destructor.
 */
#include "GraphPublisher.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using vren::host::GraphConfig;
using vren::host::GraphPublisher;

namespace
{
// The audio side as the publisher sees it: the test plays the audio thread by moving the block count.
class FakeSink final : public vren::host::AudioGraphSink
{
public:
    // Counts every show, including the null shown when a sink is detached; blockStartsOnShow
    // stands for a block that begins between the publisher's store and its count read.
    void showConfig(const GraphConfig* config) noexcept override
    {
        shown = config;
        ++shows;
        if (blockStartsOnShow)
            ++blocks;
    }
    std::uint64_t blocksStarted() const noexcept override { return blocks; }

    // The optional separates "never shown" from "shown null", which the detach tests compare
    // against.
    std::optional<const GraphConfig*> shown; // empty until the publisher shows anything
    int shows = 0;
    std::uint64_t blocks = 0;
    // A block starts right after every store, before the publisher can read the count.
    bool blockStartsOnShow = false;
};

// The smallest real plugin instance: a configuration holds instances, never plugin files.
class StubInstance final : public juce::AudioPluginInstance
{
public:
    using juce::AudioPluginInstance::processBlock;

    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
    void fillInPluginDescription(juce::PluginDescription&) const override {}
};

// With an instance, it goes into track 3's chain with hasVoice set, giving inFlight something to
// find; without one, the configuration is empty.
std::shared_ptr<const GraphConfig> makeConfig(std::shared_ptr<juce::AudioPluginInstance> instance = nullptr)
{
    auto config = std::make_shared<GraphConfig>();
    if (instance != nullptr)
    {
        config->tracks[3].chain.push_back(std::move(instance));
        config->tracks[3].hasVoice = true;
    }
    return config;
}

// A typed null, so EXPECT_EQ compares it with the sink's optional pointer.
const GraphConfig* const none = nullptr;
} // namespace

TEST(GraphPublisher, ARetiredConfigurationLivesUntilTheBlockCountIsTwoPastItsGeneration)
{
    enum class Trigger
    {
        reclaim,
        nextPublish
    };
    struct Case
    {
        const char* what;
        Trigger trigger;
    };
    // Both cases share the setup and differ only in what frees the first configuration once the
    // count reaches 42.
    const Case cases[]{{"freed by reclaim", Trigger::reclaim},
                       {"freed by the next publish", Trigger::nextPublish}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeSink sink;
        // Starting at 40 makes the recorded generation visible as 40 rather than 0.
        sink.blocks = 40;
        GraphPublisher publisher;
        publisher.attach(&sink);

        auto first = makeConfig();
        const GraphConfig* firstShown = first.get();
        const std::weak_ptr<const GraphConfig> firstAlive = first;
        publisher.publish(std::move(first));
        EXPECT_EQ(sink.shown, firstShown);
        EXPECT_TRUE(publisher.retired().empty());

        auto second = makeConfig();
        const GraphConfig* secondShown = second.get();
        const std::weak_ptr<const GraphConfig> secondAlive = second;
        publisher.publish(std::move(second));
        EXPECT_EQ(sink.shown, secondShown);
        EXPECT_EQ(publisher.current().get(), secondShown);
        ASSERT_EQ(publisher.retired().size(), 1u);
        EXPECT_EQ(publisher.retired()[0].config.get(), firstShown);
        EXPECT_EQ(publisher.retired()[0].generation, 40u) << "the count read when it was retired";

        // Generation 40: at count 40 (+0) and 41 (+1) it is kept, and at 42 (+2) it is freed.
        publisher.reclaim(true);
        EXPECT_FALSE(firstAlive.expired()) << "the block that started before publishing may still read it";
        sink.blocks = 41;
        publisher.reclaim(true);
        EXPECT_FALSE(firstAlive.expired()) << "the next block has started, but the one before may still run";

        sink.blocks = 42;
        if (c.trigger == Trigger::reclaim)
        {
            publisher.reclaim(true);
            EXPECT_TRUE(publisher.retired().empty());
        }
        else
        {
            // Publishing reclaims as a side effect, and the configuration it retires is stamped
            // with the current count, 42.
            publisher.publish(makeConfig());
            ASSERT_EQ(publisher.retired().size(), 1u);
            EXPECT_EQ(publisher.retired()[0].config.get(), secondShown);
            EXPECT_EQ(publisher.retired()[0].generation, 42u);
        }
        EXPECT_TRUE(firstAlive.expired());
        EXPECT_FALSE(secondAlive.expired());
    }
}

TEST(GraphPublisher, TheGenerationIsReadAfterTheNewConfigurationIsShown)
{
    // A block that starts between the store and the count reading renders the new configuration; one
    // that starts before the store may still render the old one, so the reading must come second.
    FakeSink sink;
    // Each show advances the count. Attach shows null (count 1) and the first publish shows its
    // configuration (count 2). The second publish makes count 3, and the retired first
    // configuration must carry 3. A read taken before the show would give 2.
    sink.blockStartsOnShow = true;
    GraphPublisher publisher;
    publisher.attach(&sink);         // shows nothing yet: block 1
    publisher.publish(makeConfig()); // block 2
    publisher.publish(makeConfig()); // block 3
    ASSERT_EQ(publisher.retired().size(), 1u);
    EXPECT_EQ(publisher.retired()[0].generation, 3u);
}

TEST(GraphPublisher, WithoutRunningAudioEveryRetiredConfigurationIsFreedAtOnce)
{
    FakeSink sink;
    sink.blocks = 5;
    GraphPublisher publisher;
    publisher.attach(&sink);
    auto a = makeConfig();
    auto b = makeConfig();
    auto c = makeConfig();
    const std::weak_ptr<const GraphConfig> aAlive = a, bAlive = b, cAlive = c;
    const GraphConfig* cShown = c.get();
    publisher.publish(std::move(a));
    publisher.publish(std::move(b));
    publisher.publish(std::move(c));
    // The count stays at 5, the same as both generations, so reclaim(true) frees nothing;
    // reclaim(false) frees them regardless of the count.
    publisher.reclaim(true);
    EXPECT_EQ(publisher.retired().size(), 2u) << "the count has not moved";
    EXPECT_FALSE(aAlive.expired());
    EXPECT_FALSE(bAlive.expired());

    publisher.reclaim(false);
    EXPECT_TRUE(publisher.retired().empty());
    EXPECT_TRUE(aAlive.expired());
    EXPECT_TRUE(bAlive.expired());
    EXPECT_FALSE(cAlive.expired()) << "the current configuration stays";
    EXPECT_EQ(publisher.current().get(), cShown);
    EXPECT_EQ(sink.shown, cShown);
}

TEST(GraphPublisher, WithoutASinkNothingRetiredSurvives)
{
    // With no sink attached, nothing can still be reading the old configuration, so the test
    // expects it to be freed during publish.
    GraphPublisher publisher;
    auto a = makeConfig();
    auto b = makeConfig();
    const std::weak_ptr<const GraphConfig> aAlive = a, bAlive = b;
    publisher.publish(std::move(a));
    publisher.publish(std::move(b));
    EXPECT_TRUE(aAlive.expired());
    EXPECT_TRUE(publisher.retired().empty());
    EXPECT_FALSE(bAlive.expired());
    EXPECT_EQ(publisher.current().get(), bAlive.lock().get());
}

TEST(GraphPublisher, AttachingMovesTheCurrentConfigurationAndFreesTheRetiredOnes)
{
    FakeSink oldSink;
    FakeSink newSink;
    GraphPublisher publisher;
    publisher.attach(&oldSink);
    auto a = makeConfig();
    auto b = makeConfig();
    const std::weak_ptr<const GraphConfig> aAlive = a, bAlive = b;
    const GraphConfig* bShown = b.get();
    publisher.publish(std::move(a));
    publisher.publish(std::move(b));
    ASSERT_FALSE(aAlive.expired());

    // Moving to a new sink shows null to the old one, shows the current configuration to the new
    // one, and drops every retired configuration.
    publisher.attach(&newSink);
    EXPECT_EQ(oldSink.shown, none) << "the old side lets go";
    EXPECT_EQ(newSink.shown, bShown);
    EXPECT_TRUE(publisher.retired().empty());
    EXPECT_TRUE(aAlive.expired());
    EXPECT_FALSE(bAlive.expired());

    const int oldShows = oldSink.shows;
    publisher.publish(makeConfig());
    EXPECT_EQ(oldSink.shows, oldShows) << "a detached side is shown nothing more";
    EXPECT_NE(newSink.shown, bShown);

    // b was retired by the publish above, so detaching frees it.
    publisher.attach(nullptr);
    EXPECT_EQ(newSink.shown, none);
    EXPECT_TRUE(bAlive.expired());
}

TEST(GraphPublisher, AnInstanceIsInFlightWhileAConfigurationTheAudioMayReadHoldsIt)
{
    FakeSink sink;
    GraphPublisher publisher;
    publisher.attach(&sink);
    const auto instance = std::make_shared<StubInstance>();
    const auto other = std::make_shared<StubInstance>();
    EXPECT_FALSE(publisher.inFlight(instance.get()));

    // The published configuration holds instance; publish happens at count 0, so generation 0.
    publisher.publish(makeConfig(instance));
    EXPECT_TRUE(publisher.inFlight(instance.get())) << "current";
    EXPECT_FALSE(publisher.inFlight(other.get()));

    publisher.publish(makeConfig(other));
    EXPECT_TRUE(publisher.inFlight(instance.get())) << "retired, not yet reclaimed";
    EXPECT_TRUE(publisher.inFlight(other.get()));
    // Count 1 is only one past generation 0: still held. The use count of 2 is the test's pointer
    // plus the chain's copy.
    sink.blocks += 1;
    publisher.reclaim(true);
    EXPECT_TRUE(publisher.inFlight(instance.get()));
    EXPECT_EQ(instance.use_count(), 2);

    // Count 2 is two past: the configuration and its copy of the instance are freed, leaving a use
    // count of 1.
    sink.blocks += 1;
    publisher.reclaim(true);
    EXPECT_FALSE(publisher.inFlight(instance.get()));
    EXPECT_TRUE(publisher.inFlight(other.get()));
    EXPECT_EQ(instance.use_count(), 1) << "the instance left with its configuration";
}

TEST(GraphPublisher, DestroyingThePublisherDetachesTheSink)
{
    FakeSink sink;
    std::weak_ptr<const GraphConfig> alive;
    {
        // Leaving this scope destroys the publisher; the test expects it to show null and free its
        // current configuration.
        GraphPublisher publisher;
        publisher.attach(&sink);
        auto config = makeConfig();
        alive = config;
        publisher.publish(std::move(config));
        ASSERT_NE(sink.shown, none);
    }
    EXPECT_EQ(sink.shown, none);
    EXPECT_TRUE(alive.expired());
}
