#pragma once

#include <juce_core/juce_core.h>

// Reading a number typed into a value box. juce::String::getDoubleValue takes "nan", "inf" and
// "infinity" for numbers, and a slider cannot limit NaN to its range: it would pass on to the
// parameter and the engine. Such words are text like any other and read as 0.

// Whether the text starts with a number: after leading blanks, an optional sign, then a digit
// or a point followed by a digit.
bool startsWithNumber(const juce::String& text);

// The number at the start of the text, or 0 when it does not start with one. A number too large
// for a double reads as infinite, which a slider limits to its range like any other.
double typedNumber(const juce::String& text);
