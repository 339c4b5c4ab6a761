#include "MasterProcessor.h"

#include "IsolatedPlugin.h"

#include "MidiBlock.h"
#include "StereoInstantiation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vren::host
{

namespace
{
// A track's block MIDI: a full drain of both queues, or the panic set for every note that can be held.
constexpr std::size_t trackMidiBytes = 20 * 1024;

bool allFinite(const float* samples, int count) noexcept
{
    // An exponent of all ones is infinity or NaN: adding one to it carries into the top bit. Integer
    // tests survive any floating-point mode, and two four-lane vectors keep the check of every plugin's
    // output cheap next to the plugin (GCC and Clang vector extensions; no intrinsics, any target).
    static_assert(sizeof(float) == sizeof(std::uint32_t));
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    constexpr std::uint32_t exponent = 0x7f800000u, carry = 0x00800000u;
    Lanes a{}, b{};
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Lanes x, y;
        std::memcpy(&x, samples + i, sizeof x);
        std::memcpy(&y, samples + i + 4, sizeof y);
        a |= (x & exponent) + carry;
        b |= (y & exponent) + carry;
    }
    a |= b;
    std::uint32_t found = a[0] | a[1] | a[2] | a[3];
    for (; i < count; ++i)
        found |= (std::bit_cast<std::uint32_t>(samples[i]) & exponent) + carry;
    return (found & 0x80000000u) == 0;
}

bool allFinite(const juce::AudioBuffer<float>& buffer, int length) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (!allFinite(buffer.getReadPointer(ch), length))
            return false;
    return true;
}

constexpr std::size_t queueMidiBytes = 2 * MidiEventQueue::blockBytes;

void append(juce::MidiBuffer& midi, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    const std::uint8_t bytes[3]{status, data1, data2};
    appendMidiEvent(midi, trackMidiBytes, bytes, 3, 0);
}
} // namespace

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
{
    trackGain.fill(1.0f);
}

void MasterProcessor::showConfig(const GraphConfig* graph) noexcept
{
    config.store(graph, std::memory_order_seq_cst);
}

std::uint64_t MasterProcessor::blocksStarted() const noexcept
{
    return blockCounter.load(std::memory_order_seq_cst);
}

void MasterProcessor::forgetConfigInUse() noexcept
{
    inUse.store(nullptr, std::memory_order_seq_cst);
    playing = nullptr;
    swapping = 0;
}

void MasterProcessor::setMuteSolo(std::uint32_t muteMask, std::uint32_t soloMask) noexcept
{
    muteSolo.store((std::uint64_t{muteMask} << 32) | soloMask);
}

void MasterProcessor::prepareToPlay(double newSampleRate, int newBlockSize)
{
    const int size = std::max(newBlockSize, 4096);
    for (auto& b : trackBuffers)
        b.setSize(2, size, false, true, false);
    inputBuffer.setSize(maxInputs, size, false, true, false);
    dryBuffer.setSize(2, size, false, true, false);
    for (auto& m : trackMidi)
        m.ensureSize(trackMidiBytes);
    mergeMidi.ensureSize(trackMidiBytes);
    chunkMidi.ensureSize(trackMidiBytes);
    processorMidi.ensureSize(trackMidiBytes); // room for what a plugin sends back
    for (auto& m : carried)
        m.ensureSize(trackMidiBytes);
    spillMidi.ensureSize(trackMidiBytes);
    sequencerMidi.ensureSize(queueMidiBytes);
    keyboardMidi.ensureSize(queueMidiBytes);
    capacity = size;
    rate = newSampleRate;
    rampStep = 1.0f / static_cast<float>(std::max(1.0, gainRampSeconds * newSampleRate));
    playHead.sampleRate = newSampleRate;
    playHead.samplePosition = 0;
    sampleRate.store(newSampleRate);
    blockSize.store(newBlockSize);
    forgetConfigInUse(); // the device starts afresh: the first block takes the configuration shown
}

void MasterProcessor::renderBuffer(juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = buffer.getNumChannels();
    const int inputs = buffer.hasBeenCleared() ? 0 : std::min(channels, maxInputs);
    // Offline, a plugin in a process of its own is waited for as long as it takes (within its own limit).
    offline = true;
    renderDevice(buffer.getArrayOfReadPointers(), inputs, buffer.getArrayOfWritePointers(), channels,
                 buffer.getNumSamples());
    offline = false;
}

