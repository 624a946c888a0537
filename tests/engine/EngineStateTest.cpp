/*
 * Checks the engine's state outside the audio path: what prepare sizes and sets, how set starts,
 * restarts or skips each parameter ramp, how output decibels become a gain target, and how bypass
 * and series routing change targets. It also checks what reset and a second prepare clear. The
 * smoothers are inspected through copies advanced until they stop, so a test can measure or record
 * a ramp without moving the engine's own.
 */
#include "EngineTestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace enginetest;

namespace
{
// Number of advances a smoother still needs to reach its target (its countdown).
int remainingSteps(Engine::Smoother s)
{
    // The smoother is taken by value, so counting the steps does not advance the engine's copy.
    int steps = 0;

    while (s.isSmoothing())
    {
        s.getNextValue();
        ++steps;
    }

    return steps;
}

std::vector<Engine::Smoother*> allSmoothers(Engine& e)
{
    // This order is the order of the defaults table in EnginePrepareAtRate, and timeA has to stay
    // first because ChangedFieldRestartsOnlyItsRampAtFullLength skips index 0.
    return { &e.timeA,  &e.timeB, &e.feedback, &e.cutoff, &e.fold,     &e.space,
             &e.motion, &e.mix,   &e.rate,     &e.gain,   &e.seriesMix };
}

// A record that differs from the defaults in every field.
Settings changedEverywhere()
{
    // bypass stays at its default, so the gain and mix targets follow this record's output and
    // mix.
    Settings s;
    s.timeA = 700.0f;
    s.timeB = 90.0f;
    s.feedback = 0.8f;
    s.cutoff = 900.0f;
    s.fold = 0.9f;
    s.space = 0.05f;
    s.motion = 1.0f;
    s.mix = 0.7f;
    s.rate = 5.0f;
    s.output = -6.0f;
    s.series = true;
    return s;
}
} // namespace

struct RateCase
{
    double rate;
    // Each delay line holds 2 x rate + 8 samples, for example 96008 at 48 kHz.
    size_t lineSize;
    // R = floor(0.04 x rate), for example 1920 at 48 kHz.
    int ramp;
};

class EnginePrepareAtRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(EnginePrepareAtRate, SizesLinesAndRampsAndAppliesDefaults)
{
    const auto param = GetParam();
    Engine engine;
    engine.prepare(param.rate);

    EXPECT_EQ(engine.sampleRate, param.rate);
    EXPECT_TRUE(engine.isPrepared());

    for (auto* line : { &engine.delayA[0], &engine.delayA[1], &engine.delayB[0], &engine.delayB[1] })
    {
        EXPECT_EQ(line->buffer.size(), param.lineSize);
        EXPECT_EQ(line->writeIndex, 0);
        EXPECT_EQ(line->damp, 0.0f);
    }

    // In allSmoothers order, ending with gain 1.0 and a series crossfade of 0, which means
    // parallel routing.
    const float defaults[] = {
        340.0f, 510.0f, 0.42f, 6500.0f, 0.16f, 0.35f, 0.25f, 0.42f, 0.22f, 1.0f, 0.0f
    };
    const auto smoothers = allSmoothers(engine);

    for (size_t k = 0; k < smoothers.size(); ++k)
    {
        EXPECT_EQ(smoothers[k]->getCurrentValue(), defaults[k]) << "smoother " << k;
        EXPECT_EQ(smoothers[k]->getTargetValue(), defaults[k]) << "smoother " << k;
        EXPECT_FALSE(smoothers[k]->isSmoothing()) << "smoother " << k;
    }

    // Every smoother got the same ramp length R = floor(0.04 x rate).
    engine.set(changedEverywhere(), false);

    for (size_t k = 0; k < smoothers.size(); ++k)
        EXPECT_EQ(remainingSteps(*smoothers[k]), param.ramp) << "smoother " << k;
}

