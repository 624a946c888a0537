/*
 * Checks the processor's 57 parameters against expected tables: indexes 0 to 9 are the native
 * float controls, 10 to 12 the switches, and the hardware parameters start at 13 and follow
 * rezu::params. Each table row gives ID, name, range, skew, default and version hint in parameter
 * order. Other tests check the skew arithmetic, that the native defaults match the first preset,
 * and that ID lookup is exact.
 */
#include "ProcessorFixture.h"

#include "rezu/Params.h"

#include <cmath>
#include <string>

namespace
{
// Expected layout of one native float parameter, in plain units.
struct NativeFloat
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
};

// ln 0.5 / ln((centre - start) / (end - start)), in single precision.
const float cutoffSkew = std::log(0.5f) / std::log((2500.0f - 80.0f) / (18000.0f - 80.0f));
// Same formula with centre 0.8: 0.75 / 7.95 ≈ 0.0943, ln ≈ -2.361, and -0.6931 / -2.361 ≈ 0.2936.
const float rateSkew = std::log(0.5f) / std::log((0.8f - 0.05f) / (8.0f - 0.05f));

// Row i is the expected parameter at index i.
const NativeFloat nativeFloats[]{
    { "timeA", "DELAY A", 20.0f, 1200.0f, 1.0f, 1.0f, 340.0f },
    { "timeB", "DELAY B", 20.0f, 1600.0f, 1.0f, 1.0f, 510.0f },
    { "feedback", "FEEDBACK", 0.0f, 0.85f, 0.001f, 1.0f, 0.42f },
    { "cutoff", "FILTER", 80.0f, 18000.0f, 1.0f, cutoffSkew, 6500.0f },
    { "fold", "WAVEFOLDER", 0.0f, 1.0f, 0.001f, 1.0f, 0.16f },
    { "space", "SPACE", 0.0f, 1.0f, 0.001f, 1.0f, 0.35f },
    { "motion", "MOTION", 0.0f, 1.0f, 0.001f, 1.0f, 0.25f },
    { "mix", "MASTER MIX", 0.0f, 1.0f, 0.001f, 1.0f, 0.42f },
    { "rate", "LFO Rate", 0.05f, 8.0f, 0.001f, rateSkew, 0.22f },
    { "output", "Output", -18.0f, 6.0f, 0.001f, 1.0f, 0.0f },
};

struct NativeSwitch
{
    const char* id;
    const char* name;
    int version;
};

// controllerOnly carries version hint 2, the hint the hardware parameters carry, while the other
// two carry 1.
const NativeSwitch nativeSwitches[]{
    { "series", "Delays in series", 1 },
    { "bypass", "Bypass", 1 },
    { "controllerOnly", "Rezu controller only", 2 },
};

// The normalised default, which the parameter classes keep private.
float defaultOf(const juce::AudioProcessorParameter& p)
{
    return p.getDefaultValue();
}

// Nothing beyond ID, name, range and default: no unit, no category, default text conversion.
void expectPlainAttributes(const juce::AudioProcessorParameter& p)
{
    EXPECT_TRUE(p.getLabel().isEmpty());
    EXPECT_EQ(p.getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_TRUE(p.isAutomatable());
    EXPECT_FALSE(p.isMetaParameter());
}
} // namespace

using LayoutTest = ProcessorTest;

TEST_F(LayoutTest, HoldsFiftySevenParametersInOrder)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), 57);

    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ(params[i]->getParameterIndex(), i);

    const auto idAt = [&](int i) { return dynamic_cast<juce::RangedAudioParameter*>(params[i])->paramID; };
    // Hardware IDs use the register index, not the row, so index 13 holds rezu_0 while index 19
    // holds rezu_13.
    EXPECT_EQ(idAt(13), "rezu_0");
    EXPECT_EQ(idAt(19), "rezu_13");
    EXPECT_EQ(idAt(47), "rezu_20");
    EXPECT_EQ(params[47]->getName(100), "Rezu Global bypass");
    EXPECT_EQ(idAt(56), "rezu_89");

    // The editor's knob table is the layout's own.
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(idAt(static_cast<int>(i)), ids[i]);
}

