/*
 * Renders a twelve-voice synthesizer from incoming MIDI notes into a stereo output. prepareToPlay
 * sizes the per-sample control arrays and must run before audio. processBlock then cuts each host
 * block into stretches no longer than the prepared size. For each stretch, updateControls fills
 * the shared VoiceControls, and renderStretch plays every voice up to each MIDI event before
 * handleMidi starts or releases notes through chooseVoice. Output gain is applied to the summed
 * voices, and a block holding any non-finite sample is silenced and the voices are reset.
 */
#include "BloomProcessor.h"

#include "PluginParameters.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace olvar::bloom
{

using examples::fill;
using examples::percent;

namespace
{
// Smoothed controls ramp to a new target over 20 ms, long enough to avoid zipper noise when a knob
// moves.
constexpr double smoothingSeconds = 0.02;
// Example: an envelope amount of -100 % gives -6 octaves, so a full filter envelope can drop the
// cutoff six octaves.
constexpr float envelopeRange = 6.0f; // octaves of cutoff at 100 % envelope amount
// Equals ln(1000), so a glide covers all but a thousandth of its interval in the glide time.
constexpr float glideSixtyDecibels = 6.9077553f;

// Where each voice sits at full stereo spread: alternately left and right, spread over the field.
constexpr std::array<float, voiceCount> voicePans{-0.6f, 0.6f, -0.2f, 0.2f, -1.0f, 1.0f,
                                                  -0.4f, 0.4f, -0.8f, 0.8f, 0.0f,  0.0f};

} // namespace

// Declares a stereo output and no input bus. isBusesLayoutSupported holds the host to exactly that
// layout.
BloomProcessor::BloomProcessor()
    : ProgramProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true),
                       "OlvarBloom", parameterDefinitions, factoryPrograms)
{
    // Cached atomic pointers, in param::Index order, let value() read parameters on the audio
    // thread without any lookup by ID.
    raw = examples::rawValues(parameters, parameterDefinitions);
}

bool BloomProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    return layout.inputBuses.isEmpty() && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void BloomProcessor::prepareToPlay(double rate, int samplesPerBlock)
{
    sampleRate = rate;
    // At least one sample, so the stretch loop in processBlock always advances even if the host
    // reports a block size of zero.
    preparedBlock = std::max(1, samplesPerBlock);
    // The control arrays are sized here and never grown in processBlock, so no stretch may be
    // longer than preparedBlock.
    for (auto* values :
         {&cutoffValues, &resonanceValues, &osc2LevelValues, &pulseWidthValues, &envelopeValues, &gainValues})
        values->assign(static_cast<std::size_t>(preparedBlock), 0.0f);
    for (auto& voice : voices)
        voice.prepare(rate);

    cutoff.reset(rate, smoothingSeconds);
    // Setting current and target together makes the first block start at the present values with
    // no ramp from zero.
    cutoff.setCurrentAndTargetValue(value(param::cutoff));
    resonance.reset(rate, smoothingSeconds);
    resonance.setCurrentAndTargetValue(percent(value(param::resonance)));
    osc2Level.reset(rate, smoothingSeconds);
    osc2Level.setCurrentAndTargetValue(percent(value(param::osc2Level)));
    pulseWidth.reset(rate, smoothingSeconds);
    pulseWidth.setCurrentAndTargetValue(percent(value(param::pulseWidth)));
    envelopeOctaves.reset(rate, smoothingSeconds);
    envelopeOctaves.setCurrentAndTargetValue(percent(value(param::envelopeAmount)) * envelopeRange);
    outputGain.reset(rate, smoothingSeconds);
    outputGain.setCurrentAndTargetValue(juce::Decibels::decibelsToGain(value(param::outputGain)));

    // With no previous note, the first note after preparing never glides.
    lastNote = -1;
}

void BloomProcessor::releaseResources()
{
    // Silences every voice at once, without a release.
    for (auto& voice : voices)
        voice.reset();
}

double BloomProcessor::getTailLengthSeconds() const
{
    // Converts milliseconds to seconds: the default 250 ms release gives a 0.25 s tail. The amp
    // release falls 60 dB in that time.
    return value(param::ampRelease) * 0.001;
}

void BloomProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Voices add into the buffer, so it must start silent. This also discards anything the host
    // left in it.
    buffer.clear();
    const int numSamples = buffer.getNumSamples();
    // Before prepareToPlay, or with fewer than two channels, the block stays silent.
    if (buffer.getNumChannels() < 2 || preparedBlock == 0)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    // Example: with 512 prepared and a 1300-sample block, the stretches are 0-512, 512-1024 and
    // 1024-1300.
    for (int start = 0; start < numSamples; start += preparedBlock)
    {
        const int end = std::min(numSamples, start + preparedBlock);
        // The last stretch takes every remaining event, including any positioned past the block's
        // end. renderStretch then handles them at its final sample.
        renderStretch(left + start, right + start, end - start, midi, start,
                      end == numSamples ? INT_MAX : end);
    }

    // A plugin's output is always finite: should anything ever go wrong, silence and start again.
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* samples = buffer.getReadPointer(ch);
        if (!std::all_of(samples, samples + numSamples, [](float s) { return std::isfinite(s); }))
        {
            buffer.clear();
            for (auto& voice : voices)
                voice.reset();
            // Clearing the whole buffer handles both channels, so the second need not be checked.
            break;
        }
    }
}

// Renders one stretch of a block (no longer than prepared), splitting it at each MIDI event inside
// [stretchStart, stretchEnd) so every note starts on its sample.
void BloomProcessor::renderStretch(float* left, float* right, int numSamples, const juce::MidiBuffer& midi,
                                   int stretchStart, int stretchEnd)
{
    // Controls are filled first, because every voice rendered below reads their arrays from index
    // 0 of this stretch.
    updateControls(numSamples);
    int position = 0;
    // findNextSamplePosition skips events belonging to earlier stretches.
    for (auto it = midi.findNextSamplePosition(stretchStart); it != midi.cend(); ++it)
    {
        const auto event = *it;
        if (event.samplePosition >= stretchEnd)
            break;
        // The clamp keeps split points in order and inside the stretch. Two events on the same
        // sample give a zero-length render between them.
        const int at = std::clamp(event.samplePosition - stretchStart, position, numSamples);
        for (auto& voice : voices)
            voice.render(left, right, position, at - position, controls);
        position = at;
        // The note is handled only after the voices have rendered up to its sample, so it begins
        // exactly at that offset.
        handleMidi(event.data, event.numBytes);
    }
    for (auto& voice : voices)
        voice.render(left, right, position, numSamples - position, controls);

    // Gain is applied once to the sum of all voices, per sample, so a gain change ramps smoothly.
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] *= gainValues[static_cast<std::size_t>(i)];
        right[i] *= gainValues[static_cast<std::size_t>(i)];
    }
}

// Reads the parameters once per stretch: smoothed values for what is heard continuously, plain values for
// the rest.
void BloomProcessor::updateControls(int numSamples)
{
    const auto rate = static_cast<float>(sampleRate);
    // cutoff smooths multiplicatively, in equal ratios per step, so a move from 200 Hz to 4000 Hz
    // sounds even in pitch. The lowest cutoff of 20 keeps it above zero.
    cutoff.setTargetValue(value(param::cutoff));
    resonance.setTargetValue(percent(value(param::resonance)));
    osc2Level.setTargetValue(percent(value(param::osc2Level)));
    pulseWidth.setTargetValue(percent(value(param::pulseWidth)));
    envelopeOctaves.setTargetValue(percent(value(param::envelopeAmount)) * envelopeRange);
    outputGain.setTargetValue(juce::Decibels::decibelsToGain(value(param::outputGain)));
    fill(cutoffValues, cutoff, numSamples);
    fill(resonanceValues, resonance, numSamples);
    fill(osc2LevelValues, osc2Level, numSamples);
    fill(pulseWidthValues, pulseWidth, numSamples);
    fill(envelopeValues, envelopeOctaves, numSamples);
    fill(gainValues, outputGain, numSamples);
    controls.cutoffHz = cutoffValues.data();
    controls.resonance = resonanceValues.data();
    controls.osc2Level = osc2LevelValues.data();
    controls.pulseWidth = pulseWidthValues.data();
    controls.envelopeOctaves = envelopeValues.data();

    // The wave choices, tuning, key tracking, glide and envelope shapes are set once per stretch,
    // not per sample.
    controls.osc1Wave = static_cast<int>(value(param::osc1Wave));
    controls.osc2Wave = static_cast<int>(value(param::osc2Wave));
    // Detune is in cents, so it is divided by 100 and added to the semitones. The default 0
    // semitones and 7 cents gives exp2(0.07 / 12), about 1.004.
    controls.osc2Ratio = std::exp2((value(param::osc2Semitones) + value(param::osc2Detune) * 0.01f) / 12.0f);
    controls.keyTracking = percent(value(param::keyTracking));
    const float glideMs = value(param::glide);
    // A glide of 0 gives 1, so the pitch lands on the note in one sample. Otherwise, 40 ms at 48
    // kHz is 1920 samples, giving about 0.0036 per sample. The max(1, ...) keeps the divisor at
    // least one sample.
    controls.glideCoefficient =
        glideMs <= 0.0f ? 1.0f
                        : 1.0f - std::exp(-glideSixtyDecibels / std::max(1.0f, glideMs * 0.001f * rate));
    // Each shape is computed once here and shared by all twelve voices.
    controls.ampShape = Envelope::Shape::of({value(param::ampAttack), value(param::ampDecay),
                                             percent(value(param::ampSustain)), value(param::ampRelease)},
                                            rate);
    controls.filterShape =
        Envelope::Shape::of({value(param::filterAttack), value(param::filterDecay),
                             percent(value(param::filterSustain)), value(param::filterRelease)},
                            rate);

    const float newSpread = percent(value(param::stereoSpread));
    // spread starts at 0, so the first call with the default 40 % re-pans every voice. Later calls
    // re-pan only when the value changes, and each voice smooths its own gains toward the new pan.
    if (newSpread != spread)
    {
        spread = newSpread;
        for (std::size_t i = 0; i < voices.size(); ++i)
            voices[i].setPan(voicePans[i] * spread);
    }
}