void MasterProcessor::HeldNotes::follow(const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;
        const int status = event.data[0] & 0xf0;
        const int note = event.data[1] & 0x7f;
        auto& word =
            bits[static_cast<std::size_t>(event.data[0] & 0x0f)][static_cast<std::size_t>(note >> 6)];
        const auto bit = std::uint64_t{1} << (note & 63);
        if (status == 0x90 && event.data[2] > 0)
            word |= bit;
        else if (status == 0x80 || status == 0x90)
            word &= ~bit;
        else if (status == 0xb0 && event.data[1] == 64)
        {
            const auto channel = static_cast<std::uint16_t>(1u << (event.data[0] & 0x0f));
            sustained =
                static_cast<std::uint16_t>(event.data[2] >= 64 ? sustained | channel : sustained & ~channel);
        }
    }
}

void MasterProcessor::HeldNotes::add(const HeldNotes& other) noexcept
{
    for (std::size_t channel = 0; channel < 16; ++channel)
        for (std::size_t word = 0; word < 2; ++word)
            bits[channel][word] |= other.bits[channel][word];
    sustained = static_cast<std::uint16_t>(sustained | other.sustained);
}

void MasterProcessor::HeldNotes::forget(const HeldNotes& other) noexcept
{
    for (std::size_t channel = 0; channel < 16; ++channel)
        for (std::size_t word = 0; word < 2; ++word)
            bits[channel][word] &= ~other.bits[channel][word];
    sustained = static_cast<std::uint16_t>(sustained & ~other.sustained);
}

bool MasterProcessor::playable_(const GraphConfig* graph, int numSamples) const noexcept
{
    return graph != nullptr && numSamples > 0 && capacity > 0 && graph->sampleRate == rate &&
           graph->blockSize > 0;
}

std::uint32_t MasterProcessor::quietTracks_(const GraphConfig& graph) const noexcept
{
    std::uint32_t quiet = 0;
    for (std::size_t i = 0; i < 16; ++i)
        if (graph.tracks[i].silent() || trackGain[i] == 0.0f)
            quiet |= 1u << i;
    return quiet;
}

void MasterProcessor::adopt_(const GraphConfig* shown, std::uint32_t changed) noexcept
{
    for (std::size_t i = 0; i < 16; ++i)
        if ((changed >> i) & 1u)
        {
            trackGain[i] = 0.0f; // the new chain fades in
            wetLevels[i] = {};
        }
    playing = shown;
    swapping = 0;
}

const GraphConfig* MasterProcessor::choosePlan_(const GraphConfig* shown, int numSamples) noexcept
{
    if (shown == playing)
        return playing;
    // Nothing audible to fade from (the device just started, the plan is for another rate): take it now.
    if (!playable_(playing, numSamples) || !playable_(shown, numSamples))
    {
        adopt_(shown, ~0u);
        return playing;
    }
    std::uint32_t changed = 0;
    for (std::size_t i = 0; i < 16; ++i)
        if (!playing->tracks[i].sameStructure(shown->tracks[i]))
            changed |= 1u << i;
    if ((changed & ~quietTracks_(*playing)) == 0)
        adopt_(shown, changed);
    else
        swapping = changed; // those fade out on the old chains this block; the others play on as they are
    return playing;
}

void MasterProcessor::collectMidi_(int numSamples, double blockRate) noexcept
{
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    sequencerMidi.clear();
    sequencerQueue.drainInto(sequencerMidi, numSamples, blockRate, now);
    if (auto* source = sequencer.load())
        source->fillBlock(sequencerMidi, numSamples, blockRate);
    keyboardMidi.clear();
    keyboardQueue.drainInto(keyboardMidi, numSamples, blockRate, now);
}

void MasterProcessor::routeMidi_(int target) noexcept
{
    for (auto& midi : trackMidi)
        midi.clear();
    for (const auto event : sequencerMidi)
        if (const int channel = midiChannelOf(event.data, event.numBytes); channel > 0)
            appendMidiEvent(trackMidi[static_cast<std::size_t>(channel - 1)], trackMidiBytes, event.data,
                            event.numBytes, event.samplePosition);
    if (target < 0 || target >= 16 || keyboardMidi.isEmpty())
        return;

    // The keyboard's events join the target track's sequencer events in time order. A SysEx longer than a
    // juce::MidiMessage holds in place stays out: handing it to a plugin would allocate on this thread.
    constexpr int inPlaceBytes = 8;
    auto& dest = trackMidi[static_cast<std::size_t>(target)];
    mergeMidi.clear();
    auto a = dest.cbegin();
    auto b = keyboardMidi.cbegin();
    while (a != dest.cend() || b != keyboardMidi.cend())
    {
        const bool takeA =
            b == keyboardMidi.cend() || (a != dest.cend() && (*a).samplePosition <= (*b).samplePosition);
        const auto event = takeA ? *a++ : *b++;
        if (event.numBytes <= inPlaceBytes)
            appendMidiEvent(mergeMidi, trackMidiBytes, event.data, event.numBytes, event.samplePosition);
    }
    dest.swapWith(mergeMidi);
}

