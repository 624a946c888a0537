#include "StateBlock.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

bool isSpace(uint8_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The characters of element and attribute names, as XmlDocument reads them below U+0080.
bool isNameCharacter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

// The characters XmlElement writes into an attribute value as they are; it writes every other
// one as an entity reference.
bool isWrittenAsItIs(uint8_t c)
{
    static constexpr std::string_view punctuation{ " .,;:-()_+=?!$#@[]/|*%~{}'\\" };
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           punctuation.find(char(c)) != std::string_view::npos;
}

// True at each byte of UTF-8 text that starts a character XmlElement writes as a reference:
// every character outside ASCII (at its lead byte) and the ASCII ones not written as they are.
bool startsAReference(uint8_t c)
{
    return c < 0x80 ? !isWrittenAsItIs(c) : c >= 0xc0;
}

// ValueTree::fromXml decodes an attribute whose name starts with this into a block of the size
// its value declares, unchecked; a state of ours never holds one.
constexpr std::string_view binaryAttributePrefix{ "base64:" };

int digitValue(uint8_t c, int base)
{
    int d = -1;

    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;

    return d < base ? d : -1;
}

std::size_t utf8Length(uint32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Reads the text the way XmlDocument does, counting what the limits count. It stops at the end
// of the outermost element, as the parser does.
class StateScanner
{
public:
    StateScanner(const uint8_t* text, std::size_t size)
        : p(text)
        , end(text + size)
    {
    }

    bool scan()
    {
        // hasOnlyPlainMarkup has let "<?" stand at the very start only.
        if (end - p >= 2 && p[0] == '<' && p[1] == '?')
        {
            static constexpr std::string_view declarationEnd{ "?>" };
            const auto* close = std::search(p + 2, end, declarationEnd.begin(), declarationEnd.end());

            if (close == end)
                return false;

            p = close + declarationEnd.size();
        }

        if (!skipSpace() || p == end || !element())
            return false;

        while (depth > 0)
        {
            if (!characterData())
                return false;

            if (end - p >= 2 && p[1] == '/')
            {
                // The parser does not read a closing tag's name: it ends at the next '>'.
                const auto* close = std::find(p + 2, end, '>');

                if (close == end)
                    return false;

                p = close + 1;
                --depth;
            }
            else if (!element())
            {
                return false;
            }
        }

        return true;
    }

private:
    // Between the parts of markup the parser skips white space. A byte above U+007F there may be
    // white space or part of a name to it (it asks the C library), so the scan refuses it.
    bool skipSpace()
    {
        while (p != end && isSpace(*p))
            ++p;

        return p == end || *p < 0x80;
    }

    bool name()
    {
        const auto* start = p;

        while (p != end && isNameCharacter(*p))
            ++p;

        return p != start && (p == end || *p < 0x80);
    }

    // An element's start tag at '<', with its attributes; an empty element ends here too.
    bool element()
    {
        ++p;

        if (!skipSpace() || !name())
            return false;

        if (++depth > maxStateDepth || ++elements > maxStateElements)
            return false;

        for (int own = 0;;)
        {
            if (!skipSpace() || p == end)
                return false;

            if (*p == '>')
            {
                ++p;
                return true;
            }

            if (*p == '/')
            {
                if (end - p < 2 || p[1] != '>')
                    return false;

                p += 2;
                --depth;
                return true;
            }

            const auto* attributeName = p;

            if (!name() || isBinaryAttribute(attributeName) || !skipSpace() || p == end || *p != '=')
                return false;

            ++p;

            if (!skipSpace() || p == end || (*p != '"' && *p != '\''))
                return false;

            if (++own > maxElementAttributes || ++attributes > maxStateAttributes || !quotedValue())
                return false;
        }
    }

    // The name ends at p.
    bool isBinaryAttribute(const uint8_t* nameStart) const
    {
        return std::size_t(p - nameStart) >= binaryAttributePrefix.size() &&
               std::equal(binaryAttributePrefix.begin(), binaryAttributePrefix.end(), nameStart);
    }

    bool quotedValue()
    {
        const auto quote = *p++;
        uint64_t length = 0;
        uint64_t copies = 1;

        while (p != end && *p != quote)
        {
            if (*p == '&')
            {
                std::size_t characterLength = 0;

                if (!entity(characterLength))
                    return false;

                length += characterLength;
                ++copies;
                continue;
            }

            // One count per character that a save writes as a reference.
            if (startsAReference(*p))
                ++copies;

            ++length;
            ++p;
        }

        if (p == end)
            return false;

        ++p;
        valueCopying += length * copies;
        return valueCopying <= maxStateValueCopying;
    }

    // Text between tags, up to the next '<', which the document must have.
    bool characterData()
    {
        while (p != end && *p != '<')
        {
            if (*p != '&')
            {
                ++p;
                continue;
            }

            std::size_t ignored = 0;

            if (!entity(ignored))
                return false;
        }

        return p != end;
    }

    // At '&': one of XML's five named references, in any case, or a numeric one that names a
    // Unicode scalar value, with no more digits than XmlDocument::readEntity reads. Gives the
    // length of the character in UTF-8.
    bool entity(std::size_t& characterLength)
    {
        ++p;

        static constexpr std::array<std::string_view, 5> named{ "amp;", "quot;", "apos;", "lt;", "gt;" };

        for (const auto n : named)
        {
            if (std::size_t(end - p) >= n.size() &&
                std::equal(n.begin(), n.end(), p,
                           [](char a, uint8_t b) { return a == char(b >= 'A' && b <= 'Z' ? b + 32 : b); }))
            {
                p += n.size();
                characterLength = 1;
                return true;
            }
        }

        if (p == end || *p != '#')
            return false;

        ++p;
        const bool hexadecimal = p != end && (*p == 'x' || *p == 'X');

        if (hexadecimal)
            ++p;

        const int base = hexadecimal ? 16 : 10;
        const int maxDigits = hexadecimal ? 8 : 12;
        uint64_t codePoint = 0;
        int digits = 0;

        for (; p != end && *p != ';'; ++p)
        {
            const int d = digitValue(*p, base);

            if (d < 0 || ++digits > maxDigits)
                return false;

            codePoint = codePoint * uint64_t(base) + uint64_t(d);
        }

        if (p == end || digits == 0 || codePoint == 0 || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        ++p;
        characterLength = utf8Length(uint32_t(codePoint));
        return true;
    }

    const uint8_t* p;
    const uint8_t* const end;
    int depth = 0;
    int elements = 0;
    int attributes = 0;
    uint64_t valueCopying = 0;
};
} // namespace

uint64_t writtenValueCopying(const char* utf8, std::size_t bytes)
{
    const auto* text = reinterpret_cast<const uint8_t*>(utf8);
    const auto references = std::count_if(text, text + bytes, startsAReference);
    return uint64_t(bytes) * (1 + uint64_t(references));
}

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

    return isCleanUtf8(text, textLength) && hasOnlyPlainMarkup(text, textLength) &&
           StateScanner(text, textLength).scan();
}
