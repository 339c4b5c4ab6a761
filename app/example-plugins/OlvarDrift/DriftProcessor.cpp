/*
 * Runs the plugin's audio. prepareToPlay sizes every scratch buffer to the host's block size and
 * snaps each smoother to the current parameter value. processBlock cuts each host block into
 * stretches no longer than that size and passes each one to processStretch. There the dry input is
 * saved, the delay replaces the buffers with echoes, the reverb is fed dry plus echoes, and a last
 * loop mixes echoes and reverb against the dry signal with smoothed levels and output gain.
 */
#include "DriftProcessor.h"

#include "PluginParameters.h"

#include <algorithm>
#include <cmath>

namespace olvar::drift
{

using examples::fill;
using examples::percent;

namespace
{
// Glide time of the tone, feedback, level, mix and output smoothers.
constexpr double smoothingSeconds = 0.02;
// A new delay time is reached by a glide (the echoes bend in pitch) rather than a jump (a click).
constexpr double timeGlideSeconds = 0.25;

} // namespace

DriftProcessor::DriftProcessor()
    : ProgramProcessor(BusesProperties()
                           .withInput("Input", juce::AudioChannelSet::stereo(), true)
                           .withOutput("Output", juce::AudioChannelSet::stereo(), true),
                       "OlvarDrift", parameterDefinitions, factoryPrograms)
{
    // Runs after the base constructor has built parameters. The pointers follow
    // parameterDefinitions' order, so value(index) reads the right one.
    raw = examples::rawValues(parameters, parameterDefinitions);
}

bool DriftProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    // Only stereo output is accepted; a mono input is widened to both channels in processBlock.
    const auto in = layout.getMainInputChannelSet();
    return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() &&
           (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

void DriftProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    // The max keeps preparedBlock at least 1 even if the host reports 0, so the stretch loop
    // always advances. Every buffer is sized here so that processStretch never allocates.
    preparedBlock = std::max(1, samplesPerBlock);
    for (auto* values :
         {&timeValues, &feedbackValues, &toneValues, &dryLeft, &dryRight, &reverbLeft, &reverbRight})
        values->assign(static_cast<std::size_t>(preparedBlock), 0.0f);
    delay.prepare(sampleRate, longestDelayMs);
    reverb.prepare(sampleRate);

    // The time glides over 0.25 s while the others take 20 ms. Setting current and target together
    // starts playback at the present value, with no glide from zero.
    time.reset(sampleRate, timeGlideSeconds);
    time.setCurrentAndTargetValue(value(param::time));
    // A multiplicative smoother moves tone by a constant ratio per sample; the tone's 500 Hz
    // minimum keeps it away from zero.
    tone.reset(sampleRate, smoothingSeconds);
    tone.setCurrentAndTargetValue(value(param::tone));
    for (auto* smoother : {&feedback, &delayLevel, &reverbLevel, &mix, &outputGain})
        smoother->reset(sampleRate, smoothingSeconds);
    feedback.setCurrentAndTargetValue(percent(value(param::feedback)));
    delayLevel.setCurrentAndTargetValue(percent(value(param::delayLevel)));
    reverbLevel.setCurrentAndTargetValue(percent(value(param::reverbLevel)));
    mix.setCurrentAndTargetValue(percent(value(param::mix)));
    // Stored as linear gain: for example, -6 dB becomes about 0.5.
    outputGain.setCurrentAndTargetValue(juce::Decibels::decibelsToGain(value(param::output)));
}

void DriftProcessor::releaseResources()
{
    delay.reset();
    reverb.reset();
}

void DriftProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int inputs = getTotalNumInputChannels();
    // A preparedBlock of 0 means prepareToPlay has not run, so the buffers are empty and silence
    // is the only output.
    if (buffer.getNumChannels() < 2 || preparedBlock == 0)
    {
        buffer.clear();
        return;
    }
    // With one input, only channel 0 carries audio; copying it onto channel 1 gives the stereo
    // delay the same signal on both sides.
    if (inputs == 1) // a mono input is heard on both sides
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    // For example, a 1000-sample block with preparedBlock 512 is processed as stretches of 512 and
    // 488.
    for (int start = 0; start < numSamples; start += preparedBlock)
        processStretch(left + start, right + start, std::min(preparedBlock, numSamples - start));

