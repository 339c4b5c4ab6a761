/*
 * Implements the master processor and its play head. prepareToPlay sizes the track and input
 * buffers and MIDI storage. Each processBlock copies device input aside, clears the output,
 * gathers sequencer and keyboard MIDI, routes it to per-track buffers, renders every non-silent
 * track and sums the audible ones into channels 0 and 1. The graph, masks, target and panic flag
 * are read once per block. lastKeyboardTarget is kept between blocks so that a change of target
 * can send a panic to the track it left.
 */
#include "MasterProcessor.h"

namespace vren::host
{

// Position comes only from the sample counter that processBlock advances. At 48000 Hz and 120 bpm,
// 96000 samples give 2 s and ppq 2*120/60 = 4. The meter is fixed at 4/4 and playing is always
// reported.
juce::Optional<juce::AudioPlayHead::PositionInfo> TempoPlayHead::getPosition() const
{
    PositionInfo info;
    const auto samples = samplePosition.load();
    const auto rate = sampleRate.load();
    const auto tempo = bpm.load();
    const double seconds = rate > 0.0 ? static_cast<double>(samples) / rate : 0.0;
    info.setTimeSignature(TimeSignature{4, 4});
    info.setTimeInSamples(samples);
    info.setTimeInSeconds(seconds);
    info.setPpqPosition(seconds * tempo / 60.0);
    info.setBpm(tempo);
    info.setIsPlaying(true);
    return info;
}

MasterProcessor::MasterProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::discreteChannels(32), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

bool MasterProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void MasterProcessor::fillPanicMidi()
{
    panicMidi.clear();
    for (int channel = 1; channel <= 16; ++channel)
    {
        panicMidi.addEvent(juce::MidiMessage::allSoundOff(channel), 0);
        panicMidi.addEvent(juce::MidiMessage::allNotesOff(channel), 0);
        for (int note = 0; note < 128; ++note)
            panicMidi.addEvent(juce::MidiMessage::noteOff(channel, note), 0);
    }
}

void MasterProcessor::prepareToPlay(double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    // Buffers get at least 4096 samples, so blocks up to that length need no resize in
    // processBlock.
    const int size = std::max(newBlockSize, 4096);
    for (auto& b : trackBuffers)
        b.setSize(2, size, false, false, false);
    inputBuffer.setSize(32, size, false, false, false);
    fillPanicMidi();
    for (auto& m : trackMidi)
        m.ensureSize(2048);
    sequencerCollector.reset(newSampleRate);
    keyboardCollector.reset(newSampleRate);
    sequencerMidi.ensureSize(2048);
    keyboardMidi.ensureSize(2048);
    playHead.sampleRate = newSampleRate;
    playHead.samplePosition = 0;
}

void MasterProcessor::releaseResources()
{
    if (const auto* graph = config.load(std::memory_order_acquire))
        for (const auto& track : graph->tracks)
            for (const auto& processor : track.chain)
                processor->releaseResources();
}

void MasterProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto* graph = config.load(std::memory_order_acquire);
    blockCounter.fetch_add(1, std::memory_order_acq_rel);
    // exchange clears the request, so one request affects one block.
    const bool panic = panicRequested.exchange(false);
    const auto target = keyboardTarget.load();
    const auto previousTarget = lastKeyboardTarget;
    lastKeyboardTarget = target;
    const auto masks = muteSolo.load();
    // Bit i of each mask is track i. For example, 0x00000001_00000004 mutes track 0 and solos
    // track 2.
    const auto soloMask = static_cast<std::uint32_t>(masks & 0xffffffffu);
    const auto muteMask = static_cast<std::uint32_t>(masks >> 32);

    const int n = buffer.getNumSamples();
    playHead.samplePosition += n;

    const int m = std::min(32, buffer.getNumChannels());
    if (n > inputBuffer.getNumSamples()) // only a block longer than the prepared size allocates here
        inputBuffer.setSize(32, n, false, false, true);
    for (int ch = 0; ch < m; ++ch)
    {
        if (buffer.hasBeenCleared())
            inputBuffer.clear(ch, 0, n);
        else
            inputBuffer.copyFrom(ch, 0, buffer, ch, 0, n);
    }
    buffer.clear();

