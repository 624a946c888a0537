#pragma once

#include "Settings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// One channel of one delay: circular memory, write position and the damped tap
// that feeds back into the line.
struct DelayLine
{
    std::vector<float> buffer;
    int32_t writeIndex = 0;
    float damp = 0.0f;
};

// The native stereo effect chain. Members are public: the editor reads `levels`
// directly while the audio thread writes them.
class Engine
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Engine();
    ~Engine();

    void prepare(double newSampleRate);
    void set(const Settings& s, bool immediate);
    void reset();
    void process(juce::AudioBuffer<float>& buffer, const Settings& s);

    std::array<DelayLine, 2> delayA;
    std::array<DelayLine, 2> delayB;
    double sampleRate = 48000.0;
    double lfoPhase = 0.0;
    std::array<float, 2> lowpass {};
    std::array<float, 2> dcIn {};
    std::array<float, 2> dcOut {};

    Smoother timeA, timeB, feedback, cutoff, fold, space, motion, mix, rate, gain;

    juce::Reverb reverb;
    juce::AudioBuffer<float> foldBuffer;
    juce::AudioBuffer<float> wetBuffer;
    juce::dsp::Oversampling<float> oversampling;
    Smoother seriesMix;

    // Peak meters: input, delay A, delay B, filter, wavefolder, reverb, output.
    std::array<std::atomic<float>, 7> levels {};

    static constexpr int maxChunk = 512;
};