void MasterProcessor::fillPanicSet_(juce::MidiBuffer& midi, const HeldNotes& notes, bool soundOff) noexcept
{
    // VST3 plugins mostly ignore controller messages, so the note-offs for what is held do the work and
    // come first (a long set reaches the plugin over several blocks); the sustain release lets them act on
    // a held pedal.
    midi.clear();
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        for (std::size_t word = 0; word < 2; ++word)
            for (auto bits = notes.bits[channel][word]; bits != 0; bits &= bits - 1)
                append(
                    midi, static_cast<std::uint8_t>(0x80 | channel),
                    static_cast<std::uint8_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))),
                    0);
    for (std::uint8_t channel = 0; channel < 16; ++channel)
    {
        const auto control = static_cast<std::uint8_t>(0xb0 | channel);
        append(midi, control, 64, 0);
        if (soundOff)
            append(midi, control, 120, 0);
        append(midi, control, 123, 0);
    }
}

void MasterProcessor::releaseBefore_(std::size_t track, const HeldNotes& notes) noexcept
{
    mergeMidi.clear();
    for (std::uint8_t channel = 0; channel < 16; ++channel)
    {
        if ((notes.sustained >> channel) & 1u)
            append(mergeMidi, static_cast<std::uint8_t>(0xb0 | channel), 64, 0);
        for (std::size_t word = 0; word < 2; ++word)
            for (auto bits = notes.bits[channel][word]; bits != 0; bits &= bits - 1)
                append(
                    mergeMidi, static_cast<std::uint8_t>(0x80 | channel),
                    static_cast<std::uint8_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))),
                    0);
    }
    if (mergeMidi.isEmpty())
        return;
    for (const auto event : trackMidi[track])
        appendMidiEvent(mergeMidi, trackMidiBytes, event.data, event.numBytes, event.samplePosition);
    trackMidi[track].swapWith(mergeMidi);
}

void MasterProcessor::followUnheard_(std::size_t track) noexcept
{
    for (const auto event : trackMidi[track])
    {
        if (event.numBytes < 3)
            continue;
        const int status = event.data[0] & 0xf0;
        const auto channel = static_cast<std::size_t>(event.data[0] & 0x0f);
        const int note = event.data[1] & 0x7f;
        const bool noteOff = status == 0x80 || (status == 0x90 && event.data[2] == 0);
        if (noteOff)
        {
            auto& word = held[track].bits[channel][static_cast<std::size_t>(note >> 6)];
            const auto bit = std::uint64_t{1} << (note & 63);
            if ((word & bit) != 0)
            {
                word &= ~bit;
                letGo[track].bits[channel][static_cast<std::size_t>(note >> 6)] |= bit;
                keyboardHeld[track].bits[channel][static_cast<std::size_t>(note >> 6)] &= ~bit;
            }
        }
        else if (status == 0xb0 && event.data[1] == 64 && event.data[2] < 64)
        {
            const auto pedal = static_cast<std::uint16_t>(1u << channel);
            if ((held[track].sustained & pedal) != 0)
            {
                held[track].sustained = static_cast<std::uint16_t>(held[track].sustained & ~pedal);
                keyboardHeld[track].sustained =
                    static_cast<std::uint16_t>(keyboardHeld[track].sustained & ~pedal);
                letGo[track].sustained = static_cast<std::uint16_t>(letGo[track].sustained | pedal);
            }
        }
    }
}

void MasterProcessor::holdBack_(std::size_t track, bool keyboardToo) noexcept
{
    for (const auto event : trackMidi[track])
        appendMidiEvent(carried[track], trackMidiBytes, event.data, event.numBytes, 0);
    trackMidi[track].clear();
    if (keyboardToo)
        carriedKeys[track].follow(keyboardMidi);
}

