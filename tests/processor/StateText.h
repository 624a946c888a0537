#pragma once

#include <string>

// Pieces of state text for the tests of the state checks. Built in std::string, since appending
// to a juce::String copies the whole string every time.

inline std::string repeated(const std::string& part, int times)
{
    std::string text;
    text.reserve(part.size() * size_t(times));
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

// `count` attributes with distinct names and empty values, each after a blank.
inline std::string attributes(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text;
}
