/*
 * A stereo reverb. The two inputs are summed into one signal, which feeds eight parallel damped
 * combs per side; each side's sum then passes through four all-passes in series, and width mixes
 * the two sides. prepare scales the 44.1 kHz lengths to the sample rate, sets the smoothing step
 * and calls reset. process leaves its input untouched if prepare has never run. Feedback, damping
 * and spread glide per sample toward their targets, except on the first call after a reset, which
 * jumps straight to them.
 */
#include "DriftReverb.h"

#include <algorithm>
#include <cmath>

namespace olvar::drift
{

namespace
{
// Delay lengths in samples at 44.1 kHz, mutually prime so the echoes never line up; the right side's are
// longer by a few samples, which decorrelates the two sides.
constexpr std::array<int, 8> combLengths{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> allPassLengths{556, 441, 341, 225};
// Added to every comb and all-pass length on the right.
constexpr int rightSideOffset = 23;
constexpr float inputGain = 0.015f;
constexpr float allPassFeedback = 0.5f;
constexpr float wetGain = 3.0f;

template <typename LineType>
void size(LineType& line, int length44k, double sampleRate)
{
    // Rounds the scaled length and keeps it at least 1. For example, 1116 at 48 kHz becomes 1116 ×
    // 48000 / 44100 ≈ 1214.7, so 1215. position is reset so it never points past the new size.
    const auto length = std::max(1L, std::lround(length44k * sampleRate / 44100.0));
    line.samples.assign(static_cast<std::size_t>(length), 0.0f);
    line.position = 0;
}

// Reads the oldest sample, low-passes it into filtered, and writes the input plus filtered ×
// feedback back. At damp 0, filtered equals out and nothing is darkened.
float combStep(auto& comb, float input, float feedback, float damp) noexcept
{
    const float out = comb.samples[comb.position];
    comb.filtered = out + (comb.filtered - out) * damp; // one-pole low-pass inside the loop
    comb.samples[comb.position] = input + comb.filtered * feedback;
    if (++comb.position == comb.samples.size())
        comb.position = 0;
    return out;
}

// Stores input plus half the delayed sample, and returns delayed minus input.
float allPassStep(auto& line, float input) noexcept
{
    const float delayed = line.samples[line.position];
    line.samples[line.position] = input + delayed * allPassFeedback;
    if (++line.position == line.samples.size())
        line.position = 0;
    return delayed - input;
}
} // namespace

void DriftReverb::prepare(double sampleRate)
{
    for (std::size_t i = 0; i < combCount; ++i)
    {
        size(combsLeft[i], combLengths[i], sampleRate);
        size(combsRight[i], combLengths[i] + rightSideOffset, sampleRate);
    }
    for (std::size_t i = 0; i < allPassCount; ++i)
    {
        size(allPassesLeft[i], allPassLengths[i], sampleRate);
        size(allPassesRight[i], allPassLengths[i] + rightSideOffset, sampleRate);
    }
    // At 48 kHz, exp(-1/240) ≈ 0.99584, so each sample closes about 0.42 % of the gap to the
    // target.
    smoothing = 1.0f - static_cast<float>(std::exp(-1.0 / (0.005 * sampleRate))); // 5 ms time constant
    reset();
}

void DriftReverb::reset() noexcept
{
    for (auto* combs : {&combsLeft, &combsRight})
        for (auto& comb : *combs)
        {
            std::fill(comb.samples.begin(), comb.samples.end(), 0.0f);
            comb.filtered = 0.0f;
        }
    for (auto* lines : {&allPassesLeft, &allPassesRight})
        for (auto& line : *lines)
            std::fill(line.samples.begin(), line.samples.end(), 0.0f);
    // The next process call jumps straight to its settings instead of gliding from the old ones.
    primed = false;
}

void DriftReverb::process(float* left, float* right, int numSamples, const Settings& settings) noexcept
{
    if (combsLeft[0].samples.empty())
        return;
    // Size 0..1 maps to feedback 0.7..0.98 (0.55 gives 0.854), and damping 0..1 maps to damp
    // 0..0.4.
    const float targetFeedback = 0.7f + 0.28f * std::clamp(settings.size, 0.0f, 1.0f);
    const float targetDamp = 0.4f * std::clamp(settings.damping, 0.0f, 1.0f);
    const float targetSpread = std::clamp(settings.width, 0.0f, 1.0f);
    if (!primed)
    {
        feedback = targetFeedback;
        damp = targetDamp;
        spread = targetSpread;
        primed = true;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        feedback += (targetFeedback - feedback) * smoothing;
        damp += (targetDamp - damp) * smoothing;
        spread += (targetSpread - spread) * smoothing;

        // Both sides get the same input; only their different lengths set them apart.
        const float input = (left[i] + right[i]) * inputGain;
        float outLeft = 0.0f, outRight = 0.0f;
        for (std::size_t c = 0; c < combCount; ++c)
        {
            outLeft += combStep(combsLeft[c], input, feedback, damp);
            outRight += combStep(combsRight[c], input, feedback, damp);
        }
        for (std::size_t a = 0; a < allPassCount; ++a)
        {
            outLeft = allPassStep(allPassesLeft[a], outLeft);
            outRight = allPassStep(allPassesRight[a], outRight);
        }
        // Width mixes each side with a little of the other: at 0 both sides carry the same sum.
        const float same = wetGain * (0.5f + 0.5f * spread);
        // At spread 1, same is 3 and other is 0; at 0.6, same is 2.4 and other is 0.6; at 0, both
        // are 1.5.
        const float other = wetGain * (0.5f - 0.5f * spread);
        left[i] = outLeft * same + outRight * other;
        right[i] = outRight * same + outLeft * other;
    }
}

} // namespace olvar::drift