void MasterProcessor::prepareTrackMidi_(const GraphConfig& graph, std::uint32_t releases, int target,
                                        int previousTarget) noexcept
{
    for (std::size_t i = 0; i < 16; ++i)
    {
        const auto& track = graph.tracks[i];
        const auto bit = 1u << i;
        if ((swapping & bit) != 0)
        {
            // Fading out before its chain changes: what is played now is for the chain that comes next.
            holdBack_(i, static_cast<int>(i) == target);
            continue;
        }
        if (!track.hasVoice || track.chain.empty())
        {
            followUnheard_(i); // a key let go now is not heard by an instrument resting out of the graph
            carried[i].clear();
            carriedKeys[i].clear();
            continue;
        }
        const auto* first = track.chain.front().get();
        if (heldBy[i] != first) // another instrument: what the old one held is not this one's
        {
            held[i].clear();
            keyboardHeld[i].clear();
            letGo[i].clear();
            heldBy[i] = first;
        }
        if ((releases & bit) != 0)
        {
            // The set goes first; what waited from before the release is dropped with the notes it let
            // go, and the block's own events (keys pressed as a new sound arrives) play after it.
            fillPanicSet_(spillMidi, held[i], true);
            for (const auto event : trackMidi[i])
                appendMidiEvent(spillMidi, trackMidiBytes, event.data, event.numBytes, event.samplePosition);
            trackMidi[i].swapWith(spillMidi);
            held[i].clear();
            keyboardHeld[i].clear();
            letGo[i].clear();
            carried[i].clear();
            carriedKeys[i].clear();
        }
        else
        {
            if (target != previousTarget && static_cast<int>(i) == previousTarget)
            {
                // The keyboard moved on: only its keys go, and the instrument's own release rings out.
                // The sequencer's notes on this track, and its events of this block, play on.
                releaseBefore_(i, keyboardHeld[i]);
                held[i].forget(keyboardHeld[i]);
                keyboardHeld[i].clear();
            }
            // Keys let go while it was not heard end their notes now; the block's own events play after.
            releaseBefore_(i, letGo[i]);
            letGo[i].clear();
        }
        // Held notes follow what the instrument is handed: what waited first, then this block's.
        carryOver_(i);
        held[i].follow(trackMidi[i]);
        keyboardHeld[i].add(carriedKeys[i]);
        carriedKeys[i].clear();
        if (static_cast<int>(i) == target)
            keyboardHeld[i].follow(keyboardMidi);
    }
}

void MasterProcessor::carryOver_(std::size_t track) noexcept
{
    auto& midi = trackMidi[track];
    auto& waiting = carried[track];
    if (waiting.isEmpty() && midi.getNumEvents() <= olvar::rack::host::maxMidiEventsPerBlock)
        return;
    mergeMidi.clear();
    spillMidi.clear();
    int count = 0;
    const auto put = [&](const juce::MidiMessageMetadata& event, int position)
    {
        if (count++ < olvar::rack::host::maxMidiEventsPerBlock)
            appendMidiEvent(mergeMidi, trackMidiBytes, event.data, event.numBytes, position);
        else
            appendMidiEvent(spillMidi, trackMidiBytes, event.data, event.numBytes, 0);
    };
    for (const auto event : waiting)
        put(event, 0);
    for (const auto event : midi)
        put(event, event.samplePosition);
    midi.swapWith(mergeMidi);
    waiting.swapWith(spillMidi);
}

juce::MidiBuffer& MasterProcessor::firstProcessorMidi_(std::size_t index, int offset, int length,
                                                       bool wholeBlock) noexcept
{
    if (wholeBlock)
        return trackMidi[index]; // its last use in this block: the plugin may write into it
    chunkMidi.clear();
    for (const auto event : trackMidi[index])
        if (event.samplePosition >= offset && event.samplePosition < offset + length)
            appendMidiEvent(chunkMidi, trackMidiBytes, event.data, event.numBytes,
                            event.samplePosition - offset);
    return chunkMidi;
}

