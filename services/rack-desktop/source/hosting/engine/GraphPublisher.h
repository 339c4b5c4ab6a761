#pragma once

#include "GraphConfig.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vren::host
{

/** The audio thread's side of publishing, as the publisher sees it. */
class AudioGraphSink
{
public:
    virtual ~AudioGraphSink() = default;
    /** Message thread: the configuration the next block renders (a sequentially consistent store). */
    virtual void showConfig(const GraphConfig* config) noexcept = 0;
    /** Any thread: how many blocks the audio thread has started (a sequentially consistent load). */
    virtual std::uint64_t blocksStarted() const noexcept = 0;
    /** Any thread: a configuration the audio thread still plays although a newer one was shown (it lets
        a track fade out before its chain changes), or null. Stored before the block is counted. */
    virtual const GraphConfig* configInUse() const noexcept { return nullptr; }
    /** Message thread, while nothing renders: forget the configuration in use, it is about to be freed. */
    virtual void forgetConfigInUse() noexcept {}
};

/** Hands immutable graph configurations to the audio thread and frees the ones it has let go of, with the
    plugin instances only they still hold. Message thread only.

    The audio thread reads the configuration pointer and then counts the block, both sequentially
    consistent; the publisher stores the new pointer and then reads the count. A block that still uses the
    outgoing configuration therefore started no later than that reading g, and once the count reaches
    g + 2 the block after it has started, so it has ended. A configuration the audio side reports still in
    use (read after the count) is kept whatever its age. */
class GraphPublisher
{
public:
    struct Retired
    {
        std::shared_ptr<const GraphConfig> config;
        std::uint64_t generation = 0;
    };

    GraphPublisher() = default;
    /** Frees every configuration: the audio side must be detached first. */
    ~GraphPublisher();
    GraphPublisher(const GraphPublisher&) = delete;
    GraphPublisher& operator=(const GraphPublisher&) = delete;

    /** Message thread: the audio side to publish to (null detaches); it is shown the current configuration.
        The caller makes sure a previous side renders no more, so every retired configuration is freed. */
    void attach(AudioGraphSink* newSink) noexcept;

    /** Message thread: makes config current, retires the outgoing one, frees what the audio thread has
        passed. */
    void publish(std::shared_ptr<const GraphConfig> config);

    /** Who may be rendering what is shown: nobody, the message thread's own caller between these calls
        (offline rendering), or a device's thread at any time. */
    enum class Renderer
    {
        none,
        caller,
        device,
    };
    /** Message thread: frees retired configurations the audio side has passed: with nobody rendering all of
        them, with the caller rendering all but the one in use, with a device those two blocks old and not
        in use. */
    void reclaim(Renderer renderer);
    void reclaim(bool audioRunning) { reclaim(audioRunning ? Renderer::device : Renderer::none); }

    /** Message thread: whether a configuration the audio thread may be reading holds the instance. */
    bool inFlight(const juce::AudioPluginInstance* instance) const noexcept;

    const std::shared_ptr<const GraphConfig>& current() const noexcept { return current_; }
    const std::vector<Retired>& retired() const noexcept { return retired_; }

private:
    std::uint64_t blocksStarted_() const noexcept;

    AudioGraphSink* sink = nullptr;
    std::shared_ptr<const GraphConfig> current_;
    std::vector<Retired> retired_;
};

} // namespace vren::host
