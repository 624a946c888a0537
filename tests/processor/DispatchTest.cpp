/*
 * Checks how Processor drives its Engine by running a second Engine, the twin, beside it. Both get
 * the same noise blocks and the same settings, and the output samples, the MIDI buffer and a
 * flattened copy of the engine's fields must match exactly. prepareBoth has to run before runBoth,
 * because it prepares both sides at one rate and starts the twin from the processor's current
 * settings. Other tests cover the processor's fixed answers to the host, the single accepted bus
 * layout, the single program, how settings are taken from raw parameter values (non-finite ones
 * included), and controllerOnly, which passes input through while the engine stays frozen.
 */
#include "ProcessorFixture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Two channels of deterministic noise, different for every block number.
juce::AudioBuffer<float> noiseBlock(int blockNumber, int numSamples = blockSize)
{
    // The seed depends only on the block number, so two calls with the same n give identical
    // buffers; runBoth relies on this to feed the processor and the twin the same input.
    juce::Random random(0x5eed + blockNumber);
    juce::AudioBuffer<float> buffer(2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(ch, i, random.nextFloat() * 1.6f - 0.8f);
    return buffer;
}

bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A size mismatch is reported first, so memcmp below never reads past the end of the shorter
    // buffer.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch),
                        sizeof(float) * size_t(a.getNumSamples())) != 0)
            return false;
    return true;
}

// Everything the engine carries from one block to the next, flattened for comparison.
std::vector<double> stateOf(const Engine& e)
{
    std::vector<double> s{ e.sampleRate, e.lfoPhase };
    for (int ch = 0; ch < 2; ++ch)
        s.insert(s.end(), { e.lowpass[ch], e.dcIn[ch], e.dcOut[ch] });
    // The current value, target and ramp flag of each smoother are all included, so a smoother
    // left mid-ramp on one side only shows up as a difference.
    for (const auto* smoother : { &e.timeA, &e.timeB, &e.feedback, &e.cutoff, &e.fold, &e.space, &e.motion,
                                  &e.mix, &e.rate, &e.gain, &e.seriesMix })
        s.insert(s.end(), { smoother->getCurrentValue(), smoother->getTargetValue(),
                            smoother->isSmoothing() ? 1.0 : 0.0 });
    for (const auto* lines : { &e.delayA, &e.delayB })
        for (const auto& line : *lines)
        {
            // Every sample of every delay line is included, not just the write position, so any
            // difference in what was written is caught.
            s.insert(s.end(), line.buffer.begin(), line.buffer.end());
            s.insert(s.end(), { double(line.writeIndex), line.damp });
        }
    for (const auto& level : e.levels)
        s.push_back(level.load());
    return s;
}

juce::MidiBuffer oneNote()
{
    juce::MidiBuffer midi;
    // A note-on at sample 17 gives processBlock something to alter; sameMidi then checks that the
    // buffer comes back byte for byte as it went in.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 17);
    return midi;
}

bool sameMidi(const juce::MidiBuffer& a, const juce::MidiBuffer& b)
{
    // data is the buffer's raw event bytes, so equal counts and equal bytes mean the same events
    // at the same positions.
    return a.getNumEvents() == b.getNumEvents() && a.data == b.data;
}

// The processor next to an engine of its own that the test drives directly: whatever the
// processor does with its engine must leave the two alike.
class DispatchTest : public ProcessorTest
{
protected:
    void prepareBoth(double rate = sampleRate)
    {
        processor.prepareToPlay(rate, blockSize);
        twin.prepare(rate);
        // Passing true here must match what the processor does on prepare, because runBoth and the
        // prepare test compare full engine state straight afterwards.
        twin.set(processor.settings(), true);
    }

    // Runs blocks first..last through the processor and the twin and expects the same output.
    void runBoth(int first, int last)
    {
        for (int n = first; n < last; ++n)
        {
            // Two separate copies are needed because both processBlock and process write their
            // output over their input.
            auto viaProcessor = noiseBlock(n);
            auto direct = noiseBlock(n);
            auto midi = oneNote();
            processor.processBlock(viaProcessor, midi);
            // Settings are read after processBlock, which changes no parameter, so both sides see
            // the same values for the block.
            twin.process(direct, processor.settings());
            EXPECT_TRUE(sameSamples(viaProcessor, direct)) << "block " << n;
            EXPECT_TRUE(sameMidi(midi, oneNote())) << "block " << n;
        }
        // State is compared once, after the last block, on top of the per-block output checks.
        EXPECT_TRUE(stateOf(processor.engine) == stateOf(twin));
    }

