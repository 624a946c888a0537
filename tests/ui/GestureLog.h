#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace uitest
{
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
        events.add(juce::String(juce::roundToInt(param.convertFrom0to1(normalised))));
    }
    void parameterGestureChanged(int, bool starting) override { events.add(starting ? "begin" : "end"); }

    juce::RangedAudioParameter& param;
};
} // namespace uitest
