#pragma once

// An example plugin's real bundle loaded into a slot of the real plugin host (JucePluginHost) and played
// block by block the way the engine plays a chain (processStereoBlock), with measurements on what it
// renders.

#include "AllocationCounter.h"
#include "JucePluginHost.h"
#include "ParameterTable.h"
#include "StereoInstantiation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace olvar::testing
{

struct PlayConfig
{
    double sampleRate;
    int blockSize;
};

inline std::string describe(const PlayConfig& config)
{
    return std::to_string(static_cast<int>(config.sampleRate)) + " Hz, blocks of " +
           std::to_string(config.blockSize);
}

/** The sample rates and block sizes every scenario runs at. */
inline const std::vector<PlayConfig>& playConfigs()
{
    static const std::vector<PlayConfig> configs{{44100.0, 64}, {48000.0, 512}, {96000.0, 128}};
    return configs;
}

/** What a plugin rendered, both sides. */
struct Recording
{
    std::vector<float> left, right;

    std::size_t size() const { return left.size(); }
    void append(const Recording& more)
    {
        left.insert(left.end(), more.left.begin(), more.left.end());
        right.insert(right.end(), more.right.begin(), more.right.end());
    }
};

/** A MIDI message delivered at a sample of one render call. */
struct TimedMidi
{
    int sample;
    juce::MidiMessage message;
};

/** The input an effect hears: the value of a sample (counted from the start of the render call) on one
    side. */
using InputSignal = std::function<float(long sample, int channel)>;

inline float silence(long, int)
{
    return 0.0f;
}

/** Whether processing is watched for heap allocations (plugin code and host code counted separately). */
enum class CountAllocationsWhile
{
    nothing,
    processing
};

// ---- measurements ----------------------------------------------------------------------------------

inline std::size_t at(double seconds, double sampleRate)
{
    return static_cast<std::size_t>(std::lround(seconds * sampleRate));
}

/** The largest step between neighbouring samples in [from, to) of either side: a click is a step far
    larger than the signal's own steps. */
inline float largestStep(const Recording& r, std::size_t from, std::size_t to)
{
    float step = 0.0f;
    to = std::min(to, r.size());
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        step = std::max({step, std::abs(r.left[i] - r.left[i - 1]), std::abs(r.right[i] - r.right[i - 1])});
    return step;
}

inline float peak(const Recording& r, std::size_t from, std::size_t to)
{
    float level = 0.0f;
    to = std::min(to, r.size());
    for (std::size_t i = from; i < to; ++i)
        level = std::max({level, std::abs(r.left[i]), std::abs(r.right[i])});
    return level;
}

inline float rms(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    to = std::min(to, samples.size());
    if (to <= from)
        return 0.0f;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

/** The amplitude of the sine at frequency in samples [from, to): a single Hann-windowed DFT bin. */
inline float amplitudeAt(const std::vector<float>& samples, std::size_t from, std::size_t to,
                         double frequency, double sampleRate)
{
    to = std::min(to, samples.size());
    const double length = static_cast<double>(to - from);
    double re = 0.0, im = 0.0, weights = 0.0;
    for (std::size_t i = from; i < to; ++i)
    {
        const double n = static_cast<double>(i - from);
        const double weight = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (length - 1.0));
        const double angle = 2.0 * std::numbers::pi * frequency * n / sampleRate;
        re += samples[i] * weight * std::cos(angle);
        im -= samples[i] * weight * std::sin(angle);
        weights += weight;
    }
    return static_cast<float>(2.0 * std::sqrt(re * re + im * im) / weights);
}

/** Every sample is a finite number. */
inline bool isFinite(const Recording& r)
{
    const auto finite = [](float s) { return std::isfinite(s); };
    return std::all_of(r.left.begin(), r.left.end(), finite) &&
           std::all_of(r.right.begin(), r.right.end(), finite);
}

/** How many samples are subnormal (denormal) numbers. */
inline std::size_t subnormalCount(const Recording& r)
{
    const auto subnormal = [](float s) { return std::fpclassify(s) == FP_SUBNORMAL; };
    return static_cast<std::size_t>(std::count_if(r.left.begin(), r.left.end(), subnormal) +
                                    std::count_if(r.right.begin(), r.right.end(), subnormal));
}

// ---- the hosted plugin -----------------------------------------------------------------------------

/** One example plugin in slot 0 of track 0 of a real JucePluginHost, at one play configuration. */
class HostedExample
{
public:
    HostedExample(const char* bundle, vren::core::SlotSelection slot, PlayConfig play)
        : config(play), buffer(2, play.blockSize)
    {
        host.setPlayConfiguration(play.sampleRate, play.blockSize);
        std::vector<vren::core::ParameterDescriptor> descriptors;
        if (host.loadSlotVst3(0, slot, juce::File(bundle), name, descriptors))
            instance = host.slotInstance(0, slot);
        midi.ensureSize(4096);
    }

    bool loaded() const { return instance != nullptr; }
    juce::AudioPluginInstance& plugin() { return *instance; }
    JucePluginHost& pluginHost() { return host; }

    /** The hosted parameter with the definition's name, or null. */
    juce::AudioProcessorParameter* parameter(const examples::ParameterDefinition& definition)
    {
        const auto wanted =
            juce::String::fromUTF8(definition.name.data(), static_cast<int>(definition.name.size()));
        for (auto* p : instance->getParameters())
            if (p->getName(1024) == wanted)
                return p;
        return nullptr;
    }

    /** The normalised value of a plain value of the definition, computed here from the definition's range the
       way JUCE maps a range (not with the plugin's own code). */
    static float normalised(const examples::ParameterDefinition& definition, float plain)
    {
        if (definition.isChoice())
            return plain / static_cast<float>(definition.choices.size() - 1);
        juce::NormalisableRange<float> range(definition.minimum, definition.maximum, definition.interval);
        if (definition.centre > definition.minimum && definition.centre < definition.maximum)
            range.setSkewForCentre(definition.centre);
        return range.convertTo0to1(plain);
    }

    /** Moves a parameter as a host would (automation); the plugin hears it from its next block on. */
    void set(const examples::ParameterDefinition& definition, float plain)
    {
        auto* p = parameter(definition);
        ASSERT_NE(p, nullptr) << definition.name;
        p->setValueNotifyingHost(normalised(definition, plain));
    }

    /** Parameter changes the plugin makes itself (a program) reach the host with the next block it
        processes, as a VST3 plugin reports changes made off its own message thread: one block of silence. */
    void takePluginChanges() { render(config.blockSize); }

    /** The plugin's own plain parameter values by id, read from the state it hands the host. (JUCE's VST3
        host passes a plugin's own changes on to the plugin's controller, not to the hosted parameter
        objects: after a program change those keep their old values.) Empty when the state cannot be read. */
    std::map<std::string, float> pluginParameterValues()
    {
        std::map<std::string, float> values;
        juce::MemoryBlock hostState;
        instance->getStateInformation(hostState);
        const auto wrapper = juce::AudioProcessor::getXmlFromBinary(hostState.getData(),
                                                                    static_cast<int>(hostState.getSize()));
        const auto* component = wrapper != nullptr ? wrapper->getChildByName("IComponent") : nullptr;
        if (component == nullptr)
            return values;
        juce::MemoryBlock pluginState;
        if (!pluginState.fromBase64Encoding(component->getAllSubText()))
            return values;
        const auto tree = juce::AudioProcessor::getXmlFromBinary(pluginState.getData(),
                                                                 static_cast<int>(pluginState.getSize()));
        if (tree == nullptr)
            return values;
        for (const auto* parameter : tree->getChildWithTagNameIterator("PARAM"))
            values[parameter->getStringAttribute("id").toStdString()] =
                static_cast<float>(parameter->getDoubleAttribute("value"));
        return values;
    }

    /** Renders numSamples more (in blocks of the configured size), with events at their samples and the
        given input, continuing from where the last render stopped. */
    Recording render(int numSamples, const std::vector<TimedMidi>& events = {},
                     const InputSignal& input = silence,
                     CountAllocationsWhile counting = CountAllocationsWhile::nothing)
    {
        Recording out;
        out.left.reserve(static_cast<std::size_t>(numSamples));
        out.right.reserve(static_cast<std::size_t>(numSamples));
        for (int start = 0; start < numSamples; start += config.blockSize)
        {
            const int length = std::min(config.blockSize, numSamples - start);
            buffer.setSize(2, length, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample(ch, i, input(start + i, ch));
            midi.clear();
            for (const auto& event : events)
                if (event.sample >= start && event.sample < start + length)
                    midi.addEvent(event.message, event.sample - start);
            if (counting == CountAllocationsWhile::processing)
            {
                CountAllocations watch;
                rack::host::processStereoBlock(*instance, buffer, midi);
            }
            else
                rack::host::processStereoBlock(*instance, buffer, midi);
            for (int i = 0; i < length; ++i)
            {
                out.left.push_back(buffer.getSample(0, i));
                out.right.push_back(buffer.getSample(1, i));
            }
        }
        return out;
    }

    int samples(double seconds) const { return static_cast<int>(std::lround(seconds * config.sampleRate)); }
    const PlayConfig config;
    std::string name;

private:
    JucePluginHost host;
    std::shared_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

/** Every parameter of the plugin holds the program's value for it (its setting or its default). */
template <std::size_t N>
void expectProgramValues(HostedExample& hosted,
                         const std::array<examples::ParameterDefinition, N>& definitions,
                         const examples::FactoryProgram& program)
{
    const auto values = hosted.pluginParameterValues();
    ASSERT_EQ(values.size(), N) << "one value per parameter in the plugin's state";
    for (const auto& definition : definitions)
    {
        SCOPED_TRACE(std::string(definition.name));
        const auto found = values.find(std::string(definition.id));
        ASSERT_NE(found, values.end());
        EXPECT_NEAR(found->second, examples::programValue(program, definition),
                    1.0e-4f * (definition.maximum - definition.minimum));
    }
}

} // namespace olvar::testing