void MasterProcessor::renderTrack_(const TrackRender& track, std::size_t index, int offset, int length,
                                   int inputs, bool wholeBlock) noexcept
{
    auto& store = trackBuffers[index];
    float* channels[2]{store.getWritePointer(0), store.getWritePointer(1)};
    juce::AudioBuffer<float> out(channels, 2, length); // refers to the track's storage: no allocation
    out.clear();
    bool silenced = false;

    if (track.liveInput >= 0)
    {
        const int k = track.liveInput;
        if (k < inputs)
        {
            const int right = k + 1 < inputs ? k + 1 : k; // the last input alone feeds both sides
            out.copyFrom(0, 0, inputBuffer, k, 0, length);
            out.copyFrom(1, 0, inputBuffer, right, 0, length);
        }
        silenced = !allFinite(out, length);
        if (silenced)
            out.clear();
    }

    for (std::size_t p = 0; p < track.chain.size(); ++p)
    {
        juce::MidiBuffer* midi = &processorMidi;
        if (p == 0 && track.hasVoice)
            midi = &firstProcessorMidi_(index, offset, length, wholeBlock);
        else
            processorMidi.clear(); // what an earlier plugin sent out must not reach this one
        auto& processor = *track.chain[p];
        if (p < TrackRender::maxBypassable && !(p == 0 && track.hasVoice))
        {
            const float target = track.isBypassed(p) ? 0.0f : 1.0f;
            auto& wet = wetLevels[index][p];
            if (wet.instance != &processor)
                wet = {&processor, target};
            if (wet.level != 1.0f || target != 1.0f)
            {
                if (!renderFading_(processor, wet, target, out, length))
                    silenced = true;
                continue;
            }
        }
        olvar::rack::host::processStereoBlock(processor, out, *midi);
        if (!allFinite(out, length))
        {
            out.clear(); // the next plugin hears silence, not the poison
            silenced = true;
        }
    }

    if (silenced)
    {
        out.clear();
        nonFinite.fetch_or(1u << index);
    }
}

bool MasterProcessor::renderFading_(juce::AudioPluginInstance& effect, WetLevel& wet, float target,
                                    juce::AudioBuffer<float>& out, int length) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        dryBuffer.copyFrom(ch, 0, out, ch, 0, length);
    // A bypassed effect still hears its input, so it is current whenever it comes back.
    olvar::rack::host::processStereoBlock(effect, out, processorMidi);
    const bool heard = wet.level != 0.0f || target != 0.0f;
    const bool finite = allFinite(out, length);
    if (!heard || !finite)
    {
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, 0, dryBuffer, ch, 0, length);
        if (!heard)
            return true;
        out.clear(); // what the effect adds is poison: the next plugin hears silence
        return false;
    }
    const float start = wet.level;
    float level = start;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* dry = dryBuffer.getReadPointer(ch);
        float* samples = out.getWritePointer(ch);
        level = start;
        for (int s = 0; s < length; ++s)
        {
            level = level < target ? std::min(target, level + rampStep) : std::max(target, level - rampStep);
            samples[s] = dry[s] + level * (samples[s] - dry[s]);
        }
    }
    wet.level = level;
    return true;
}

void MasterProcessor::mixTrack_(std::size_t index, bool audible, float* const* outputs, int numOutputs,
                                int offset, int length) noexcept
{
    const bool fadingOut = (((swapping | releasePending) >> index) & 1u) != 0;
    const float target = audible && !fadingOut && panicHoldLeft <= 0 ? 1.0f : 0.0f;
    float gain = trackGain[index];
    if (gain == 0.0f && target == 0.0f)
        return;
    const auto& store = trackBuffers[index];
    const float* sides[2]{store.getReadPointer(0), store.getReadPointer(1)};
    const int count = std::min(numOutputs, 2);
    if (gain == target)
    {
        for (int ch = 0; ch < count; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::add(outputs[ch] + offset, sides[ch], length);
        return;
    }
    const float start = gain;
    for (int ch = 0; ch < count; ++ch)
    {
        if (outputs[ch] == nullptr)
            continue;
        gain = start;
        for (int s = 0; s < length; ++s)
        {
            gain = gain < target ? std::min(target, gain + rampStep) : std::max(target, gain - rampStep);
            outputs[ch][offset + s] += gain * sides[ch][s];
        }
    }
    if (count == 0) // nothing to hear, but the level still moves on
        gain = target;
    trackGain[index] = gain;
}

namespace
{
/** Keeps the longest time a block took, measured where it is spent. */
struct BlockTimer
{
    explicit BlockTimer(std::atomic<double>& longestSoFar) noexcept : longest(longestSoFar) {}
    ~BlockTimer()
    {
        const auto took =
            juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start);
        if (took > longest.load(std::memory_order_relaxed))
            longest.store(took, std::memory_order_relaxed);
    }
    BlockTimer(const BlockTimer&) = delete;
    BlockTimer& operator=(const BlockTimer&) = delete;

    std::atomic<double>& longest;
    const juce::int64 start = juce::Time::getHighResolutionTicks();
};
} // namespace

