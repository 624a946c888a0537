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
//
// prepare, set, reset and process must never run at the same time; process runs
// on the audio thread and neither locks nor allocates once prepare has run.
class Engine
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Engine();
    ~Engine();

    // Sizes and clears everything for the given rate, then applies the default
    // Settings without ramps. The meters keep their values. A rate outside
    // [minimumSampleRate, maximumSampleRate] leaves the engine unprepared.
    void prepare(double newSampleRate);

    // Takes new smoother targets from the record; immediate jumps to them,
    // otherwise changed values start 40 ms ramps.
    void set(const Settings& s, bool immediate);

    // Silences the signal memory and zeroes the meters; smoothers and sizes stay.
    void reset();

    // Runs the chain in place over channels 0 and 1 of the block. An unprepared
    // engine, or a block with fewer than two channels, leaves the block untouched.
    void process(juce::AudioBuffer<float>& buffer, const Settings& s);

    // True once prepare has sized the engine for a rate it can run at.
    bool isPrepared() const noexcept { return !delayA[0].buffer.empty(); }

    std::array<DelayLine, 2> delayA;
    std::array<DelayLine, 2> delayB;
    double sampleRate = 48000.0;
    double lfoPhase = 0.0;
    std::array<float, 2> lowpass{};
    std::array<float, 2> dcIn{};
    std::array<float, 2> dcOut{};

    Smoother timeA, timeB, feedback, cutoff, fold, space, motion, mix, rate, gain;

    juce::Reverb reverb;
    juce::AudioBuffer<float> foldBuffer;
    juce::AudioBuffer<float> wetBuffer;
    juce::dsp::Oversampling<float> oversampling;
    Smoother seriesMix;

    // Peak meters: input, delay A, delay B, filter, wavefolder, reverb, output.
    std::array<std::atomic<float>, 7> levels{};

    static constexpr int maxChunk = 512;
    static constexpr double rampSeconds = 0.04;

    // Rates the chain can run at. JUCE's reverb derives its filter lengths from
    // the rate and gets zero-length filters below about 200 Hz (and overflows
    // far above the top); the delay lengths overflow a 32-bit size far above it.
    static constexpr double minimumSampleRate = 1000.0;
    static constexpr double maximumSampleRate = 1000000.0;

private:
    struct ChunkControls;
    struct Peaks;

    void processChunk(float* left, float* right, int n, Peaks& peaks);
    void foldChunk(int n);
    void advanceControls(ChunkControls& c, int n);
    void runChannel(int channel, float* io, const ChunkControls& c, int n, Peaks& peaks);
    void finishChannel(int channel, float* io, const ChunkControls& c, int n, Peaks& peaks);
};
