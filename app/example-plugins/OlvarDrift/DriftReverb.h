#pragma once

// Olvar Drift's reverb: a stereo network of eight damped comb filters and four all-pass filters per side
// (the classic Schroeder-Moorer arrangement), the right side's delays a little longer than the left's.
// Plain C++ with no JUCE. It relies on the caller flushing denormals (FTZ) rather than on rounding its
// state, so its tail falls to exact silence instead of settling into a quiet limit cycle. The lines are
// allocated in prepare only. Audio thread except prepare.

#include <array>
#include <vector>

namespace olvar::drift
{

class DriftReverb
{
public:
    struct Settings
    {
        float size = 0.5f;    // 0..1: how long the tail is
        float damping = 0.5f; // 0..1: how fast the highs die away
        float width = 1.0f;   // 0..1: mono to fully spread
    };

    /** Message thread: sizes the filters for the sample rate and clears them. */
    void prepare(double sampleRate);
    void reset() noexcept;

    /** Replaces left and right with the reverb (wet only) of what they held. Size, damping and width
        glide to the given settings within a few milliseconds. */
    void process(float* left, float* right, int numSamples, const Settings& settings) noexcept;

private:
    struct Line
    {
        std::vector<float> samples;
        std::size_t position = 0;
    };
    struct Comb : Line
    {
        float filtered = 0.0f;
    };

    static constexpr std::size_t combCount = 8;
    static constexpr std::size_t allPassCount = 4;

    std::array<Comb, combCount> combsLeft, combsRight;
    std::array<Line, allPassCount> allPassesLeft, allPassesRight;
    float smoothing = 0.01f;
    float feedback = 0.84f, damp = 0.2f, spread = 1.0f;
    bool primed = false;
};

} // namespace olvar::drift
