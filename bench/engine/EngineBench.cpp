#include "Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

// Two measurements in one run:
//  - engineProcess/<block>: Engine::process at one block size with the default
//    settings; "realtime" is seconds of 48 kHz stereo audio per CPU second and
//    "ns_per_sample" the cost of one stereo sample frame.
//  - transcendentals: only the maths library calls the chain makes per stereo
//    sample frame (three sines, one exp2, one exp, four tanh, and for each of
//    the two up-sampled samples and two channels one sine and one arcsine), on
//    arguments of the sizes the chain sees. "ratio" on each engine line is its
//    cost per sample over that of the calls alone.
namespace
{
constexpr double benchRate = 48000.0;
constexpr int sourceLength = 1 << 16;
constexpr int argumentCount = 4096;

juce::AudioBuffer<float> makeNoise(int numSamples)
{
    juce::AudioBuffer<float> noise(2, numSamples);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample(ch, i, dist(rng));

    return noise;
}

struct Arguments
{
    std::vector<float> angle, exponent2, exponent, saturate, fold, unit;

    Arguments()
    {
        std::mt19937 rng(11);
        auto fill = [&rng](std::vector<float>& v, float lo, float hi)
        {
            std::uniform_real_distribution<float> dist(lo, hi);
            v.resize(argumentCount);
            for (auto& x : v)
                x = dist(rng);
        };

        fill(angle, 0.0f, 7.0f);        // LFO angles, with and without the right channel's offset
        fill(exponent2, -0.25f, 0.25f); // motion x lfo
        fill(exponent, -2.5f, -0.01f);  // -2 pi fc / rate
        fill(saturate, -1.2f, 1.2f);    // delay line inputs
        fill(fold, -2.0f, 2.0f);        // drive x up-sampled input
        fill(unit, -1.0f, 1.0f);        // arcsine arguments (sines)
    }
};

void transcendentals(benchmark::State& state)
{
    const Arguments a;
    int k = 0;

    for (auto _ : state)
    {
        const auto i = static_cast<size_t>(k);
        k = (k + 1) & (argumentCount - 1);

        float sum = std::sin(a.angle[i]) + std::sin(a.angle[i] + 0.7f) + std::sin(a.angle[i] + 0.3f);
        sum += std::exp2(a.exponent2[i]) + std::exp(a.exponent[i]);
        sum += std::tanh(a.saturate[i]) + std::tanh(a.saturate[i] * 0.5f) + std::tanh(a.saturate[i] * 0.7f) +
               std::tanh(a.saturate[i] * 0.9f);

        // Two up-sampled samples on each of two channels.
        for (int j = 0; j < 4; ++j)
            sum += std::asin(std::sin(a.fold[(i + static_cast<size_t>(j)) & (argumentCount - 1)]));

        benchmark::DoNotOptimize(sum);
    }

    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineProcess(benchmark::State& state)
{
    const auto blockSize = static_cast<int>(state.range(0));
    const auto source = makeNoise(sourceLength);
    auto work = source;

    Engine engine;
    engine.prepare(benchRate);
    const Settings settings;
    engine.set(settings, true);

    int readPos = 0;

    for (auto _ : state)
    {
        if (readPos + blockSize > sourceLength)
        {
            // The block is processed in place; refresh the input once a pass.
            state.PauseTiming();
            work.makeCopyOf(source, true);
            readPos = 0;
            state.ResumeTiming();
        }

        juce::AudioBuffer<float> block(work.getArrayOfWritePointers(), 2, readPos, blockSize);
        engine.process(block, settings);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        readPos += blockSize;
    }

    const auto samples = static_cast<double>(state.iterations()) * blockSize;
    state.counters["realtime"] = benchmark::Counter(samples / benchRate, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(transcendentals);
BENCHMARK(engineProcess)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->Arg(1024)->Arg(4096);

BENCHMARK_MAIN();
