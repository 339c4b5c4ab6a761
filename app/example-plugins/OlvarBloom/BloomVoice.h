#pragma once

// One voice of Olvar Bloom: two band-limited oscillators, a resonant low-pass filter with its own
// envelope, and an amplitude envelope. Plain C++ with no JUCE and no allocation: everything a voice needs
// lives in it. Audio thread only.

#include <cstdint>

namespace olvar::bloom
{

/** Attack from wherever the level is, exponential decay and release. A retrigger never jumps: a stolen or
    repeated voice climbs from its current level, and a release falls from it. */
class Envelope
{
public:
    struct Times
    {
        float attackMs = 5.0f;
        float decayMs = 300.0f;
        float sustain = 0.8f; // 0..1
        float releaseMs = 250.0f;
    };

    /** The per-sample steps of one set of times at one sample rate; computed once per block for all
        voices. Decay and release reach -60 dB of their distance in their time. */
    struct Shape
    {
        float attackStep = 0.01f;
        float decayCoefficient = 0.999f;
        float sustain = 0.8f;
        float releaseCoefficient = 0.999f;

        static Shape of(const Times& times, float sampleRate) noexcept;
    };

    void noteOn() noexcept { stage = Stage::attack; }
    void noteOff() noexcept
    {
        if (stage != Stage::idle)
            stage = Stage::release;
    }
    void reset() noexcept
    {
        stage = Stage::idle;
        level = 0.0f;
    }

    float next(const Shape& shape) noexcept;
    float current() const noexcept { return level; }
    bool isActive() const noexcept { return stage != Stage::idle; }
    bool isReleasing() const noexcept { return stage == Stage::release; }

private:
    enum class Stage
    {
        idle,
        attack,
        decay,
        release
    };

    Stage stage = Stage::idle;
    float level = 0.0f;
};

/** What every voice reads in one stretch of samples. Per-sample arrays hold the smoothed values of the
    continuous controls; the rest holds for the stretch. */
struct VoiceControls
{
    const float* cutoffHz = nullptr;
    const float* resonance = nullptr;       // 0..1
    const float* osc2Level = nullptr;       // 0..1
    const float* pulseWidth = nullptr;      // 0.05..0.95
    const float* envelopeOctaves = nullptr; // filter envelope depth, octaves (signed)
    int osc1Wave = 0;
    int osc2Wave = 0;
    float osc2Ratio = 1.0f;   // frequency ratio of oscillator 2 (tune and detune)
    float keyTracking = 0.5f; // 0..1: octaves of cutoff per octave of pitch
    float glideCoefficient =
        1.0f; // the share of the way to its note the pitch goes each sample (1: no glide)
    Envelope::Shape ampShape;
    Envelope::Shape filterShape;
};

class Voice
{
public:
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    /** Starts note (or takes it over from a sounding voice without a jump). fromPitch is where a glide
        starts (the previous note); gain (from the velocity) scales the voice; pan is -1 (left) .. 1
        (right); age orders the voices by when their notes began. */
    void start(int note, float gain, float pan, float fromPitch, std::uint64_t age) noexcept;
    void release() noexcept;
    void setPan(float pan) noexcept;

    /** Adds numSamples of the voice into left and right, reading controls from offset on. */
    void render(float* left, float* right, int offset, int numSamples,
                const VoiceControls& controls) noexcept;

    bool isActive() const noexcept { return amp.isActive(); }
    bool isReleasing() const noexcept { return amp.isReleasing(); }
    int note() const noexcept { return currentNote; }
    float level() const noexcept { return amp.current(); }
    std::uint64_t age() const noexcept { return startedAt; }

private:
    float oscillator(int wave, float phase, float increment, float width) const noexcept;
    float filter(float input, float cutoffHz, float resonance) noexcept;

    float sampleRate = 44100.0f;
    Envelope amp;
    Envelope filterEnvelope;
    int currentNote = -1;
    float pitch = 60.0f;             // the sounding pitch in semitones; approaches currentNote when gliding
    float frequencyPitch = -1000.0f; // the pitch frequency was computed for
    float frequency = 0.0f;
    float phase1 = 0.0f;
    float phase2 = 0.0f;
    float targetLeft = 0.0f;
    float targetRight = 0.0f;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    float gainCoefficient = 0.01f;
    float velocityGain = 1.0f;
    float integrator1 = 0.0f; // the filter's two state variables
    float integrator2 = 0.0f;
    std::uint64_t startedAt = 0;
};

} // namespace olvar::bloom