// Notes only: with JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS off, a VST3 host delivers no controller or
// pitch-wheel messages to the plugin. Raw bytes, so no event is ever copied into a MidiMessage.
void BloomProcessor::handleMidi(const juce::uint8* data, int size)
{
    // Messages shorter than three bytes, such as program changes, are ignored.
    if (size < 3)
        return;
    // The channel nibble is masked off, so notes on every channel play.
    const int status = data[0] & 0xf0;
    const int note = data[1] & 0x7f;
    const int velocity = data[2] & 0x7f;
    // A note-on with velocity 0 counts as a note-off, as MIDI allows.
    if (status == 0x90 && velocity > 0)
        noteOn(note, static_cast<float>(velocity) / 127.0f);
    else if (status == 0x80 || status == 0x90)
        noteOff(note);
}

void BloomProcessor::noteOn(int note, float velocity)
{
    const int index = chooseVoice(note);
    auto& voice = voices[static_cast<std::size_t>(index)];
    const float sensitivity = percent(value(param::velocitySensitivity));
    // Example: at 60 % sensitivity, velocity 64 (about 0.504) gives 1 - 0.6 + 0.6 * 0.504, about
    // 0.70. At 0 % the gain is always 1.
    const float gain = 1.0f - sensitivity + sensitivity * velocity;
    // A glide starts from the last note played, even if that note has since been released.
    const bool glides = value(param::glide) > 0.0f && lastNote >= 0;
    voice.start(note, gain, voicePans[static_cast<std::size_t>(index)] * spread,
                static_cast<float>(glides ? lastNote : note), ++notesStarted);
    lastNote = note;
}

void BloomProcessor::noteOff(int note)
{
    // Every held voice on this note is released. Voices already releasing are left alone.
    for (auto& voice : voices)
        if (voice.isActive() && !voice.isReleasing() && voice.note() == note)
            voice.release();
}

// The voice already playing the note, else a silent one, else the quietest releasing one, else the
// oldest held one. A taken-over voice continues from its level, so stealing never clicks.
int BloomProcessor::chooseVoice(int note) const
{
    // This also finds a releasing voice on the same note, so a repeated note reuses its voice.
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (voices[i].isActive() && voices[i].note() == note)
            return static_cast<int>(i);
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (!voices[i].isActive())
            return static_cast<int>(i);
    int best = -1;
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (voices[i].isReleasing() &&
            (best < 0 || voices[i].level() < voices[static_cast<std::size_t>(best)].level()))
            best = static_cast<int>(i);
    if (best >= 0)
        return best;
    // Every voice is held here, so the result is always a valid index and never -1.
    best = 0;
    for (std::size_t i = 1; i < voices.size(); ++i)
        if (voices[i].age() < voices[static_cast<std::size_t>(best)].age())
            best = static_cast<int>(i);
    return best;
}

} // namespace olvar::bloom

// The entry point through which the JUCE plugin wrapper creates the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new olvar::bloom::BloomProcessor();
}
