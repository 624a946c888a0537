/*
 * Builds a processor whose only state is one parameter per entry of the register table, so
 * register controls can be tested without the full plugin. Its static layout turns each register
 * into a float parameter, and setPlain and plain read and write them in register units rather than
 * normalised ones. Every other processor override does nothing or returns a fixed value.
 * GestureLog attaches to one parameter on construction and detaches on destruction. It records
 * gesture edges and rounded values in the order the parameter reports them, so a test can check
 * exactly what a click wrote.
 */
#pragma once

#include "rezu/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace uitest
{
// The 44 "rezu_" parameters on a processor of their own: per cent for the
// continuous registers, whole numbers 0..max for the switch rows.
class RezuParamsProcessor : public juce::AudioProcessor
{
public:
    RezuParamsProcessor()
        : apvts(*this, nullptr, "PARAMS", layout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;
        for (const auto& p : rezu::params)
        {
            // A register whose maximum is 65535 becomes a 0..100 per cent range with 0.001 steps;
            // any other register becomes whole numbers from 0 to its max, so a six-toggle mask
            // with max 63 snaps to 0, 1 … 63.
            const auto range = p.max == 65535 ? juce::NormalisableRange<float>(0.0f, 100.0f, 0.001f)
                                              : juce::NormalisableRange<float>(0.0f, (float) p.max, 1.0f);
            // Each ID is "rezu_" plus the register index, at parameter version 2, and every
            // parameter starts at 0.
            result.add(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID("rezu_" + juce::String(p.index), 2), "Rezu " + juce::String(p.name), range,
                0.0f));
        }
        return result;
    }

    // Sets a parameter to a plain value, as a host or a loaded state would.
    void setPlain(const juce::String& id, float value)
    {
        auto* param = apvts.getParameter(id);
        // convertTo0to1 maps the plain value into the range first; for a 0..100 register, 37.5
        // becomes 0.375 before the host is notified.
        param->setValueNotifyingHost(param->convertTo0to1(value));
    }

    // The raw value is in register units, not normalised, so a mask of bits 0 and 3 reads back as
    // 8 + 1 = 9.
    float plain(const juce::String& id) const { return apvts.getRawParameterValue(id)->load(); }

    const juce::String getName() const override { return "test"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};

// Records, in order, the gesture starts ("begin"), ends ("end") and whole-number
// values that one parameter reports.
class GestureLog : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureLog(juce::RangedAudioParameter& p)
        : param(p)
    {
        param.addListener(this);
    }
    ~GestureLog() override { param.removeListener(this); }

    juce::StringArray events;

private:
    void parameterValueChanged(int, float normalised) override
    {
        // The normalised value is mapped back to register units and rounded, so a click that sets
        // bit 3 logs "8" rather than 8/63.
        events.add(juce::String(juce::roundToInt(param.convertFrom0to1(normalised))));
    }
    void parameterGestureChanged(int, bool starting) override { events.add(starting ? "begin" : "end"); }

    juce::RangedAudioParameter& param;
};
} // namespace uitest
