#include "DriftDelay.h"

#include "DriftParameters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace olvar::drift
{

namespace
{
constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;

// Soft limit for the feedback path: unity gain for small signals, never beyond +-1. With at most 95 %
// feedback the lines stay bounded whatever comes in.
float limit(float x) noexcept
{
    return std::tanh(x);
}
} // namespace

void DriftDelay::prepare(double rate, float longestMs)
{
    sampleRate = static_cast<float>(rate);
    // A power of two, so the ring wraps with a mask; four samples spare for the interpolation.
    const auto needed = static_cast<int>(std::ceil((longestMs + deepestDriftMs) * 0.001f * sampleRate)) + 4;
    int size = 1;
    while (size < needed)
        size <<= 1;
    lineLeft.assign(static_cast<std::size_t>(size), 0.0f);
    lineRight.assign(static_cast<std::size_t>(size), 0.0f);
    mask = size - 1;
    smoothing = 1.0f - std::exp(-1.0f / (0.004f * sampleRate)); // 4 ms time constant
    reset();
}

void DriftDelay::reset() noexcept
{
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill(lineRight.begin(), lineRight.end(), 0.0f);
    writePosition = 0;
    lfoPhase = 0.0;
    toneLeft = toneRight = 0.0f;
    primed = false;
}

// Four-point cubic (Hermite) interpolation behind the write position.
float DriftDelay::read(const std::vector<float>& line, float delaySamples) const noexcept
{
    const float position = static_cast<float>(writePosition) - delaySamples;
    const float floor = std::floor(position);
    const float t = position - floor;
    const int base = static_cast<int>(floor);
    const auto at = [&](int offset) { return line[static_cast<std::size_t>((base + offset) & mask)]; };
    const float y0 = at(-1), y1 = at(0), y2 = at(1), y3 = at(2);
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * t + c2) * t + c1) * t + y1;
}

void DriftDelay::process(float* left, float* right, int numSamples, const Controls& c) noexcept
{
    if (lineLeft.empty())
        return;
    if (!primed)
    {
        depth = c.driftDepthMs;
        crossing = c.pingPong;
        spreading = c.width;
        primed = true;
    }
    const double lfoStep = static_cast<double>(c.driftRateHz) / sampleRate;
    const float msToSamples = 0.001f * sampleRate;
    // The read point stays at least three samples behind the write point, so interpolation never reads
    // what is about to be written.
    const float shortest = 3.0f;
    const float longest = static_cast<float>(mask) - 3.0f;
    const float toneLimit = 0.45f * sampleRate;
    for (int i = 0; i < numSamples; ++i)
    {
        depth += (c.driftDepthMs - depth) * smoothing;
        crossing += (c.pingPong - crossing) * smoothing;
        spreading += (c.width - spreading) * smoothing;

        // The right side's drift runs up to a quarter turn ahead of the left's.
        const auto phase = static_cast<float>(lfoPhase) * twoPi;
        const float driftLeft = 0.5f * (1.0f + std::sin(phase)) * depth;
        const float driftRight = 0.5f * (1.0f + std::sin(phase + spreading * 0.25f * twoPi)) * depth;
        lfoPhase += lfoStep;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;

        const float delayLeft = std::clamp((c.timeMs[i] + driftLeft) * msToSamples, shortest, longest);
        const float delayRight = std::clamp((c.timeMs[i] + driftRight) * msToSamples, shortest, longest);
        const float toneCoefficient = 1.0f - std::exp(-twoPi * std::min(c.toneHz[i], toneLimit) / sampleRate);
        toneLeft += (read(lineLeft, delayLeft) - toneLeft) * toneCoefficient;
        toneRight += (read(lineRight, delayRight) - toneRight) * toneCoefficient;
        const float backLeft = toneLeft + (toneRight - toneLeft) * crossing;
        const float backRight = toneRight + (toneLeft - toneRight) * crossing;

        // Ping-pong feeds the input into the left line only, so the echoes alternate sides.
        const float inLeft = left[i];
        const float inRight = right[i];
        const float intoLeft = crossing * 0.5f * (inLeft + inRight) + (1.0f - crossing) * inLeft;
        const float intoRight = (1.0f - crossing) * inRight;
        lineLeft[static_cast<std::size_t>(writePosition)] = intoLeft + limit(backLeft * c.feedback[i]);
        lineRight[static_cast<std::size_t>(writePosition)] = intoRight + limit(backRight * c.feedback[i]);
        writePosition = (writePosition + 1) & mask;

        left[i] = toneLeft;
        right[i] = toneRight;
    }
}

} // namespace olvar::drift