    Engine twin;
};
} // namespace

TEST_F(DispatchTest, AnswersTheHostsFixedQuestions)
{
    EXPECT_EQ(processor.getName(), "MIRANEL Rirudozi");
    EXPECT_EQ(processor.getTailLengthSeconds(), 20.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_EQ(processor.getBypassParameter(), processor.apvts.getParameter("bypass"));

    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Stereo input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Stereo output");
    EXPECT_EQ(processor.getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(processor.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor.getBus(true, 0)->isEnabledByDefault());
    EXPECT_TRUE(processor.getBus(false, 0)->isEnabledByDefault());

    // The factory hands back ownership; the cast checks that it builds this Processor and not some
    // other AudioProcessor.
    std::unique_ptr<juce::AudioProcessor> fromFactory(createPluginFilter());
    EXPECT_NE(dynamic_cast<Processor*>(fromFactory.get()), nullptr);

    EXPECT_TRUE(processor.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    EXPECT_NE(editor, nullptr);
}

TEST_F(DispatchTest, AcceptsOnlyStereoInAndOut)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        juce::Array<Set> in;
        juce::Array<Set> out;
        bool accepted;
    };
    // Only the first row is accepted; every other row changes one thing, such as channel count, a
    // missing or disabled bus, or surround.
    const Case cases[]{
        { "stereo in, stereo out", { Set::stereo() }, { Set::stereo() }, true },
        { "mono in, mono out", { Set::mono() }, { Set::mono() }, false },
        { "stereo in, mono out", { Set::stereo() }, { Set::mono() }, false },
        { "mono in, stereo out", { Set::mono() }, { Set::stereo() }, false },
        { "no input bus", {}, { Set::stereo() }, false },
        { "disabled input", { Set::disabled() }, { Set::stereo() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "5.1 in and out", { Set::create5point1() }, { Set::create5point1() }, false },
    };

    for (const auto& c : cases)
    {
        // An empty Array in the table means no bus on that side.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.in;
        layout.outputBuses = c.out;
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.accepted) << c.what;
    }
}

TEST_F(DispatchTest, HasOneProgramCalledCustom)
{
    set("timeA", 777.0f);
    // A snapshot taken after moving timeA shows that none of the program calls below touches a
    // parameter.
    const auto before = allValues();

    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Custom");
    // An index beyond the single program still returns the same name.
    EXPECT_EQ(processor.getProgramName(3), "Custom");

    processor.setCurrentProgram(3);
    processor.changeProgramName(0, "Mine");
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Custom");
    EXPECT_EQ(allValues(), before);
}

TEST_F(DispatchTest, SettingsAreTheParametersRawValues)
{
    // One distinct normalised value for each entry of ids, in ids order; got[] below lists
    // settings fields in the same order.
    const float normalised[]{ 0.1f, 0.9f, 0.3f, 0.7f, 0.2f, 0.8f, 0.4f, 0.6f, 0.25f, 0.75f };
    for (size_t i = 0; i < ids.size(); ++i)
        param(ids[i]).setValueNotifyingHost(normalised[i]);
    set("series", 1.0f);

    const auto s = processor.settings();
    const float got[]{ s.timeA, s.timeB,  s.feedback, s.cutoff, s.fold,
                       s.space, s.motion, s.mix,      s.rate,   s.output };
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(got[i], param(ids[i]).convertFrom0to1(normalised[i])) << ids[i];
    EXPECT_TRUE(s.series);
    EXPECT_FALSE(s.bypass);
}

TEST_F(DispatchTest, EngineSwitchesAreOnOnlyAboveOneHalf)
{
    // 0.5 itself is off: only values strictly above one half switch series and bypass on.
    const struct
    {
        float raw;
        bool on;
    } cases[]{ { 0.0f, false }, { 0.4999f, false }, { 0.5f, false }, { 0.5001f, true }, { 1.0f, true } };

    for (const auto& c : cases)
    {
        // Storing into the raw atomic skips the parameter's normalisation and snapping, so values
        // like 0.4999 reach settings exactly as written.
        processor.apvts.getRawParameterValue("series")->store(c.raw);
        processor.apvts.getRawParameterValue("bypass")->store(c.raw);
        const auto s = processor.settings();
        EXPECT_EQ(s.series, c.on) << c.raw;
        EXPECT_EQ(s.bypass, c.on) << c.raw;
    }
}

// A host or a restored session can still hand a parameter a value that is not finite; the
// engine gets the parameter's default in its place.
TEST_F(DispatchTest, NonFiniteValuesReachTheEngineAsTheDefault)
{
    const float notFinite[]{ std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() };

    // Plain defaults in ids order, the same figures as the defaultValue column of LayoutTest's
    // table.
    const float defaults[]{ 340.0f, 510.0f, 0.42f, 6500.0f, 0.16f, 0.35f, 0.25f, 0.42f, 0.22f, 0.0f };

    for (size_t i = 0; i < ids.size(); ++i)
    {
        const float defaultValue = defaults[i];
        set(ids[i], param(ids[i]).convertFrom0to1(0.9f));

        for (const float value : notFinite)
        {
            processor.apvts.getRawParameterValue(ids[i])->store(value);
            const auto s = processor.settings();
            const float got[]{ s.timeA, s.timeB,  s.feedback, s.cutoff, s.fold,
                               s.space, s.motion, s.mix,      s.rate,   s.output };
            // The parameter is then set back to its default, so each id is tested with all the
            // others finite.
            EXPECT_EQ(got[i], defaultValue) << ids[i] << " = " << value;
        }

        set(ids[i], defaultValue);
    }
}

// The parameters the engine keeps state from: a NaN in any of them, as a host can set one, must
// not leave the output NaN, then or after a good value comes back.
TEST_F(DispatchTest, NaNFromTheHostLeavesTheOutputFinite)
{
    const auto allFinite = [](const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (!std::isfinite(b.getSample(ch, i)))
                    return false;
        return true;
    };

    processor.prepareToPlay(sampleRate, blockSize);

    for (const char* id : { "feedback", "cutoff", "fold", "motion", "rate" })
    {
        SCOPED_TRACE(id);
        // Reset before each id, so that state built up while testing the previous id cannot carry
        // over.
        processor.reset();
        param(id).setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
        // Confirms the NaN really reaches the raw value; if the parameter rejected it, the loop
        // would prove nothing.
        ASSERT_TRUE(std::isnan(raw(id)));

        for (int n = 0; n < 8; ++n)
        {
            // Blocks 0 to 3 run with NaN and blocks 4 to 7 with a good value, covering both halves
            // of the requirement.
            if (n == 4)
                param(id).setValueNotifyingHost(0.7f);

            auto block = noiseBlock(n);
            juce::MidiBuffer midi;
            processor.processBlock(block, midi);
            EXPECT_TRUE(allFinite(block)) << "block " << n;
            // Non-zero magnitude rules out output that is finite only because it was muted.
            EXPECT_GT(block.getMagnitude(0, blockSize), 0.0f) << "block " << n;
        }
    }
}

TEST_F(DispatchTest, RunsTheEngineOnEveryBlock)
{
    prepareBoth();
    runBoth(0, 6);
    set("mix", 0.9f);
    set("series", 1.0f);
    runBoth(6, 12);
}

TEST_F(DispatchTest, BypassAloneKeepsTheEngineRunning)
{
    set("bypass", 1.0f);
    prepareBoth();
    // Guards against the bypass value failing to reach settings; the twin also gets bypass on, so
    // equal output means the processor still ran its engine.
    ASSERT_TRUE(processor.settings().bypass);
    runBoth(0, 8);
}

TEST_F(DispatchTest, PrepareStartsFromTheCurrentValuesAtTheNewRate)
{
    prepareBoth();
    runBoth(0, 4);

    set("timeA", 800.0f);
    set("mix", 0.9f);
    set("output", -6.0f);
    set("series", 1.0f);
    // Preparing again after the values changed must start the engine from the new values at the
    // new rate, exactly as the twin is started.
    prepareBoth(96000.0);
    EXPECT_EQ(processor.engine.sampleRate, 96000.0);
    // Checked before any block runs, so prepare by itself must give matching state.
    EXPECT_TRUE(stateOf(processor.engine) == stateOf(twin));
    runBoth(4, 8);
}

TEST_F(DispatchTest, ResetClearsTheEngineAndJumpsToTheCurrentValues)
{
    prepareBoth();
    runBoth(0, 4);
    set("cutoff", 900.0f);
    runBoth(4, 5); // leaves the cutoff mid-ramp

    // processor.reset must equal the twin's reset followed by a jump to the current settings,
    // which also clears the cutoff ramp left by block 4.
    processor.reset();
    twin.reset();
    twin.set(processor.settings(), true);
    EXPECT_TRUE(stateOf(processor.engine) == stateOf(twin));
    runBoth(5, 8);
}

// How "controllerOnly" gets switched on, and what else is on meanwhile.
struct ControllerOnlyCase
{
    const char* name;
    // In contrast to series and bypass, which stay off at exactly 0.5 (see
    // EngineSwitchesAreOnOnlyAboveOneHalf).
    bool viaRawHalf; // the raw value 0.5 itself, which counts as on
    bool withBypass;
};

// Lets gtest print a case by its name, not as raw bytes.
void PrintTo(const ControllerOnlyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControllerOnlyTest : public DispatchTest, public ::testing::WithParamInterface<ControllerOnlyCase>
{
protected:
    void switchControllerOnly(bool on)
    {
        if (GetParam().viaRawHalf)
            processor.apvts.getRawParameterValue("controllerOnly")->store(on ? 0.5f : 0.0f);
        else
            param("controllerOnly").setValueNotifyingHost(on ? 1.0f : 0.0f);

        // Bypass follows the same on/off as controllerOnly, to show that controllerOnly still
        // passes input through when bypass is on too.
        if (GetParam().withBypass)
            param("bypass").setValueNotifyingHost(on ? 1.0f : 0.0f);
    }
};

TEST_P(ControllerOnlyTest, PassesInputThroughAndResumesWithoutReset)
{
    prepareBoth();
    runBoth(0, 6);

    switchControllerOnly(true);
    // Snapshot taken as soon as the switch is on and before any pass-through block, so any engine
    // movement during pass-through shows.
    const auto frozen = stateOf(processor.engine);

    for (int n = 6; n < 12; ++n)
    {
        auto block = noiseBlock(n);
        auto midi = oneNote();
        processor.processBlock(block, midi);
        // Output is compared with a freshly built copy of the same input block, bit for bit.
        EXPECT_TRUE(sameSamples(block, noiseBlock(n))) << "block " << n;
        EXPECT_TRUE(sameMidi(midi, oneNote()));
    }

    // Odd sizes too, longer than the engine's chunk and shorter.
    for (const int size : { 1, 100, 1500 })
    {
        // Size doubles as block number; 1500 is longer than the 512 samples given to
        // prepareToPlay.
        auto block = noiseBlock(size, size);
        juce::MidiBuffer midi;
        processor.processBlock(block, midi);
        EXPECT_TRUE(sameSamples(block, noiseBlock(size, size))) << size << " samples";
    }

    EXPECT_TRUE(stateOf(processor.engine) == frozen) << "the engine moved while it was not run";

    // The twin never saw the passed-through blocks, so the processor's engine must carry on
    // exactly where it stopped.
    switchControllerOnly(false);
    // The twin continues from block 12 without a reset, so matching output means the processor's
    // engine resumed exactly from its frozen state.
    runBoth(12, 18);
}

INSTANTIATE_TEST_SUITE_P(Modes, ControllerOnlyTest,
                         ::testing::Values(ControllerOnlyCase{ "On", false, false },
                                           ControllerOnlyCase{ "RawHalf", true, false },
                                           ControllerOnlyCase{ "OnWithBypass", false, true }),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
