#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// "VC2!", the given length (by default the text's own), then the text and a closing NUL: the
// layout AudioProcessor::copyXmlToBinary writes.
inline std::vector<uint8_t> stateBlock(const std::string& text, int64_t declaredLength = -1)
{
    const auto length = static_cast<uint32_t>(declaredLength < 0 ? int64_t(text.size()) : declaredLength);
    std::vector<uint8_t> b{ 'V', 'C', '2', '!' };
    for (int shift = 0; shift < 32; shift += 8)
        b.push_back(uint8_t(length >> shift));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}
