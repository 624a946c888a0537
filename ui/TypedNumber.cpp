/*
 * Reads a typed number only when the text starts with digits, so words such as "nan" read as 0.
 */
#include "TypedNumber.h"

bool startsWithNumber(const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '+' || *p == '-')
        ++p;

    if (*p == '.')
        ++p;

    return juce::CharacterFunctions::isDigit(*p);
}

double typedNumber(const juce::String& text)
{
    return startsWithNumber(text) ? text.getDoubleValue() : 0.0;
}