TEST_F(LayoutTest, NativeFloatParametersMatchTheirTable)
{
    const auto& params = processor.getParameters();

    // Only the first ten parameters are floats from the native table.
    for (int i = 0; i < 10; ++i)
    {
        const auto& want = nativeFloats[i];
        SCOPED_TRACE(want.id);
        auto* p = dynamic_cast<juce::AudioParameterFloat*>(params[i]);
        ASSERT_NE(p, nullptr);

        EXPECT_EQ(p->paramID, want.id);
        EXPECT_EQ(p->getName(100), want.name);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->range.start, want.start);
        EXPECT_EQ(p->range.end, want.end);
        EXPECT_EQ(p->range.interval, want.interval);
        EXPECT_FLOAT_EQ(p->range.skew, want.skew);
        EXPECT_FALSE(p->range.symmetricSkew);
        EXPECT_EQ(p->get(), want.defaultValue);
        // The tree's raw value takes the default through the normalised range and back.
        EXPECT_FLOAT_EQ(p->convertFrom0to1(defaultOf(*p)), want.defaultValue);
        EXPECT_FLOAT_EQ(raw(want.id), want.defaultValue);
        expectPlainAttributes(*p);
    }

    // Worked: (2500 - 80) / (18000 - 80) = 0.13504, ln = -2.0022, and ln 0.5 = -0.6931 gives
    // 0.3462.
    EXPECT_FLOAT_EQ(cutoffSkew, 0.34620145f);
    EXPECT_FLOAT_EQ(rateSkew, 0.29360020f);
}

TEST_F(LayoutTest, SkewedRangesPutTheCentreAtHalfway)
{
    // A skew computed from the centre maps normalised 0.5 back to that centre, 2500 Hz.
    EXPECT_FLOAT_EQ(param("cutoff").convertFrom0to1(0.5f), 2500.0f);
    EXPECT_NEAR(param("rate").convertFrom0to1(0.5f), 0.8f, 1.0e-6f);

    // The unskewed ranges stay linear.
    EXPECT_EQ(param("timeA").convertFrom0to1(0.5f), 610.0f);
}

TEST_F(LayoutTest, NativeSwitchesMatchTheirTable)
{
    const auto& params = processor.getParameters();

    for (int i = 0; i < 3; ++i)
    {
        const auto& want = nativeSwitches[i];
        SCOPED_TRACE(want.id);
        // The switches follow the ten floats, at indexes 10 to 12.
        auto* p = dynamic_cast<juce::AudioParameterBool*>(params[10 + i]);
        ASSERT_NE(p, nullptr);

        EXPECT_EQ(p->paramID, want.id);
        EXPECT_EQ(p->getName(100), want.name);
        EXPECT_EQ(p->getVersionHint(), want.version);
        EXPECT_FALSE(p->get());
        EXPECT_EQ(defaultOf(*p), 0.0f);
        expectPlainAttributes(*p);
    }
}

TEST_F(LayoutTest, HardwareParametersFollowTheRegisterTable)
{
    const auto& params = processor.getParameters();

    for (size_t row = 0; row < rezu::params.size(); ++row)
    {
        const auto& reg = rezu::params[row];
        SCOPED_TRACE(reg.name);
        auto* p = dynamic_cast<juce::AudioParameterFloat*>(params[13 + static_cast<int>(row)]);
        ASSERT_NE(p, nullptr);

        EXPECT_EQ(p->paramID.toStdString(), "rezu_" + std::to_string(reg.index));
        EXPECT_EQ(p->getName(100), juce::String("Rezu ") + reg.name);
        EXPECT_EQ(p->getVersionHint(), 2);
        EXPECT_EQ(p->range.start, 0.0f);
        // A max of 65535 marks a continuous register, shown as 0 to 100 in thousandths; any other
        // max gives whole steps from 0 up to max.
        EXPECT_EQ(p->range.end, reg.max == 65535 ? 100.0f : static_cast<float>(reg.max));
        EXPECT_EQ(p->range.interval, reg.max == 65535 ? 0.001f : 1.0f);
        EXPECT_EQ(p->range.skew, 1.0f);
        EXPECT_EQ(p->get(), 0.0f);
        EXPECT_EQ(defaultOf(*p), 0.0f);
        expectPlainAttributes(*p);
    }

    // A mask register runs in whole steps; a continuous one in thousandths of a per cent.
    EXPECT_EQ(param("rezu_32").getNormalisableRange().end, 63.0f);
    // 0.5 × 63 = 31.5, and snapping to interval 1 rounds this to 32.
    EXPECT_EQ(param("rezu_32").convertFrom0to1(0.5f), 32.0f);
    EXPECT_EQ(param("rezu_13").getNormalisableRange().end, 100.0f);
    EXPECT_EQ(param("rezu_13").getNormalisableRange().interval, 0.001f);
}

TEST_F(LayoutTest, NativeDefaultsEqualTheFirstPreset)
{
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_FLOAT_EQ(raw(ids[i]), presetValues[0][i]) << ids[i];
}

TEST_F(LayoutTest, IdsAreExact)
{
    EXPECT_NE(processor.apvts.getParameter("controllerOnly"), nullptr);
    // Lookup is case-sensitive and has no tolerance for leading zeros in the register number.
    EXPECT_EQ(processor.apvts.getParameter("controlleronly"), nullptr);
    EXPECT_EQ(processor.apvts.getParameter("TimeA"), nullptr);
    EXPECT_EQ(processor.apvts.getParameter("rezu_013"), nullptr);
}
