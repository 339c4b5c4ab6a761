#pragma once

// Olvar Drift's stereo delay: a modulated ("drifting") read position with cubic interpolation, a low-pass
// tone filter on what comes out of the lines (so each repeat is darker than the one before), a soft
// limiter in the feedback path, and cross-feedback for ping-pong. Plain C++ with no JUCE. The lines are
// allocated in prepare only; process never allocates. Audio thread except prepare.

#include <vector>

namespace olvar::drift
{

class DriftDelay
{
public:
    /** What process reads: per-sample values (smoothed by the caller) and targets for the whole stretch,
        which the delay approaches itself (a jump in any of them would move the read position or the
        routing at once: a click). */
    struct Controls
    {
        const float* timeMs = nullptr;
        const float* feedback = nullptr; // 0..0.95
        const float* toneHz = nullptr;
        float driftDepthMs = 0.0f;
        float driftRateHz = 0.5f;
        float pingPong = 0.0f; // 0..1: how much of each side's feedback crosses to the other
        float width = 0.6f;    // 0..1: how far the two sides drift from each other (a quarter turn at 1)
    };

    /** Message thread: sizes the lines for delays up to longestMs (plus drift) and clears them. */
    void prepare(double sampleRate, float longestMs);
    void reset() noexcept;

    /** Replaces left and right (numSamples each) with the delayed signal of what they held. */
    void process(float* left, float* right, int numSamples, const Controls& controls) noexcept;

private:
    float read(const std::vector<float>& line, float delaySamples) const noexcept;

    std::vector<float> lineLeft, lineRight;
    int writePosition = 0;
    int mask = 0;
    float sampleRate = 44100.0f;
    double lfoPhase = 0.0;
    float toneLeft = 0.0f, toneRight = 0.0f;
    float smoothing = 0.001f; // per-sample step of the targets below: about 20 ms to settle
    float depth = 0.0f, crossing = 0.0f, spreading = 0.0f;
    bool primed = false; // the first stretch after a reset starts at its targets
};

} // namespace olvar::drift
