#include "StateNumber.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{
// readDoubleValue keeps this many significant digits and counts the integer digits past them
// into the exponent.
constexpr int significantDigits = 18;

// Without an exponent in the text, readDoubleValue writes that count as an exponent of three
// figures, which holds counts below this.
constexpr int64_t threeFigureLimit = 1000;

constexpr int64_t intMax = std::numeric_limits<int>::max();

// Any exponent past this is as good as infinite; gathering stops growing there.
constexpr int64_t exponentCeiling = int64_t(1) << 40;
} // namespace

std::optional<double> numberJuceMisreads(const juce::String& text)
{
    // The walk follows readDoubleValue step by step, with the same character functions, but
    // gathers the exponent in 64 bits and stops it growing.
    auto t = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *t == '-';

    if (*t == '-' || *t == '+')
        ++t;

    // "nan", "inf" and everything else that does not start with a digit or a point is read
    // without an exponent.
    int significant = 0;
    int64_t extraExponent = 0;
    bool pointFound = false;
    bool leadingZeros = false;

    for (;;)
    {
        if (t.isDigit())
        {
            const auto digit = t.getAndAdvance() - '0';

            if (pointFound)
            {
                if (significant < significantDigits)
                    ++significant;
            }
            else if (significant >= significantDigits)
            {
                ++extraExponent;
            }
            else if (significant == 0 && digit == 0)
            {
                leadingZeros = true;
            }
            else
            {
                ++significant;
            }
        }
        else if (!pointFound && *t == '.')
        {
            ++t;
            pointFound = true;
        }
        else
        {
            break;
        }
    }

    if (!leadingZeros && significant == 0)
        return std::nullopt;

    const auto infinite =
        negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    const auto zero = negative ? -0.0 : 0.0;

    if (*t != 'e' && *t != 'E')
    {
        if (extraExponent < threeFigureLimit)
            return std::nullopt;

        return infinite;
    }

    ++t;
    const bool negativeExponent = *t == '-';

    if (*t == '-' || *t == '+')
        ++t;

    int64_t exponent = 0;

    while (t.isDigit())
        exponent = std::min(exponent * 10 + (t.getAndAdvance() - '0'), exponentCeiling);

    const auto total = extraExponent + (negativeExponent ? -exponent : exponent);

    // Within int, readDoubleValue gives infinity and zero past the exponents a double has itself.
    if (exponent <= intMax && total <= intMax)
        return std::nullopt;

    // Out here the integer digits can never make up for the exponent: there are fewer of them
    // than a block has bytes.
    return negativeExponent ? zero : infinite;
}
