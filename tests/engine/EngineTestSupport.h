#pragma once

#include "Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace enginetest
{
// The C library's base-10 exponent, which the engine's output gain uses.
inline float baseTenExponent(float x)
{
#ifdef __APPLE__
    return __exp10f(x);
#else
    return ::exp10f(x);
#endif
}

// Prepares the way the processor does: prepare, then the settings without ramps.
inline void prepareWith(Engine& engine, double rate, const Settings& s = {})
{
    engine.prepare(rate);
    engine.set(s, true);
}

// A record that isolates the delay taps and the filter: no feedback, no fold,
// no reverb send, no LFO sweep, wet only, unity gain.
inline Settings isolated()
{
    Settings s;
    s.feedback = 0.0f;
    s.fold = 0.0f;
    s.space = 0.0f;
    s.motion = 0.0f;
    s.mix = 1.0f;
    s.output = 0.0f;
    return s;
}

inline juce::AudioBuffer<float> noise(int numSamples, float amplitude, unsigned seed)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(ch, i, dist(rng));

    return buffer;
}

inline juce::AudioBuffer<float> impulse(int numSamples)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    buffer.setSample(1, 0, 1.0f);
    return buffer;
}

// Runs samples [start, start + count) of buffer through the engine as one block.
inline void processRange(Engine& engine, juce::AudioBuffer<float>& buffer, int start, int count,
                         const Settings& s)
{
    juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, start, count);
    engine.process(view, s);
}

inline bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// Exact equality, sample for sample, reporting the first difference.
inline ::testing::AssertionResult identical(const juce::AudioBuffer<float>& a,
                                            const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples())
        return ::testing::AssertionFailure()
               << "lengths " << a.getNumSamples() << " and " << b.getNumSamples();

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (!sameBits(a.getSample(ch, i), b.getSample(ch, i)))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": "
                                                     << a.getSample(ch, i) << " vs " << b.getSample(ch, i);

    return ::testing::AssertionSuccess();
}

// Signal memory and positions of two engines, meters excepted.
inline ::testing::AssertionResult sameSignalState(const Engine& a, const Engine& b)
{
    if (a.lfoPhase != b.lfoPhase)
        return ::testing::AssertionFailure() << "lfoPhase " << a.lfoPhase << " vs " << b.lfoPhase;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        if (a.delayA[ch].writeIndex != b.delayA[ch].writeIndex ||
            a.delayB[ch].writeIndex != b.delayB[ch].writeIndex)
            return ::testing::AssertionFailure() << "write index differs on channel " << ch;
        if (!sameBits(a.delayA[ch].damp, b.delayA[ch].damp) ||
            !sameBits(a.delayB[ch].damp, b.delayB[ch].damp))
            return ::testing::AssertionFailure() << "damping state differs on channel " << ch;
        if (a.delayA[ch].buffer != b.delayA[ch].buffer || a.delayB[ch].buffer != b.delayB[ch].buffer)
            return ::testing::AssertionFailure() << "delay memory differs on channel " << ch;
        if (!sameBits(a.lowpass[ch], b.lowpass[ch]) || !sameBits(a.dcIn[ch], b.dcIn[ch]) ||
            !sameBits(a.dcOut[ch], b.dcOut[ch]))
            return ::testing::AssertionFailure() << "filter state differs on channel " << ch;
    }

    return ::testing::AssertionSuccess();
}
} // namespace enginetest