    // A plugin's output is always finite: should anything ever go wrong (a non-finite input included),
    // silence and start again.
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* samples = buffer.getReadPointer(ch);
        // Resetting the delay and the reverb along with the buffer keeps a non-finite value from
        // circulating in their feedback.
        if (!std::all_of(samples, samples + numSamples, [](float s) { return std::isfinite(s); }))
        {
            buffer.clear();
            delay.reset();
            reverb.reset();
            break;
        }
    }
}

void DriftProcessor::processStretch(float* left, float* right, int numSamples)
{
    const auto count = static_cast<std::size_t>(numSamples);
    // The delay overwrites left and right in place, but both the reverb feed and the final mix
    // still need the input.
    std::copy(left, left + count, dryLeft.begin());
    std::copy(right, right + count, dryRight.begin());

    // Targets are set once per stretch. fill advances each smoother sample by sample into arrays
    // sized in prepareToPlay, and the delay reads those arrays per sample.
    time.setTargetValue(value(param::time));
    feedback.setTargetValue(percent(value(param::feedback)));
    tone.setTargetValue(value(param::tone));
    fill(timeValues, time, numSamples);
    fill(feedbackValues, feedback, numSamples);
    fill(toneValues, tone, numSamples);
    DriftDelay::Controls controls;
    controls.timeMs = timeValues.data();
    controls.feedback = feedbackValues.data();
    controls.toneHz = toneValues.data();
    // These go over as single targets, which the delay approaches by itself.
    controls.driftDepthMs = value(param::driftDepth);
    controls.driftRateHz = value(param::driftRate);
    controls.pingPong = percent(value(param::pingPong));
    controls.width = percent(value(param::width));
    delay.process(left, right, numSamples, controls); // left and right now hold the echoes

    // The reverb hears the dry signal and the echoes.
    DriftReverb::Settings room;
    room.size = percent(value(param::reverbSize));
    room.damping = percent(value(param::reverbDamping));
    // The reverb's width follows the same width parameter as the delay.
    room.width = percent(value(param::width));
    for (std::size_t i = 0; i < count; ++i)
    {
        // Halving the sum of dry and echoes keeps the reverb's input near the level of either one
        // alone.
        reverbLeft[i] = 0.5f * (dryLeft[i] + left[i]);
        reverbRight[i] = 0.5f * (dryRight[i] + right[i]);
    }
    reverb.process(reverbLeft.data(), reverbRight.data(), numSamples, room);

    delayLevel.setTargetValue(percent(value(param::delayLevel)));
    reverbLevel.setTargetValue(percent(value(param::reverbLevel)));
    mix.setTargetValue(percent(value(param::mix)));
    outputGain.setTargetValue(juce::Decibels::decibelsToGain(value(param::output)));
    for (std::size_t i = 0; i < count; ++i)
    {
        const float echoes = delayLevel.getNextValue();
        const float ambience = reverbLevel.getNextValue();
        const float wet = mix.getNextValue();
        const float gain = outputGain.getNextValue();
        const float wetLeft = echoes * left[i] + ambience * reverbLeft[i];
        const float wetRight = echoes * right[i] + ambience * reverbRight[i];
        // Crossfade from dry to wet, then gain: at mix 0.35 this gives 0.65 dry plus 0.35 wet.
        left[i] = gain * (dryLeft[i] + (wetLeft - dryLeft[i]) * wet);
        right[i] = gain * (dryRight[i] + (wetRight - dryRight[i]) * wet);
    }
}

} // namespace olvar::drift

// JUCE's plugin entry point; the host takes ownership of the returned processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new olvar::drift::DriftProcessor();
}