INSTANTIATE_TEST_SUITE_P(CommonRates, EnginePrepareAtRate,
                         ::testing::Values(RateCase{ 44100.0, 2 * 44100 + 8, 1764 },
                                           RateCase{ 48000.0, 2 * 48000 + 8, 1920 },
                                           RateCase{ 96000.0, 2 * 96000 + 8, 3840 }),
                         [](const auto& test)
                         { return "At" + std::to_string(static_cast<int>(test.param.rate)); });

// Below 25 Hz, floor(0.04 x rate) is 0, so set jumps straight to the targets. At 25 Hz it is
// exactly 1 step.
TEST(EngineSmoothing, RatesBelow25HzHaveNoRamp)
{
    for (const double rate : { 24.0, 10.0, 1.0 })
    {
        Engine engine;
        engine.prepare(rate);
        engine.set(changedEverywhere(), false);

        EXPECT_EQ(engine.timeA.getCurrentValue(), 700.0f) << rate;
        EXPECT_EQ(engine.seriesMix.getCurrentValue(), 1.0f) << rate;
        EXPECT_FALSE(engine.cutoff.isSmoothing()) << rate;
    }

    Engine engine;
    engine.prepare(25.0);
    engine.set(changedEverywhere(), false);
    EXPECT_EQ(remainingSteps(engine.timeA), 1);
}

class EngineRamps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prepareWith(engine, 48000.0);
        target = changedEverywhere();
        engine.set(target, false);

        // 700 of the 1920 steps are spent, so each smoother is in mid-ramp with 1220 steps left
        // when a test starts.
        for (auto* s : allSmoothers(engine))
            for (int i = 0; i < 700; ++i)
                s->getNextValue();
    }

    // Each smoother's next R values from a copy taken now.
    std::vector<std::vector<float>> futureOf(Engine& e)
    {
        std::vector<std::vector<float>> values;

        // Copies are advanced so the engine's smoothers stay where they were. 1920 values cover
        // the rest of the ramp and the held target after it.
        for (auto* s : allSmoothers(e))
        {
            auto copy = *s;
            values.emplace_back();

            for (int i = 0; i < 1920; ++i)
                values.back().push_back(copy.getNextValue());
        }

        return values;
    }

    Engine engine;
    Settings target;
};

// Passing the record that is already the target must not restart any ramp.
TEST_F(EngineRamps, SameRecordTwiceLeavesRunningRampsAlone)
{
    const auto before = futureOf(engine);
    engine.set(target, false);
    EXPECT_EQ(futureOf(engine), before);
}

// A value one ulp away from the target, above or below, counts as the same target and leaves the
// ramp running.
TEST_F(EngineRamps, ValueWithinRoundingOfTheTargetLeavesRampAlone)
{
    const auto before = futureOf(engine);
    auto nearly = target;
    nearly.timeA = std::nextafter(target.timeA, 1e9f);
    nearly.cutoff = std::nextafter(target.cutoff, 0.0f);
    engine.set(nearly, false);
    EXPECT_EQ(futureOf(engine), before);
}

// Only timeA restarts: from its present value, over all 1920 steps, in equal steps of (200 -
// present) / 1920. The other smoothers keep their futures, which is checked from index 1 on.
TEST_F(EngineRamps, ChangedFieldRestartsOnlyItsRampAtFullLength)
{
    const auto before = futureOf(engine);
    const float present = engine.timeA.getCurrentValue();
    ASSERT_TRUE(engine.timeA.isSmoothing());

    auto changed = target;
    changed.timeA = 200.0f;
    engine.set(changed, false);

    EXPECT_EQ(engine.timeA.getCurrentValue(), present);
    EXPECT_EQ(engine.timeA.getTargetValue(), 200.0f);
    EXPECT_EQ(remainingSteps(engine.timeA), 1920);

    auto copy = engine.timeA;
    const float step = (200.0f - present) / 1920.0f;
    EXPECT_EQ(copy.getNextValue(), present + step);

    const auto after = futureOf(engine);
    for (size_t k = 1; k < after.size(); ++k)
        EXPECT_EQ(after[k], before[k]) << "smoother " << k;
}

