/*
 * Checks the two-way conversion between a knob's stored value and the text its box shows or
 * accepts: knobText must format each knob with its unit, knobValue must parse typed text back to a
 * raw value, and the pair must round-trip. A last test pins down startsWithNumber and typedNumber,
 * which decide whether typed text begins with a number at all and what that number is.
 */
#include "KnobText.h"
#include "TypedNumber.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace
{
using namespace knob;

// One expected rendering: a knob, the raw value handed to knobText and the exact text it must
// produce.
struct Shown
{
    int knob;
    double value;
    const char* text;
};

TEST(KnobText, ValueToText)
{
    // Percent knobs scale by 100 and show a decimal only when needed (0.425 gives 42.5 %, 0.42f
    // gives 42 % despite being stored as 0.41999999). The cutoff switches to kHz with two decimals
    // from 1000 Hz, and output always shows one decimal.
    const Shown cases[] = {
        { timeA, 340.0, "340 ms" },
        { timeB, 1600.0, "1600 ms" },
        { feedback, 0.42f, "42 %" }, // the parameter holds 0.41999999
        { fold, 0.425, "42.5 %" },
        { feedback, 0.004, "0.4 %" },
        { space, 0.0, "0 %" },
        { motion, 1.0, "100 %" },
        { mix, 0.42f, "42 %" },
        { cutoff, 80.0, "80 Hz" },
        { cutoff, 999.0, "999 Hz" },
        { cutoff, 1000.0, "1.00 kHz" },
        { cutoff, 6500.0, "6.50 kHz" },
        { cutoff, 6540.0, "6.54 kHz" },
        { cutoff, 18000.0, "18.00 kHz" },
        { rate, 0.22f, "0.22 Hz" },
        { rate, 8.0, "8.00 Hz" },
        { output, -3.5, "-3.5 dB" },
        { output, 0.0, "0.0 dB" },
        { output, 6.0, "6.0 dB" },
    };

    // The streamed tail names the failing entry, which the loop would otherwise hide.
    for (const auto& c : cases)
        EXPECT_EQ(knobText(c.knob, c.value), juce::String(c.text))
            << "knob " << c.knob << " value " << c.value;
}

// Typed text and the raw value knobValue must return for it.
struct Typed
{
    int knob;
    const char* text;
    double value;
};

// Before the slider limits and snaps the result.
TEST(KnobText, TextToValue)
{
    // A k or kHz suffix, in any case, multiplies by 1000 only for the cutoff. Percent knobs divide
    // by 100 whether or not % is typed, so space "0.42" gives 0.0042. Leading spaces are skipped,
    // and text with no leading number, including nan and infinity spelt as words, gives 0.
    const Typed cases[] = {
        { cutoff, "2.5k", 2500.0 },     { cutoff, "2.5 kHz", 2500.0 }, { cutoff, "2.5 KHZ", 2500.0 },
        { cutoff, "2500", 2500.0 },     { cutoff, "2.5", 2.5 },        { cutoff, "30k", 30000.0 },
        { cutoff, "6.54 kHz", 6540.0 }, { cutoff, "999 Hz", 999.0 },   { feedback, "42", 0.42 },
        { fold, "42 %", 0.42 },         { space, "0.42", 0.0042 },     { motion, "90", 0.9 },
        { mix, "100 %", 1.0 },          { timeA, "2k", 2.0 }, // the k counts for the cutoff alone
        { timeB, "510 ms", 510.0 },     { rate, "0.22 Hz", 0.22 },     { rate, "2k", 2.0 },
        { output, "-3.5 dB", -3.5 },    { output, "  6", 6.0 },        { timeA, "fast", 0.0 },
        { timeA, "nan", 0.0 },          { feedback, "inf %", 0.0 },    { cutoff, "-Infinity kHz", 0.0 },
        { rate, "NaN Hz", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(knobValue(c.knob, c.text), c.value) << "knob " << c.knob << " text " << c.text;
}

// The values keep all their digits in the shown text (6540 shows as "6.54 kHz"), so reading the
// text back must land on the value itself.
TEST(KnobText, ShownTextReadsBackAsItsValue)
{
    const std::pair<int, double> cases[] = {
        { timeA, 340.0 },    { feedback, 0.42 }, { cutoff, 999.0 }, { cutoff, 6540.0 },
        { cutoff, 18000.0 }, { rate, 0.22 },     { output, -3.5 },  { mix, 0.5 },
    };

    // The 1e-9 tolerance absorbs the floating-point error from scaling by 100 or 1000.
    for (const auto& [knob, value] : cases)
        EXPECT_NEAR(knobValue(knob, knobText(knob, value)), value, 1e-9) << "knob " << knob;
}

// JUCE reads "nan", "inf" and "infinity" as numbers; typed into a box they are words.
TEST(TypedNumber, OnlyATextThatStartsWithANumberHasOne)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    // A number must start with optional spaces, at most one sign and then a digit, or a dot
    // followed by a digit. Trailing text is ignored ("7nan" is 7, "-.25k" is -0.25 with no suffix
    // applied), overflow gives ±infinity, and anything else gives 0.
    const struct
    {
        const char* text;
        bool number;
        double value;
    } cases[] = {
        { "42", true, 42.0 },        { "  -3.5 dB", true, -3.5 }, { "+6", true, 6.0 },
        { ".5", true, 0.5 },         { "-.25k", true, -0.25 },    { "0", true, 0.0 },
        { "1e3", true, 1000.0 },     { "1e999", true, inf },      { "-1e999", true, -inf },
        { "7nan", true, 7.0 },       { "nan", false, 0.0 },       { "NaN", false, 0.0 },
        { "-nan", false, 0.0 },      { "inf", false, 0.0 },       { " +Inf", false, 0.0 },
        { "-infinity", false, 0.0 }, { "INFINITY", false, 0.0 },  { "", false, 0.0 },
        { "   ", false, 0.0 },       { "-", false, 0.0 },         { ".", false, 0.0 },
        { "- 5", false, 0.0 },       { "+-5", false, 0.0 },       { "..5", false, 0.0 },
        { "e5", false, 0.0 },        { "k2", false, 0.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ(startsWithNumber(c.text), c.number) << '"' << c.text << '"';
        // EXPECT_EQ compares the doubles exactly, which also matches the infinite cases.
        EXPECT_EQ(typedNumber(c.text), c.value) << '"' << c.text << '"';
    }
}
} // namespace
