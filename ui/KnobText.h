#pragma once

#include <juce_core/juce_core.h>

// The value texts of the editor's ten knobs, indexed like the native float
// parameters (timeA, timeB, feedback, cutoff, fold, space, motion, mix, rate,
// output). Each pair is a round trip: a text that knobText produced reads back
// through knobValue as the value it shows.

// Knob positions: knob i shows the parameter ids[i].
namespace knob
{
enum Index
{
    timeA,
    timeB,
    feedback,
    cutoff,
    fold,
    space,
    motion,
    mix,
    rate,
    output
};
} // namespace knob

// The text a knob's box shows for a value in the parameter's own units.
juce::String knobText(int knob, double value);

// The value, in the parameter's own units, of a text typed into a knob's box.
// The slider limits and snaps the result afterwards.
double knobValue(int knob, const juce::String& text);