    emptyMidi.clear();
    sequencerMidi.clear();
    sequencerCollector.removeNextBlockOfMessages(sequencerMidi, n);
    if (auto* source = sequencer.load())
        source->fillBlock(sequencerMidi, n, sampleRate.load());
    keyboardMidi.clear();
    keyboardCollector.removeNextBlockOfMessages(keyboardMidi, n);

    // The MIDI queues are drained even with no graph, so stale events don't reach the next block
    // that renders.
    if (graph == nullptr)
        return;

    for (auto& midi : trackMidi)
        midi.clear();
    for (const auto event : sequencerMidi)
    {
        const auto channel = event.getMessage().getChannel();
        // Channel 1 goes to track 0. Non-channel messages report 0 and are dropped.
        if (channel >= 1 && channel <= 16)
            trackMidi[static_cast<std::size_t>(channel - 1)].addEvent(event.data, event.numBytes,
                                                                      event.samplePosition);
    }
    // Keyboard events are added on top of the target track's sequencer events. A negative target
    // routes them nowhere.
    if (target >= 0 && target < 16)
        trackMidi[static_cast<std::size_t>(target)].addEvents(keyboardMidi, 0, n, 0);

    for (int i = 0; i < 16; ++i)
    {
        const auto& track = graph->tracks[static_cast<std::size_t>(i)];
        if (track.silent())
            continue;
        renderTrack(track, i, n, m, panic, target != previousTarget, previousTarget);

        const auto bit = 1u << i;
        // A track sounds when it is unmuted and either no solo is set or it is soloed. Inaudible
        // tracks are still rendered, so their chains keep running.
        const bool audible = (muteMask & bit) == 0 && (soloMask == 0 || (soloMask & bit) != 0);
        if (!audible || buffer.getNumChannels() < 1)
            continue;
        const auto& rendered = trackBuffers[static_cast<std::size_t>(i)];
        buffer.addFrom(0, 0, rendered, 0, 0, n);
        if (buffer.getNumChannels() > 1)
            buffer.addFrom(1, 0, rendered, 1, 0, n);
    }
}

void MasterProcessor::renderTrack(const TrackRender& track, int index, int numSamples, int inputChannels,
                                  bool panic, bool targetChanged, int previousTarget)
{
    auto& out = trackBuffers[static_cast<std::size_t>(index)];
    out.setSize(2, numSamples, false, false, true); // keeps the allocation when it is large enough
    out.clear();

    if (track.liveInput >= 0)
    {
        const int k = track.liveInput;
        // Channels k and k+1 feed the two sides as stereo. If only k exists it feeds both sides.
        // If k is past the inputs, the chain runs on silence.
        if (k + 1 < inputChannels)
        {
            out.copyFrom(0, 0, inputBuffer, k, 0, numSamples);
            out.copyFrom(1, 0, inputBuffer, k + 1, 0, numSamples);
        }
        else if (k < inputChannels)
        {
            out.copyFrom(0, 0, inputBuffer, k, 0, numSamples);
            out.copyFrom(1, 0, inputBuffer, k, 0, numSamples);
        }
        for (const auto& processor : track.chain)
            processor->processBlock(out, emptyMidi);
        return;
    }

    for (std::size_t p = 0; p < track.chain.size(); ++p)
    {
        auto* midi = &emptyMidi;
        // Only the chain's first processor receives MIDI; later ones get the empty buffer.
        if (p == 0)
        {
            // A panic, or the keyboard leaving this voice track, sends note-offs on all channels
            // so held notes don't hang.
            if (panic || (targetChanged && index == previousTarget && track.hasVoice))
            {
                fillPanicMidi();
                midi = &panicMidi;
            }
            else if (track.hasVoice)
                midi = &trackMidi[static_cast<std::size_t>(index)];
        }
        track.chain[p]->processBlock(out, *midi);
    }
}

} // namespace vren::host