// reset leaves the smoothers as they were. Only set with true ends the ramps.
TEST_F(EngineRamps, ResetKeepsRampsRunning)
{
    const auto before = futureOf(engine);
    engine.reset();
    EXPECT_EQ(futureOf(engine), before);

    engine.set(target, true);
    for (auto* s : allSmoothers(engine))
        EXPECT_FALSE(s->isSmoothing());
}

struct GainCase
{
    float outputDb;
    float expected;
};

class EngineOutputGain : public ::testing::TestWithParam<GainCase>
{
};

TEST_P(EngineOutputGain, FollowsDecibels)
{
    Engine engine;
    Settings s;
    s.output = GetParam().outputDb;
    prepareWith(engine, 48000.0, s);
    EXPECT_FLOAT_EQ(engine.gain.getTargetValue(), GetParam().expected);
}

// ±0.00005 dB gives exactly unity, and -18 and +6 dB give 10^(dB/20). -100 and -140 dB give
// exactly 0, not 10^-5 or smaller.
INSTANTIATE_TEST_SUITE_P(Decibels, EngineOutputGain,
                         ::testing::Values(GainCase{ 0.00005f, 1.0f }, GainCase{ -0.00005f, 1.0f },
                                           GainCase{ -18.0f, 0.12589254f }, GainCase{ 6.0f, 1.9952623f },
                                           GainCase{ -100.0f, 0.0f }, GainCase{ -140.0f, 0.0f }),
                         [](const auto& test) { return "Case" + std::to_string(test.index); });

// The gain is the C library's base-10 exponent to the bit; these gains are where std::pow(10, x)
// comes out one ulp away from it.
TEST(EngineOutputGain, IsTheBaseTenExponent)
{
    for (const float db :
         { -15.6342783f, -12.8853769f, -6.38011217f, 0.414179772f, 0.475348443f, 5.75237989f })
    {
        Engine engine;
        Settings s;
        s.output = db;
        prepareWith(engine, 48000.0, s);
        // 0.05 x dB is dB / 20, and the target must equal baseTenExponent of it to the last bit.
        EXPECT_EQ(engine.gain.getTargetValue(), baseTenExponent(0.05f * db)) << db;
    }
}

TEST(EngineSmoothing, ExactUnityNearZeroDecibels)
{
    Engine engine;
    Settings s;
    s.output = 0.00005f;
    prepareWith(engine, 48000.0, s);
    EXPECT_EQ(engine.gain.getTargetValue(), 1.0f);
}

// Entering bypass ramps gain to unity and mix to dry over the full 1920 steps. Leaving it restores
// 10^(-18/20) and the record's mix 0.8, again over a full ramp.
TEST(EngineSmoothing, BypassTargetsUnityGainAndDryOnly)
{
    Engine engine;
    Settings s;
    s.output = -18.0f;
    s.mix = 0.8f;
    prepareWith(engine, 48000.0, s);

    s.bypass = true;
    engine.set(s, false);
    EXPECT_EQ(engine.gain.getTargetValue(), 1.0f);
    EXPECT_EQ(engine.mix.getTargetValue(), 0.0f);
    EXPECT_EQ(remainingSteps(engine.gain), 1920);
    EXPECT_EQ(remainingSteps(engine.mix), 1920);

    s.bypass = false;
    engine.set(s, false);
    EXPECT_FLOAT_EQ(engine.gain.getTargetValue(), 0.12589254f);
    EXPECT_EQ(engine.mix.getTargetValue(), 0.8f);
    EXPECT_EQ(remainingSteps(engine.gain), 1920);
}

