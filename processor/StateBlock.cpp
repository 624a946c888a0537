#include "StateBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{
// "VC2!" as JUCE writes it, read as a little-endian word.
constexpr uint32_t xmlBlockMagic = 0x21324356;
constexpr std::size_t headerSize = 8;

uint32_t readLittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool isContinuation(uint8_t b)
{
    return (b & 0xc0) == 0x80;
}

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut off by the end of the text. A NUL byte is refused too,
// since JUCE's strings end at the first one.
bool isCleanUtf8(const uint8_t* text, std::size_t size)
{
    std::size_t i = 0;

    while (i < size)
    {
        const auto lead = text[i];

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t length = 0;
        uint8_t secondLow = 0x80;
        uint8_t secondHigh = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            length = 2;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            if (lead == 0xe0)
                secondLow = 0xa0; // overlong below U+0800
            else if (lead == 0xed)
                secondHigh = 0x9f; // UTF-16 surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            if (lead == 0xf0)
                secondLow = 0x90; // overlong below U+10000
            else if (lead == 0xf4)
                secondHigh = 0x8f; // above U+10FFFF
        }
        else
        {
            return false; // a stray continuation byte, an overlong C0/C1 lead, or F5..FF
        }

        if (size - i < length)
            return false;

        if (text[i + 1] < secondLow || text[i + 1] > secondHigh)
            return false;

        for (std::size_t k = 2; k < length; ++k)
            if (!isContinuation(text[i + k]))
                return false;

        i += length;
    }

    return true;
}

// No markup but elements: "<!" (comment, CDATA, document type) nowhere, and "<?" only as the
// declaration that opens the text.
bool hasOnlyPlainMarkup(const uint8_t* text, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; ++i)
    {
        if (text[i] != '<')
            continue;

        if (text[i + 1] == '!' || (text[i + 1] == '?' && i != 0))
            return false;
    }

    return true;
}
} // namespace

bool isReadableStateBlock(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= static_cast<int>(headerSize))
        return false;

    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto available = static_cast<std::size_t>(sizeInBytes) - headerSize;

    if (readLittleEndian32(bytes) != xmlBlockMagic)
        return false;

    const auto textLength = static_cast<std::size_t>(readLittleEndian32(bytes + 4));

    if (textLength == 0 || textLength > available)
        return false;

    const auto* text = bytes + headerSize;

    if (std::count(text, text + textLength, '<') > maxStateTags || !hasOnlyPlainMarkup(text, textLength))
        return false;

    return isCleanUtf8(text, textLength);
}
