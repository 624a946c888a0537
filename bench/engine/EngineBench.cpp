#include "Engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

// Two measurements in one run, each repeated five times; the median is the
// figure to read, as it is the least disturbed by other load on the machine:
//  - transcendentals: only the maths library calls the chain makes per stereo
//    sample frame: three sines, one exp2, one exp and four tanh, and for each of
//    the two up-sampled samples on each of the two channels one sine and one
//    arcsine, on arguments of the sizes the chain sees with its default settings.
//  - engineProcess/<block>: Engine::process on 48 kHz stereo noise at one block
//    size with the default settings. "realtime" is seconds of audio processed per
//    CPU second, "ns_per_sample" the CPU time of one stereo sample frame and
//    "ratio" that time over the time of the library calls alone.
namespace
{
constexpr double benchRate = 48000.0;
constexpr int sourceLength = 1 << 16;
constexpr int argumentCount = 4096;
constexpr int repetitions = 5;

// The calls' time per stereo sample frame, from every run of that benchmark
// (Google Benchmark's short calibration runs included, which only come out slower).
std::vector<double> transcendentalNs;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double fastestTranscendentalNs()
{
    return *std::min_element(transcendentalNs.begin(), transcendentalNs.end());
}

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
    std::vector<float> angle, exponent2, exponent, saturate, fold;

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

        fill(angle, 0.0f, 6.2831855f);  // LFO angle
        fill(exponent2, -0.25f, 0.25f); // motion x lfo
        fill(exponent, -1.05f, -0.7f);  // -2 pi x swept cutoff / rate
        fill(saturate, -0.9f, 0.9f);    // delay line inputs
        fill(fold, -0.75f, 0.75f);      // drive x up-sampled input
    }
};

void transcendentals(benchmark::State& state)
{
    const Arguments a;
    size_t k = 0;
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        const size_t i = k;
        k = (k + 1) & (argumentCount - 1);
        const size_t j = (k * 7) & (argumentCount - 1);

        float sum = std::sin(a.angle[i]) + std::sin(a.angle[i] + 0.7f) + std::sin(a.angle[j]);
        sum += std::exp2(a.exponent2[i]) + std::exp(a.exponent[i]);
        sum += std::tanh(a.saturate[i]) + std::tanh(a.saturate[j]) + std::tanh(a.saturate[k]) +
               std::tanh(a.saturate[(i + j) & (argumentCount - 1)]);

        for (size_t u = 0; u < 4; ++u)
            sum += std::asin(std::sin(a.fold[(i + u * 97) & (argumentCount - 1)]));

        benchmark::DoNotOptimize(sum);
    }

    transcendentalNs.push_back((threadCpuSeconds() - start) * 1e9 / static_cast<double>(state.iterations()));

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
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        if (readPos + blockSize > sourceLength)
        {
            // Blocks are processed in place; the input is refreshed once a pass.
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
    const double ns = (threadCpuSeconds() - start) * 1e9 / samples;

    state.counters["realtime"] = benchmark::Counter(samples / benchRate, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    if (!transcendentalNs.empty())
        state.counters["ratio"] = ns / fastestTranscendentalNs();
}
} // namespace

BENCHMARK(transcendentals)->Repetitions(repetitions)->DisplayAggregatesOnly(true);

BENCHMARK(engineProcess)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4096)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);

BENCHMARK_MAIN();