// The series crossfade must rise on every one of its 1920 steps and end exactly at 1. Switching
// back ramps it to 0 over the same length.
TEST(EngineSmoothing, SeriesRampsTheCrossfade)
{
    Engine engine;
    prepareWith(engine, 48000.0);
    Settings s;
    s.series = true;
    engine.set(s, false);

    float last = 0.0f;
    for (int i = 0; i < 1920; ++i)
    {
        const float v = engine.seriesMix.getNextValue();
        EXPECT_GT(v, last);
        last = v;
    }
    EXPECT_EQ(last, 1.0f);

    s.series = false;
    engine.set(s, false);
    EXPECT_EQ(remainingSteps(engine.seriesMix), 1920);
    EXPECT_EQ(engine.seriesMix.getTargetValue(), 0.0f);
}

TEST(EngineMeters, PrepareKeepsThemAndResetZeroesThem)
{
    // Short delays, so that both taps carry signal within the block.
    Settings s;
    // 20 and 25 ms are 960 and 1200 samples at 48 kHz, inside the 2000-sample block.
    s.timeA = 20.0f;
    s.timeB = 25.0f;
    Engine engine;
    prepareWith(engine, 48000.0, s);
    auto block = noise(2000, 0.8f, 1);
    engine.process(block, s);

    float before[7];
    for (size_t k = 0; k < 7; ++k)
    {
        before[k] = engine.levels[k].load();
        EXPECT_GT(before[k], 0.0f) << "meter " << k;
    }

    // A new prepare keeps every meter reading, and reset sets all seven to 0.
    engine.prepare(44100.0);
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(engine.levels[k].load(), before[k]) << "meter " << k;

    engine.reset();
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(engine.levels[k].load(), 0.0f) << "meter " << k;
}

TEST(EngineReset, ReturnsToTheSoundOfAFreshEngine)
{
    // No reverb send: JUCE's reverb keeps its own parameter ramps across reset.
    Settings s;
    s.space = 0.0f;

    Engine used;
    prepareWith(used, 48000.0, s);
    auto warmUp = noise(5000, 0.9f, 2);
    used.process(warmUp, s);

    used.reset();
    // Setting with true puts the smoothers at their targets, as a fresh prepare leaves them.
    used.set(s, true);
    EXPECT_EQ(used.lfoPhase, 0.0);
    for (auto* line : { &used.delayA[0], &used.delayA[1], &used.delayB[0], &used.delayB[1] })
    {
        EXPECT_EQ(line->writeIndex, 0);
        EXPECT_EQ(line->damp, 0.0f);
        EXPECT_EQ(std::count(line->buffer.begin(), line->buffer.end(), 0.0f),
                  static_cast<long>(line->buffer.size()));
    }

    Engine fresh;
    prepareWith(fresh, 48000.0, s);

    auto a = noise(3000, 0.9f, 3);
    auto b = a;
    used.process(a, s);
    fresh.process(b, s);
    EXPECT_TRUE(identical(a, b));
}

// The second prepare sizes the lines for 48 kHz (2 x 48000 + 8 = 96008) and clears the line
// contents, write positions, LFO phase and filter states left from the 96 kHz run.
TEST(EnginePrepare, AgainAtAnotherRateClearsAndResizes)
{
    Engine engine;
    prepareWith(engine, 96000.0);
    auto block = noise(2000, 0.9f, 4);
    engine.process(block, Settings{});

    engine.prepare(48000.0);
    EXPECT_EQ(engine.delayA[1].buffer.size(), 96008u);
    EXPECT_EQ(engine.lfoPhase, 0.0);
    EXPECT_EQ(engine.delayB[0].writeIndex, 0);
    EXPECT_EQ(std::count(engine.delayB[1].buffer.begin(), engine.delayB[1].buffer.end(), 0.0f), 96008);
    EXPECT_EQ(engine.dcOut[0], 0.0f);
    EXPECT_EQ(engine.lowpass[1], 0.0f);
}
