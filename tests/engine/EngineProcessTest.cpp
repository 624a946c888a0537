/*
 * Checks Engine::process against a sample-by-sample reference run and against expected numbers for
 * each stage of the chain. Each test prepares an Engine through the support helpers, feeds it
 * seeded noise or an impulse, and compares the output, the internal state and the seven meters in
 * levels. Parameterised suites run the same check over scenarios, block splits, sample rates, tap
 * times and cutoffs. The last tests cover allocation during processing and blocks the engine must
 * leave untouched: unprepared, mono, or prepared at a rate it rejects.
 */
#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "ReferenceChain.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace enginetest;

namespace
{
// These values are written into input blocks to check that NaN and infinities are handled the same
// way as silence.
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Each field is drawn uniformly from its range. series comes out true half the time, and bypass
// one time in eight, because rng() & 7 is zero for one value in eight.
Settings randomSettings(std::mt19937& rng)
{
    auto in = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    Settings s;
    s.timeA = in(20.0f, 1200.0f);
    s.timeB = in(20.0f, 1600.0f);
    s.feedback = in(0.0f, 0.85f);
    s.cutoff = in(80.0f, 18000.0f);
    s.fold = in(0.0f, 1.0f);
    s.space = in(0.0f, 1.0f);
    s.motion = in(0.0f, 1.0f);
    s.mix = in(0.0f, 1.0f);
    s.rate = in(0.05f, 8.0f);
    s.output = in(-18.0f, 6.0f);
    s.series = (rng() & 1) != 0;
    s.bypass = (rng() & 7) == 0;
    return s;
}

// Sum of |output| weighted by position over [from, to): where an impulse's
// interpolated echo sits, to a fraction of a sample.
double centroid(const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    // On an all-silent window total stays 0 and the result is 0/0, so callers only pass windows
    // that hold the echo.
    double weighted = 0.0, total = 0.0;

    for (int i = from; i < to; ++i)
    {
        const double v = std::abs(b.getSample(channel, i));
        weighted += v * i;
        total += v;
    }

    return weighted / total;
}

// gtest test names allow only letters, digits and underscores, so "delays of a sample or two"
// becomes "delays_of_a_sample_or_two".
std::string testNameOf(std::string text)
{
    for (auto& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

double sum(const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    // The sum is signed, not of magnitudes, so an interpolated echo split over two samples adds
    // back to the value written into the line.
    double total = 0.0;

    for (int i = from; i < to; ++i)
        total += b.getSample(channel, i);

    return total;
}
} // namespace

//==============================================================================
// The block loop is restructured for speed; it must still give exactly what the
// plain sample-by-sample chain gives, through ramps, chunk edges and odd inputs.
struct ReferenceScenario
{
    // Becomes the gtest parameter name through testNameOf.
    const char* name;
    double rate;
    // Increases by one per block, so each block gets fresh noise while both engines get the same
    // noise.
    unsigned seed;
    float inputAmplitude;
    bool sprinkleNonFinite;
    // One process call per pair, as block length and settings. The first pair's settings are also
    // used to prepare both engines.
    std::vector<std::pair<int, Settings>> blocks;
};

class EngineMatchesReference : public ::testing::TestWithParam<ReferenceScenario>
{
};

// Two engines are prepared the same way. One runs the block loop through process and the other
// runs the reference chain through referenceProcess. Each block must match bit for bit, and at the
// end the signal state and all seven meters must match too.
TEST_P(EngineMatchesReference, BitForBit)
{
    const auto& scenario = GetParam();
    Engine fast, plain;
    prepareWith(fast, scenario.rate, scenario.blocks.front().second);
    prepareWith(plain, scenario.rate, scenario.blocks.front().second);

    unsigned seed = scenario.seed;

    for (const auto& [length, settings] : scenario.blocks)
    {
        auto a = noise(length, scenario.inputAmplitude, seed++);

        // Every 97th sample from index 3 goes into channel i % 2, and i % 3 picks NaN, +inf or
        // -inf. For example, i = 3 puts NaN in channel 1, i = 100 puts +inf in channel 0, and i =
        // 197 puts -inf in channel 1.
        if (scenario.sprinkleNonFinite)
            for (int i = 3; i < length; i += 97)
                a.setSample(i % 2, i, i % 3 == 0 ? nanValue : (i % 3 == 1 ? inf : -inf));

        // The copy is taken after the sprinkling, so both engines see the same odd input.
        auto b = a;
        fast.process(a, settings);
        referenceProcess(plain, b, settings);
        // ASSERT stops at the first block that differs, so the message names the failing block
        // length.
        ASSERT_TRUE(identical(a, b)) << scenario.name << ", block of " << length;
    }

    EXPECT_TRUE(sameSignalState(fast, plain));

    for (size_t k = 0; k < 7; ++k)
        EXPECT_TRUE(sameBits(fast.levels[k].load(), plain.levels[k].load())) << "meter " << k;
}

std::vector<ReferenceScenario> referenceScenarios()
{
    std::vector<ReferenceScenario> list;

    // The block lengths include a single sample and a length that does not fit whole chunks, so
    // the chunk edges fall in different places.
    list.push_back(
        { "defaults", 48000.0, 10, 0.5f, false, { { 700, {} }, { 512, {} }, { 1, {} }, { 1300, {} } } });

    {
        ReferenceScenario changing{ "settings change every block", 44100.0, 20, 0.7f, false, {} };
        std::mt19937 rng(5);
        // rng() % 1500 gives 0 to 1499, so the blocks are 1 to 1500 samples long. The fixed seed 5
        // makes the 40 blocks the same on every run.
        for (int k = 0; k < 40; ++k)
            changing.blocks.emplace_back(1 + static_cast<int>(rng() % 1500), randomSettings(rng));
        list.push_back(changing);
    }

    {
        // Delays of under a sample (held at 1) and of 1.44 samples read what the
        // previous sample just wrote.
        Settings shortest;
        shortest.timeA = 0.01f;
        shortest.timeB = 0.03f;
        shortest.feedback = 0.85f;
        // shortish also turns on series routing, so the shortest tap A feeds tap B while the
        // blocks alternate.
        Settings shortish = shortest;
        shortish.timeA = 0.03f;
        shortish.series = true;
        list.push_back({ "delays of a sample or two",
                         48000.0,
                         30,
                         0.6f,
                         false,
                         { { 900, shortest }, { 1100, shortish }, { 800, shortest } } });
    }

    {
        Settings low;
        low.cutoff = 35.0f;
        low.motion = 1.0f;
        low.rate = 8.0f;
        Settings high = low;
        high.cutoff = 30000.0f;
        list.push_back(
            { "cutoff swept past both limits", 96000.0, 40, 0.5f, false, { { 4096, low }, { 3000, high } } });
    }

    {
        // Everything is at full drive and the input amplitude is 3, so the soft clip and the
        // non-finite handling are exercised. The bypassed middle block makes the gain and mix
        // ramps run into bypass and back out.
        Settings hot;
        hot.output = 6.0f;
        hot.mix = 1.0f;
        hot.feedback = 0.85f;
        hot.fold = 1.0f;
        Settings bypassed = hot;
        bypassed.bypass = true;
        list.push_back({ "hot input with NaN and infinities",
                         48000.0,
                         50,
                         3.0f,
                         true,
                         { { 1500, hot }, { 2500, bypassed }, { 700, hot } } });
    }

    return list;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EngineMatchesReference, ::testing::ValuesIn(referenceScenarios()),
                         [](const auto& test) { return testNameOf(test.param.name); });

//==============================================================================
struct SplitCase
{
    int first;
    int second;
};

class EngineChunking : public ::testing::TestWithParam<SplitCase>
{
};

// One process call over the whole block must give the same audio, signal state and ramp positions
// as two processRange calls over the same samples.
TEST_P(EngineChunking, OneBlockEqualsTwoCallsExceptForTheMeters)
{
    const auto [first, second] = GetParam();
    const int total = first + second;

    // The record differs from the prepared one, so ramps run across the split.
    Settings start;
    Settings next;
    next.timeA = 80.0f;
    next.fold = 0.9f;
    next.cutoff = 300.0f;
    next.motion = 0.9f;
    next.series = true;

    Engine whole, split;
    prepareWith(whole, 48000.0, start);
    prepareWith(split, 48000.0, start);

    auto a = noise(total, 0.8f, 6);
    auto b = a;
    whole.process(a, next);
    processRange(split, b, 0, first, next);
    // The input meter read between the two calls is needed to predict its value after the second
    // call.
    const float inputMeterBetween = split.levels[0].load();
    processRange(split, b, first, second, next);

    EXPECT_TRUE(identical(a, b));
    EXPECT_TRUE(sameSignalState(whole, split));
    EXPECT_EQ(whole.timeA.getCurrentValue(), split.timeA.getCurrentValue());
    EXPECT_EQ(whole.fold.getCurrentValue(), split.fold.getCurrentValue());

    // One decay step per call: the meters differ by the split's extra call.
    float peakInput = 0.0f, peakInputSecond = 0.0f;
    // The noise is regenerated from seed 6 because a and b now hold processed output, not the
    // input.
    auto input = noise(total, 0.8f, 6);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
        {
            peakInput = std::max(peakInput, std::abs(input.getSample(ch, i)));
            if (i >= first)
                peakInputSecond = std::max(peakInputSecond, std::abs(input.getSample(ch, i)));
        }

    EXPECT_EQ(whole.levels[0].load(), peakInput);
    // The whole engine's meter starts from zero, so one call leaves exactly the peak. The split
    // engine's second call keeps the larger of 0.86 times the earlier reading and the second
    // part's own peak.
    EXPECT_EQ(split.levels[0].load(), std::max(inputMeterBetween * 0.86f, peakInputSecond));
}

// 512 then 1 leaves the second call a single sample. The names read like "512Then488".
INSTANTIATE_TEST_SUITE_P(
    Splits, EngineChunking,
    ::testing::Values(SplitCase{ 512, 488 }, SplitCase{ 512, 1 }, SplitCase{ 1024, 1000 }),
    [](const auto& test)
    { return std::to_string(test.param.first) + "Then" + std::to_string(test.param.second); });

// A call with no samples must still take the new targets and decay the meters once, while leaving
// smoother values, LFO phase, delay write positions and filter state as they were.
TEST(EngineProcess, ZeroSampleBlockOnlyTakesTargetsAndDecaysMeters)
{
    Engine engine;
    prepareWith(engine, 48000.0);
    // The warm-up fills the meters and state with non-zero values, so a decay step and any
    // unwanted change both show up.
    auto warm = noise(3000, 0.9f, 7);
    engine.process(warm, Settings{});

    float meters[7];
    for (size_t k = 0; k < 7; ++k)
        meters[k] = engine.levels[k].load();

    const double phase = engine.lfoPhase;
    const int writeIndex = engine.delayA[1].writeIndex;
    const float lowpass = engine.lowpass[0];
    const float timeA = engine.timeA.getCurrentValue();

    Settings changed;
    changed.timeA = 900.0f;
    juce::AudioBuffer<float> empty(2, 0);
    engine.process(empty, changed);

    EXPECT_EQ(engine.timeA.getTargetValue(), 900.0f);
    EXPECT_TRUE(engine.timeA.isSmoothing());
    // The target is taken but no step is spent, so the current value is the one from before the
    // call.
    EXPECT_EQ(engine.timeA.getCurrentValue(), timeA);
    EXPECT_EQ(engine.lfoPhase, phase);
    EXPECT_EQ(engine.delayA[1].writeIndex, writeIndex);
    EXPECT_EQ(engine.lowpass[0], lowpass);

    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(engine.levels[k].load(), meters[k] * 0.86f) << "meter " << k;
}

TEST(EngineMeters, HoldTheLargerOfTheDecayedValueAndTheCallsPeak)
{
    Engine engine;
    prepareWith(engine, 48000.0);

    auto loud = noise(600, 0.9f, 8);
    auto input = loud;
    engine.process(loud, Settings{});

    float inPeak = 0.0f, outPeak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 600; ++i)
        {
            inPeak = std::max(inPeak, std::abs(input.getSample(ch, i)));
            outPeak = std::max(outPeak, std::abs(loud.getSample(ch, i)));
        }

    // levels[0] is the input meter and levels[6] the output meter, and each equals its block's
    // peak after one call from zero.
    EXPECT_EQ(engine.levels[0].load(), inPeak);
    EXPECT_EQ(engine.levels[6].load(), outPeak);

    // A quiet block: the input meter falls by one decay step, not to the new peak.
    auto quiet = noise(600, 0.01f, 9);
    engine.process(quiet, Settings{});
    // With an input peak near 0.9, the decayed value of about 0.774 is far above the quiet block's
    // peak of at most 0.01, so max keeps the decayed value.
    EXPECT_EQ(engine.levels[0].load(), inPeak * 0.86f);

    // With no fold the wavefolder meter sees the input itself.
    Engine plain;
    Settings noFold;
    noFold.fold = 0.0f;
    prepareWith(plain, 48000.0, noFold);
    auto again = noise(600, 0.9f, 8);
    plain.process(again, noFold);
    // levels[4] is the meter the test takes for the wavefolder stage, and with fold 0 it must read
    // exactly the input peak.
    EXPECT_EQ(plain.levels[4].load(), plain.levels[0].load());
}

//==============================================================================
class EngineBypassAtRate : public ::testing::TestWithParam<double>
{
};

// The engine is warmed up with feedback and full reverb send so that tails exist. Then a bypass
// block of exactly R = floor(0.04 x rate) samples (1764, 1920 or 3840 here) lets the gain and mix
// ramps reach their bypass targets. After that, every block must come out as its input, bit for
// bit.
TEST_P(EngineBypassAtRate, OutputEqualsInputOnceTheRampsHaveRun)
{
    const double rate = GetParam();
    const int ramp = static_cast<int>(std::floor(0.04 * rate));

    Settings s;
    s.output = -12.0f;
    s.feedback = 0.8f;
    s.space = 1.0f;
    Engine engine;
    prepareWith(engine, rate, s);
    auto warm = noise(4000, 0.8f, 11);
    engine.process(warm, s);

    s.bypass = true;
    auto rampBlock = noise(ramp, 0.8f, 12);
    engine.process(rampBlock, s);

    // Louder than full scale (no soft clip at mix 0) and with non-finite samples.
    for (int k = 0; k < 3; ++k)
    {
        auto block = noise(1777, 1.5f, static_cast<unsigned>(13 + k));
        block.setSample(0, 10, nanValue);
        block.setSample(1, 20, inf);
        auto expected = block;
        // Non-finite input acts as zero, so in bypass those samples come out as 0.
        expected.setSample(0, 10, 0.0f);
        expected.setSample(1, 20, 0.0f);

        engine.process(block, s);
        EXPECT_TRUE(identical(block, expected)) << "block " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineBypassAtRate, ::testing::Values(44100.0, 48000.0, 96000.0),
                         [](const auto& test)
                         { return "At" + std::to_string(static_cast<int>(test.param)); });

// Within ±0.95 samples pass unchanged. Above that they become 0.95 + 0.05 x tanh(20 x (|x| -
// 0.95)) with the sign kept, so x = 1.0 gives about 0.988 and x = 1.5 comes within 1e-7 of 1.0.
TEST(EngineSoftClip, SamplesUpTo095PassAndNoneExceedsOne)
{
    // A mix just above 0 opens the clip while the output stays the dry input.
    Settings s = isolated();
    s.mix = 1e-30f;
    Engine engine;
    prepareWith(engine, 48000.0, s);

    const int n = 3001;
    juce::AudioBuffer<float> block(2, n);
    for (int i = 0; i < n; ++i)
    {
        // A linear ramp from -1.5 to 1.5 in steps of 0.001, with the right channel mirrored, so
        // both signs of every level are tested.
        const float x = -1.5f + 3.0f * static_cast<float>(i) / (n - 1);
        block.setSample(0, i, x);
        block.setSample(1, i, -x);
    }
    auto input = block;
    engine.process(block, s);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float x = input.getSample(ch, i);
            const float out = block.getSample(ch, i);

            // This leaves out only the sample at i = 1500, where the ramp crosses zero.
            if (std::abs(x) < 1e-6f)
                continue;

            if (std::abs(x) <= 0.95f)
            {
                ASSERT_EQ(out, x) << "sample " << i;
            }
            else
            {
                ASSERT_LE(std::abs(out), 1.0f);
                ASSERT_GT(std::abs(out), 0.95f);
                ASSERT_EQ(out > 0.0f, x > 0.0f);
                ASSERT_NEAR(std::abs(out), 0.95f + 0.05f * std::tanh(20.0f * (std::abs(x) - 0.95f)), 1e-7f);
            }
        }
}

// Noise at amplitude 2 through the hottest settings must drive the output past 0.95, which proves
// the clip is engaged, yet never above full scale at the output or on the output meter.
TEST(EngineSoftClip, HotChainStaysWithinFullScale)
{
    Settings s;
    s.output = 6.0f;
    s.feedback = 0.85f;
    s.mix = 0.6f;
    s.space = 1.0f;
    s.fold = 1.0f;
    Engine engine;
    prepareWith(engine, 48000.0, s);

    float largest = 0.0f;
    for (int k = 0; k < 20; ++k)
    {
        auto block = noise(1024, 2.0f, static_cast<unsigned>(100 + k));
        engine.process(block, s);
        for (int ch = 0; ch < 2; ++ch)
            largest = std::max(largest, block.getMagnitude(ch, 0, 1024));
    }

    EXPECT_GT(largest, 0.95f);
    EXPECT_LE(largest, 1.0f);
    EXPECT_LE(engine.levels[6].load(), 1.0f);
}

// At mix 0 the clip stays off, so the 6 dB gain lifts peaks well past full scale.
TEST(EngineSoftClip, DryOnlyOutputIsNotClipped)
{
    Settings s;
    s.mix = 0.0f;
    s.output = 6.0f;
    Engine engine;
    prepareWith(engine, 48000.0, s);

    auto block = noise(1000, 1.0f, 21);
    auto input = block;
    engine.process(block, s);

    // 10^(6/20) is about 1.995, so a 0.8 sample comes out near 1.6, which is above the 1.5 that
    // the magnitude check needs.
    const float g = baseTenExponent(0.05f * 6.0f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(block.getSample(0, i), input.getSample(0, i) * 1.0f * g) << i;
    EXPECT_GT(block.getMagnitude(0, 0, 1000), 1.5f);
}

// Non-finite samples are placed at both block ends and on either side of index 512, in both
// channels. The engine must then behave exactly as if they were zeros, and its input meter must
// show only the finite peak.
TEST(EngineInput, NonFiniteSamplesActLikeZero)
{
    Settings s;
    s.fold = 0.7f;
    s.feedback = 0.7f;
    Engine withBad, withZero;
    prepareWith(withBad, 48000.0, s);
    prepareWith(withZero, 48000.0, s);

    auto bad = noise(2000, 0.5f, 31);
    auto zero = bad;
    const std::pair<int, float> spots[] = {
        { 0, nanValue }, { 1, inf }, { 511, -inf }, { 512, nanValue }, { 1999, inf }
    };

    float finitePeak = 0.0f;
    for (const auto& [index, value] : spots)
        for (int ch = 0; ch < 2; ++ch)
        {
            bad.setSample(ch, index, value);
            zero.setSample(ch, index, 0.0f);
        }
    for (int ch = 0; ch < 2; ++ch)
        finitePeak = std::max(finitePeak, zero.getMagnitude(ch, 0, 2000));

    withBad.process(bad, s);
    withZero.process(zero, s);

    EXPECT_TRUE(identical(bad, zero));
    EXPECT_TRUE(sameSignalState(withBad, withZero));
    EXPECT_EQ(withBad.levels[0].load(), finitePeak);
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(withBad.levels[k].load(), withZero.levels[k].load()) << "meter " << k;
}

//==============================================================================
struct TapCase
{
    bool tapA;
    float timeMs;
    double left;
    double right;
};

class EngineDelayRead : public ::testing::TestWithParam<TapCase>
{
};

TEST_P(EngineDelayRead, ImpulseEchoSitsAtTheScaledDelay)
{
    const auto c = GetParam();
    Settings s = isolated();
    // The unused tap is parked at 1200 or 1600 ms, which is 57600 or 76800 samples at 48 kHz and
    // past the end of the 30000-sample block, so only the tap under test echoes.
    s.timeA = c.tapA ? c.timeMs : 1200.0f;
    s.timeB = c.tapA ? 1600.0f : c.timeMs;
    Engine engine;
    prepareWith(engine, 48000.0, s);

    auto block = impulse(30000);
    engine.process(block, s);

    const double expected[2] = { c.left, c.right };
    // The left channel's echo sits at timeMs x 48 samples, 16320 or 24480. The right channel's
    // sits at the other position given in the case.
    for (int ch = 0; ch < 2; ++ch)
    {
        // Truncation gives the window start, and the window is the nine samples from at - 4 to at
        // + 4.
        const auto at = static_cast<int>(expected[ch]);
        EXPECT_NEAR(centroid(block, ch, at - 4, at + 5), expected[ch], 0.01) << "channel " << ch;
        // Feedback 0: the line holds tanh(1); the two interpolation weights add to 1.
        EXPECT_NEAR(sum(block, ch, at - 4, at + 5), 0.3 * std::tanh(1.0), 1e-6) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(At48k, EngineDelayRead,
                         ::testing::Values(TapCase{ true, 340.0f, 16320.0, 16532.16 },
                                           TapCase{ false, 510.0f, 24480.0, 24259.68 }),
                         [](const auto& test) { return test.param.tapA ? "TapA" : "TapB"; });

TEST(EngineDelayRead, HeldBetweenOneSampleAndLim18)
{
    const double rate = 8000.0; // lim18 = 14400 samples

    // Tap A's echo alone: the output less that of an engine whose tap A is out of the way.
    auto echoOfTapA = [rate](float timeMs)
    {
        // Both runs share tap B at 12800 samples, so subtracting the second run's output cancels
        // tap B and leaves tap A's echo near the checked samples.
        auto run = [rate](float t)
        {
            Settings s = isolated();
            s.timeA = t;
            s.timeB = 1600.0f; // 12800 samples
            Engine engine;
            prepareWith(engine, rate, s);
            auto block = impulse(15000);
            engine.process(block, s);
            return block;
        };

        auto echo = run(timeMs);
        const auto without = run(1000.0f);
        for (int ch = 0; ch < 2; ++ch)
            echo.addFrom(ch, 0, without, ch, 0, echo.getNumSamples(), -1.0f);
        return echo;
    };

    // 0 ms is held at one sample, and 3000 ms (24000 samples) is held at 14400. A single echo
    // sample with silent neighbours shows the held delay is a whole number of samples.
    for (const auto& [timeMs, expected] : { std::pair{ 0.0f, 1 }, std::pair{ 3000.0f, 14400 } })
    {
        const auto echo = echoOfTapA(timeMs);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR(echo.getSample(ch, expected), 0.3f * std::tanh(1.0f), 1e-6f) << timeMs;
            EXPECT_EQ(echo.getSample(ch, expected - 1), 0.0f) << timeMs;
            EXPECT_EQ(echo.getSample(ch, expected + 1), 0.0f) << timeMs;
        }
    }
}

// In parallel, each tap's echo shows up at its own delay. In series, tap B takes tap A's output
// instead of the input, so the echo lands at 16320 + 4800 and is 0.55 x tanh of tap A.
TEST(EngineRouting, SeriesFeedsBFromTapAAndCountsOnlyTapB)
{
    // Tap A 16320.000977 samples back, tap B exactly 4800.
    Settings s = isolated();
    s.timeA = 340.0f;
    s.timeB = 100.0f;

    Engine parallel;
    prepareWith(parallel, 48000.0, s);
    auto p = impulse(22000);
    parallel.process(p, s);

    s.series = true;
    Engine series;
    prepareWith(series, 48000.0, s);
    auto q = impulse(22000);
    series.process(q, s);

    const double tanh1 = std::tanh(1.0);
    // Parallel: both taps count 0.3 and B hears the input.
    EXPECT_NEAR(p.getSample(0, 4800), 0.3 * tanh1, 1e-6);
    EXPECT_NEAR(sum(p, 0, 16316, 16325), 0.3 * tanh1, 1e-6);

    // Series: no input into B, no tap A in the wet sum, 0.55 x tap B.
    EXPECT_NEAR(q.getSample(0, 4800), 0.0, 1e-9);
    EXPECT_NEAR(sum(q, 0, 16316, 16325), 0.0, 1e-9);
    for (const int t : { 16320, 16321 })
    {
        // The parallel run's samples at 16320 and 16321 are 0.3 times tap A's two interpolated
        // reads, so dividing by 0.3 recovers what tap A fed into tap B. The block of 22000 samples
        // reaches 21121.
        const double tapA = p.getSample(0, t) / 0.3;
        EXPECT_NEAR(q.getSample(0, t + 4800), 0.55 * std::tanh(tapA), 1e-6) << t;
    }
}

struct CutoffCase
{
    double rate;
    float cutoff;
    float heldAt;
};

class EngineFilterLimits : public ::testing::TestWithParam<CutoffCase>
{
};

// Cutoffs below 30 Hz are held at 30, and cutoffs above 0.4 x rate are held there (19200 at 48
// kHz, 17640 at 44.1 kHz). The coefficient is g = 1 - exp(-2 pi fc / rate), so fc = 1000 at 48 kHz
// gives g of about 0.1227 and a first output of about 0.0491.
TEST_P(EngineFilterLimits, CoefficientUsesTheLimitedCutoff)
{
    // The first output of an impulse is 0.4 x the low-pass coefficient.
    auto firstOutput = [](double rate, float cutoff)
    {
        Settings s = isolated();
        s.cutoff = cutoff;
        Engine engine;
        prepareWith(engine, rate, s);
        auto block = impulse(4);
        engine.process(block, s);
        return block.getSample(0, 0);
    };

    const auto c = GetParam();
    // Equal first outputs show that the cutoff out of range and the held value give the same
    // coefficient.
    EXPECT_EQ(firstOutput(c.rate, c.cutoff), firstOutput(c.rate, c.heldAt));
    const double g = 1.0 - std::exp(-2.0 * juce::MathConstants<double>::pi * c.heldAt / c.rate);
    EXPECT_NEAR(firstOutput(c.rate, c.cutoff), 0.4 * g, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Limits, EngineFilterLimits,
                         ::testing::Values(CutoffCase{ 48000.0, 10.0f, 30.0f },
                                           CutoffCase{ 48000.0, 29.9f, 30.0f },
                                           CutoffCase{ 48000.0, 1000.0f, 1000.0f },
                                           CutoffCase{ 48000.0, 30000.0f, 19200.0f },
                                           CutoffCase{ 44100.0, 18000.0f, 17640.0f }),
                         [](const auto& test) { return "Case" + std::to_string(test.index); });

// Values just inside each limit still give different outputs, so the held range is no narrower
// than 30 to 19200 Hz at 48 kHz.
TEST(EngineFilterLimits, InRangeCutoffIsNotHeld)
{
    auto firstOutput = [](float cutoff)
    {
        Settings s = isolated();
        s.cutoff = cutoff;
        Engine engine;
        prepareWith(engine, 48000.0, s);
        auto block = impulse(4);
        engine.process(block, s);
        return block.getSample(0, 0);
    };

    EXPECT_LT(firstOutput(30.0f), firstOutput(31.0f));
    EXPECT_LT(firstOutput(19000.0f), firstOutput(19200.0f));
}

//==============================================================================
TEST(EngineRealtime, ProcessAllocatesNothingAfterPrepare)
{
    // The plan and the source buffer are built before the counter exists, so their own allocations
    // are not counted. The source is 4096 samples long, which covers the longest planned block.
    std::mt19937 rng(99);
    std::vector<std::pair<int, Settings>> plan;
    for (int k = 0; k < 1000; ++k)
        plan.emplace_back(1 + static_cast<int>(rng() % 4096), randomSettings(rng));

    auto source = noise(4096, 0.9f, 41);
    Engine engine;
    engine.prepare(48000.0);

    size_t allocations = 0;
    {
        const AllocationCounter counter;
        // The set call is made while counting. With true, set leaves no smoother ramping, as
        // EngineRamps.ResetKeepsRampsRunning shows.
        engine.set(plan.front().second, true);

        for (const auto& [length, settings] : plan)
            processRange(engine, source, 0, length, settings);

        // The count is read while the counter is still alive, since its destructor stops counting.
        allocations = counter.count();
    }

    EXPECT_EQ(allocations, 0u);
}

// An unprepared engine must pass the block through untouched and leave its input meter at zero.
TEST(EngineGuards, UnpreparedEngineLeavesTheBlockAlone)
{
    Engine engine;
    auto block = noise(600, 0.5f, 51);
    const auto input = block;
    engine.process(block, Settings{});
    EXPECT_TRUE(identical(block, input));
    EXPECT_EQ(engine.levels[0].load(), 0.0f);
}

TEST(EngineGuards, MonoBufferIsLeftAlone)
{
    Engine engine;
    prepareWith(engine, 48000.0);
    juce::AudioBuffer<float> mono(1, 300);
    for (int i = 0; i < 300; ++i)
        mono.setSample(0, i, 0.25f);

    engine.process(mono, Settings{});
    // The largest magnitude and the minimum are both 0.25, so every sample still holds 0.25. The
    // LFO phase shows the engine did not advance either.
    EXPECT_EQ(mono.getMagnitude(0, 0, 300), 0.25f);
    EXPECT_EQ(mono.findMinMax(0, 0, 300).getStart(), 0.25f);
    EXPECT_EQ(engine.lfoPhase, 0.0);
}

TEST(EngineGuards, UnusableRatesLeaveBlocksAloneUntilPreparedAgain)
{
    // Zero, negative, 100 Hz, NaN, infinite and 5e9 Hz are all rejected. Preparing again at 48 kHz
    // must then make the same engine process normally.
    for (const double rate : { 0.0, -48000.0, 100.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 5.0e9 })
    {
        Engine engine;
        prepareWith(engine, rate);
        EXPECT_FALSE(engine.isPrepared()) << rate;

        auto block = noise(700, 0.5f, 61);
        const auto input = block;
        engine.process(block, Settings{});
        EXPECT_TRUE(identical(block, input)) << rate;

        prepareWith(engine, 48000.0);
        engine.process(block, Settings{});
        EXPECT_FALSE(identical(block, input)) << rate;
    }
}
