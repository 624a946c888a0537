#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A restored parameter value is text, which JUCE reads with CharacterFunctions::readDoubleValue
// wherever the value is taken as a number. JUCE 7 reads most number texts right, and a few
// wrongly:
// - it gathers the digits of an exponent in an int, so an exponent past 2^31 - 1 overflows
//   ("1e4294967297" reads as 1e1, by undefined behaviour), and so may the exponent plus the
//   integer digits past the 18th that it adds to it;
// - without an exponent, it writes those extra digits as an exponent of three figures, which
//   1000 or more of them do not fit ("1" and 1017 zeros reads as 1e17).
// Such a number is infinite or zero for a double, as "1e400" and "1e-400" read today.
//
// For those texts, the value they stand for: infinite or zero, with the text's sign. For every
// other text, nothing: JUCE's own reading stands.
std::optional<double> numberJuceMisreads(const juce::String& text);
