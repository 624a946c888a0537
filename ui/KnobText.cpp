#include "KnobText.h"

#include "TypedNumber.h"

namespace
{
using namespace knob;

// The five knobs whose parameter runs 0..1 but reads as a percentage.
bool isPercent(int knob)
{
    return knob == feedback || knob == fold || knob == space || knob == motion || knob == mix;
}
} // namespace

juce::String knobText(int knob, double value)
{
    if (isPercent(knob))
        return juce::String(value * 100.0, 0) + " %";

    switch (knob)
    {
    case cutoff:
        if (value >= 1000.0)
            return juce::String(value / 1000.0, 2) + " kHz";
        return juce::String(value, 0) + " Hz";
    case rate:
        return juce::String(value, 2) + " Hz";
    case output:
        return juce::String(value, 1) + " dB";
    default:
        return juce::String(value, 0) + " ms";
    }
}

double knobValue(int knob, const juce::String& text)
{
    const auto number = typedNumber(text);

    if (isPercent(knob))
        return number / 100.0;

    // "2.5k", "2.5 kHz" and "2.5 KHZ" all mean 2500 Hz; the letter counts
    // for the cutoff alone.
    if (knob == cutoff && text.containsIgnoreCase("k"))
        return number * 1000.0;

    return number;
}
