#include "StateNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

std::string digits(char first, int count)
{
    return first + std::string(size_t(count - 1), '0');
}
} // namespace

// Texts JUCE 7 reads right are left to it: under UndefinedBehaviorSanitizer, reading each of
// them here with JUCE's own reader shows that it can.
TEST(StateNumber, LeavesTextsJuceReadsRightToJuce)
{
    const struct
    {
        std::string text;
        double juceReads;
    } cases[]{
        { "0.42", 0.42 },
        { "-17.5", -17.5 },
        { " \t+65535", 65535.0 },
        { "8e-1", 0.8 },
        { ".5E3", 500.0 },
        { "00000000000000000000000000000000000000001", 1.0 },
        { "1e400", inf },
        { "-1e400", -inf },
        { "0e400", inf }, // JUCE's own reading, kept
        { "1e-400", 0.0 },
        { "1e2147483647", inf },
        { "1e-2147483647", 0.0 },
        { "1e0000000000000000000000000002", 100.0 },                    // leading zeros of the exponent
        { "123456789012345678901234567890e-30", 0.123456789012345678 }, // 18 digits kept
        { digits('1', 1017), inf },                                     // 999 integer digits past the 18th
        { "1e", 1.0 },
        { "1e+", 1.0 },
        { "e99999999999", 0.0 }, // no digit before the exponent: never read
        { "-", 0.0 },
        { "", 0.0 },
        { "abc", 0.0 },
        { "inf", inf },
        { "-Infinity", -inf },
    };

    for (const auto& c : cases)
    {
        const juce::String text(c.text);
        EXPECT_FALSE(numberJuceMisreads(text).has_value()) << c.text.substr(0, 40);
        EXPECT_EQ(text.getDoubleValue(), c.juceReads) << c.text.substr(0, 40);
    }

    EXPECT_TRUE(std::isnan(juce::String("nan").getDoubleValue()));
    EXPECT_FALSE(numberJuceMisreads("nan").has_value());
}

// Exponents JUCE 7 gathers in an int that overflows, and integer digits it writes as an exponent
// that does not fit: each is infinite or zero, as the same number with an ordinary exponent.
TEST(StateNumber, ReadsTheTextsJuceMisreadsAsInfiniteOrZero)
{
    const struct
    {
        std::string text;
        double value;
    } cases[]{
        { "1e4294967297", inf }, // JUCE 7: 1e1
        { "-1e4294967297", -inf },
        { "1e2147483648", inf },
        { "  +7.5E99999999999999999999999999999", inf },
        { "0e4294967297", inf }, // as "0e400"
        { "1e-2147483648", 0.0 },
        { "1e-4294967297", 0.0 },
        { "-1e-4294967297", -0.0 },
        { "0.0e-99999999999", 0.0 },
        { "1234567890123456789e2147483647", inf }, // 2^31 - 1 plus one integer digit
        { digits('1', 1018), inf },                // JUCE 7: 1e17
        { "-" + digits('9', 5000) + ".5", -inf },
    };

    for (const auto& c : cases)
    {
        const auto number = numberJuceMisreads(juce::String(c.text));
        ASSERT_TRUE(number.has_value()) << c.text.substr(0, 40);
        EXPECT_EQ(*number, c.value) << c.text.substr(0, 40);
        EXPECT_EQ(std::signbit(*number), std::signbit(c.value)) << c.text.substr(0, 40);
    }
}

// Ordinary number texts of every shape are JUCE's to read, so they restore bit for bit as before.
TEST(StateNumber, LeavesEveryOrdinaryNumberToJuce)
{
    juce::Random random(11);
    const char* signs[]{ "", "-", "+", " " };

    for (int n = 0; n < 5000; ++n)
    {
        std::string text = signs[random.nextInt(4)];
        for (int i = random.nextInt(30); i > 0; --i)
            text += char('0' + random.nextInt(10));
        if (random.nextBool())
            text += ".";
        for (int i = random.nextInt(30); i > 0; --i)
            text += char('0' + random.nextInt(10));
        if (random.nextBool())
            text += (random.nextBool() ? "e" : "E") + std::string(signs[random.nextInt(3)]) +
                    std::to_string(random.nextInt(100000));

        EXPECT_FALSE(numberJuceMisreads(juce::String(text)).has_value()) << text;
    }
}