void MasterProcessor::renderDevice(const float* const* inputs, int numInputs, float* const* outputs,
                                   int numOutputs, int numSamples) noexcept
{
    const BlockTimer timer(longestBlock);
    const juce::ScopedNoDenormals noDenormals;
    // Plugins in processes of their own get this share of the device's period between them, from its
    // start: whatever they do, the callback ends in time.
    if (offline || rate <= 0.0)
        olvar::rack::isolation::clearBlockDeadline();
    else
        olvar::rack::isolation::setBlockDeadline(
            std::chrono::steady_clock::now() +
            std::chrono::nanoseconds(static_cast<std::int64_t>(isolationShare * 1.0e9 * numSamples / rate)));
    // Both sequentially consistent: the publisher relies on this order (see GraphPublisher).
    const int n = std::max(0, numSamples);
    const auto* graph = choosePlan_(config.load(std::memory_order_seq_cst), n);
    inUse.store(graph, std::memory_order_seq_cst);
    blockCounter.fetch_add(1, std::memory_order_seq_cst);
    const auto blockStart = playHead.samplePosition.load();
    collectMidi_(n, rate);

    if (!playable_(graph, n))
    {
        // Nothing prepared for this device (yet): silence, never a plugin at the wrong rate. A panic or a
        // target change waits for the first block that plays, so no held note escapes it; keys let go
        // meanwhile are followed and end their notes then.
        routeMidi_(keyboardTarget.load());
        for (std::size_t i = 0; i < 16; ++i)
            followUnheard_(i);
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear(outputs[ch], n);
        playHead.samplePosition = blockStart + n;
        return;
    }

    if (panicRequested.exchange(false))
    {
        panicHoldLeft = static_cast<std::int64_t>(panicHoldSeconds * rate);
        releasePending = 0xffffu;
    }
    releasePending |= releaseRequested.exchange(0);
    // A track lets go once it has faded out, so the release's own cut is never heard.
    const auto releases = releasePending & quietTracks_(*graph);
    releasePending &= ~releases;
    const int target = keyboardTarget.load();
    const int previousTarget = lastKeyboardTarget;
    lastKeyboardTarget = target;
    const auto masks = muteSolo.load();
    const auto soloMask = static_cast<std::uint32_t>(masks & 0xffffffffu);
    const auto muteMask = static_cast<std::uint32_t>(masks >> 32);

    routeMidi_(target);
    prepareTrackMidi_(*graph, releases, target, previousTarget);

    const int inputCount = inputs != nullptr ? std::clamp(numInputs, 0, maxInputs) : 0;
    const int chunk = std::min(graph->blockSize, capacity);
    const bool wholeBlock = n <= chunk;
    if (wholeBlock)
        for (std::size_t i = 0; i < 16; ++i)
            if (auto* voice = graph->tracks[i].aheadVoice)
                voice->sendAhead(trackMidi[i], n);
    for (int offset = 0; offset < n; offset += chunk)
    {
        // A plugin never gets more samples at once than it was prepared for.
        const int length = std::min(chunk, n - offset);
        // Inputs are copied first: a device buffer may use the same memory for inputs and outputs.
        for (int ch = 0; ch < inputCount; ++ch)
        {
            if (inputs[ch] != nullptr)
                inputBuffer.copyFrom(ch, 0, inputs[ch] + offset, length);
            else
                inputBuffer.clear(ch, 0, length);
        }
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear(outputs[ch] + offset, length);

        playHead.samplePosition = blockStart + offset; // plugins see where their block starts
        for (std::size_t i = 0; i < 16; ++i)
        {
            const auto& track = graph->tracks[i];
            if (track.silent())
                continue;
            renderTrack_(track, i, offset, length, inputCount, wholeBlock);
            const auto bit = 1u << i;
            const bool audible = (muteMask & bit) == 0 && (soloMask == 0 || (soloMask & bit) != 0);
            mixTrack_(i, audible, outputs, numOutputs, offset, length);
        }
        panicHoldLeft = std::max<std::int64_t>(0, panicHoldLeft - length);
    }
    playHead.samplePosition = blockStart + n;

    // The sum of finite tracks can still overflow; the device gets silence rather than infinity.
    bool finite = true;
    for (int ch = 0; ch < std::min(numOutputs, 2); ++ch)
        finite = finite && (outputs[ch] == nullptr || allFinite(outputs[ch], n));
    if (!finite)
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear(outputs[ch], n);
}

} // namespace vren::host
