#pragma once

// Measurements on rendered audio, so tests assert what a listener would hear.

#include <algorithm>
#include <cmath>
#include <vector>

namespace olvar::testing
{

/** The frequency of a periodic signal from the median spacing of its rising zero crossings (interpolated
    between samples), so one glitch in a recording (a dropped device cycle) does not move it; 0 when it
    crosses fewer than three times. */
inline double estimateFrequency(const std::vector<float>& samples, double sampleRate)
{
    std::vector<double> crossings;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const double a = samples[i - 1], b = samples[i];
            crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
        }
    if (crossings.size() < 3)
        return 0.0;
    std::vector<double> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2),
                     periods.end());
    return sampleRate / periods[periods.size() / 2];
}

inline float peakOf(const std::vector<float>& samples)
{
    float level = 0.0f;
    for (const auto s : samples)
        level = std::max(level, std::abs(s));
    return level;
}

/** The largest difference between neighbouring samples in [from, to): a click shows as a step far larger
    than the signal's own. */
inline float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    float step = 0.0f;
    for (std::size_t i = from + 1; i < to && i < samples.size(); ++i)
        step = std::max(step, std::abs(samples[i] - samples[i - 1]));
    return step;
}

/** The peak level in [from, to). */
inline float peakBetween(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    float level = 0.0f;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        level = std::max(level, std::abs(samples[i]));
    return level;
}

inline bool allFinite(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
}

/** The frequency of an equal-tempered MIDI note (A4 = 69 = 440 Hz). */
inline double noteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

} // namespace olvar::testing
