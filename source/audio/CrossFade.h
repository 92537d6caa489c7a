#pragma once

#include <algorithm>

// A level between 0 and 1 that moves in a straight line over a set number of samples, for
// switching between two signals without a click. It may first hold still for a while: a pedal
// switched back on runs its model unheard until the stale audio queued in its resampling has
// played out, and only then fades in.
struct CrossFade
{
    float level = 1.0f;
    float target = 1.0f;
    float step = 1.0f;
    int hold = 0;

    // Standing at `value`, with fades of `fadeSamples` from then on.
    void prepare(int fadeSamples, float value) noexcept
    {
        step = 1.0f / static_cast<float>(std::max(fadeSamples, 1));
        level = target = value;
        hold = 0;
    }

    // Moves towards `newTarget` (0 or 1) after holding still for `holdSamples`.
    void setTarget(float newTarget, int holdSamples = 0) noexcept
    {
        if (newTarget == target)
            return;
        target = newTarget;
        hold = std::max(holdSamples, 0);
    }

    // Stands at `value` at once, with no fade.
    void jumpTo(float value) noexcept
    {
        level = target = value;
        hold = 0;
    }

    bool moving() const noexcept { return level != target; }

    // The next n levels into out; false, and nothing written, while it stands at its target.
    bool fill(float* out, int n) noexcept
    {
        if (!moving())
            return false;
        for (int i = 0; i < n; ++i)
        {
            if (hold > 0)
                --hold;
            else
                level = level < target ? std::min(target, level + step) : std::max(target, level - step);
            out[i] = level;
        }
        return true;
    }
};
