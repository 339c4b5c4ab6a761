#include "BloomVoice.h"

#include "BloomParameters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace olvar::bloom
{

namespace
{
constexpr float pi = std::numbers::pi_v<float>;
// ln(1000): a decay or release covers all but a thousandth (-60 dB) of its distance in its time.
constexpr float sixtyDecibels = 6.9077553f;
// Below this a release is over; the step to silence is then -100 dB, far below hearing.
constexpr float silence = 1.0e-5f;
// A voice adds at most 0.3 of full scale, so a dozen voices summed stay within a few times full scale.
constexpr float voiceGain = 0.3f;
constexpr float panSmoothingMs = 3.0f;

float perSample(float milliseconds, float sampleRate) noexcept
{
    return std::max(1.0f, milliseconds * 0.001f * sampleRate);
}

// The smoothing of a one-pole step that closes the distance by sixty decibels in the given time.
float coefficientFor(float milliseconds, float sampleRate) noexcept
{
    return std::exp(-sixtyDecibels / perSample(milliseconds, sampleRate));
}

// The residual of a band-limited step (two-sample polynomial), at phase t of a wave whose step sits at 0.
float blep(float t, float dt) noexcept
{
    if (t < dt)
    {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

float wrap(float phase) noexcept
{
    return phase >= 1.0f ? phase - 1.0f : phase;
}
} // namespace

Envelope::Shape Envelope::Shape::of(const Times& times, float sampleRate) noexcept
{
    Shape shape;
    shape.attackStep = 1.0f / perSample(times.attackMs, sampleRate);
    shape.decayCoefficient = coefficientFor(times.decayMs, sampleRate);
    shape.sustain = std::clamp(times.sustain, 0.0f, 1.0f);
    shape.releaseCoefficient = coefficientFor(times.releaseMs, sampleRate);
    return shape;
}

float Envelope::next(const Shape& shape) noexcept
{
    switch (stage)
    {
    case Stage::idle:
        return 0.0f;
    case Stage::attack:
        level += shape.attackStep;
        if (level >= 1.0f)
        {
            level = 1.0f;
            stage = Stage::decay;
        }
        break;
    case Stage::decay:
        // Also the sustain: a sustain level that moves is followed smoothly.
        level = shape.sustain + (level - shape.sustain) * shape.decayCoefficient;
        if (std::abs(level - shape.sustain) < silence)
            level = shape.sustain;
        break;
    case Stage::release:
        level *= shape.releaseCoefficient;
        if (level < silence)
            reset();
        break;
    }
    return level;
}

void Voice::prepare(double rate) noexcept
{
    sampleRate = static_cast<float>(rate);
    gainCoefficient = 1.0f - std::exp(-1.0f / perSample(panSmoothingMs, sampleRate));
    reset();
}

void Voice::reset() noexcept
{
    amp.reset();
    filterEnvelope.reset();
    currentNote = -1;
    integrator1 = integrator2 = 0.0f;
    gainLeft = gainRight = 0.0f;
}

void Voice::start(int note, float gain, float pan, float fromPitch, std::uint64_t age) noexcept
{
    const bool wasSounding = amp.isActive();
    currentNote = note;
    pitch = fromPitch;
    startedAt = age;
    velocityGain = gain * voiceGain;
    setPan(pan);
    if (!wasSounding)
    {
        // A silent voice starts clean; a sounding one keeps its waveform and filter running, so taking
        // it over changes pitch and level smoothly instead of jumping.
        phase1 = 0.0f;
        phase2 = 0.25f;
        integrator1 = integrator2 = 0.0f;
        gainLeft = targetLeft;
        gainRight = targetRight;
    }
    amp.noteOn();
    filterEnvelope.noteOn();
}

void Voice::release() noexcept
{
    amp.noteOff();
    filterEnvelope.noteOff();
}

void Voice::setPan(float pan) noexcept
{
    const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * 0.25f * pi; // equal power
    targetLeft = std::cos(angle) * velocityGain;
    targetRight = std::sin(angle) * velocityGain;
}

float Voice::oscillator(int waveform, float t, float dt, float width) const noexcept
{
    switch (waveform)
    {
    case wave::saw:
        return 2.0f * t - 1.0f - blep(t, dt);
    case wave::square:
    {
        const float naive = t < width ? 1.0f : -1.0f;
        return naive + blep(t, dt) - blep(wrap(t + 1.0f - width), dt);
    }
    case wave::triangle:
        return 4.0f * std::abs(t - 0.5f) - 1.0f;
    default:
        return std::sin(2.0f * pi * t);
    }
}

// Zero-delay-feedback state-variable low-pass (trapezoidal integrators): stable at any cutoff below
// Nyquist and under fast modulation.
float Voice::filter(float input, float cutoffHz, float resonance) noexcept
{
    const float g = std::tan(pi * cutoffHz / sampleRate);
    const float k = 2.0f - 1.9f * resonance;
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    const float v3 = input - integrator2;
    const float v1 = a1 * integrator1 + a2 * v3;
    const float v2 = integrator2 + a2 * integrator1 + a3 * v3;
    integrator1 = 2.0f * v1 - integrator1;
    integrator2 = 2.0f * v2 - integrator2;
    return v2;
}

void Voice::render(float* left, float* right, int offset, int numSamples, const VoiceControls& c) noexcept
{
    const float maxIncrement = 0.45f;
    const float minCutoff = 20.0f;
    const float maxCutoff = 0.45f * sampleRate;
    for (int j = offset; j < offset + numSamples && amp.isActive(); ++j)
    {
        pitch += (static_cast<float>(currentNote) - pitch) * c.glideCoefficient;
        if (pitch != frequencyPitch)
        {
            frequencyPitch = pitch;
            frequency = 440.0f * std::exp2((pitch - 69.0f) / 12.0f);
        }
        const float increment1 = std::min(frequency / sampleRate, maxIncrement);
        const float increment2 = std::min(increment1 * c.osc2Ratio, maxIncrement);
        const float width = c.pulseWidth[j];
        const float one = oscillator(c.osc1Wave, phase1, increment1, width);
        const float two = oscillator(c.osc2Wave, phase2, increment2, width);
        phase1 = wrap(phase1 + increment1);
        phase2 = wrap(phase2 + increment2);
        const float mixed = one + (two - one) * c.osc2Level[j];

        const float sweep = filterEnvelope.next(c.filterShape);
        const float octaves = c.envelopeOctaves[j] * sweep + c.keyTracking * (pitch - 60.0f) / 12.0f;
        const float cutoff = std::clamp(c.cutoffHz[j] * std::exp2(octaves), minCutoff, maxCutoff);
        const float filtered = filter(mixed, cutoff, c.resonance[j]);

        const float level = amp.next(c.ampShape);
        gainLeft += (targetLeft - gainLeft) * gainCoefficient;
        gainRight += (targetRight - gainRight) * gainCoefficient;
        left[j] += filtered * level * gainLeft;
        right[j] += filtered * level * gainRight;
    }
    if (!amp.isActive())
    {
        currentNote = -1;
        filterEnvelope.reset();
        integrator1 = integrator2 = 0.0f;
    }
}

} // namespace olvar::bloom
