#include "StateBlock.h"
#include "StateText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// "VC2!", the given length (by default the text's own), then the text and a closing NUL.
std::vector<uint8_t> block(const std::string& text, int64_t declaredLength = -1)
{
    const auto length = static_cast<uint32_t>(declaredLength < 0 ? int64_t(text.size()) : declaredLength);
    std::vector<uint8_t> b{ 'V', 'C', '2', '!' };
    for (int shift = 0; shift < 32; shift += 8)
        b.push_back(uint8_t(length >> shift));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

struct Case
{
    const char* what;
    std::vector<uint8_t> bytes;
    bool readable;
};
} // namespace

TEST(StateBlock, AcceptsOnlyWholeCleanUtf8Text)
{
    const std::string xml = "<MIRANEL/>";
    auto noClosingNul = block(xml);
    noClosingNul.pop_back();
    auto badMagic = block(xml);
    badMagic[3] = '?';

    const Case cases[]{
        { "plain XML", block(xml), true },
        { "two-, three- and four-byte characters", block("<A b=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"/>"),
          true },
        { "highest code point U+10FFFF", block("<A b=\"\xf4\x8f\xbf\xbf\"/>"), true },
        { "length ends before the closing NUL", block(xml + "\n\n", int64_t(xml.size())), true },
        { "no closing NUL after the text", noClosingNul, true },
        { "wrong magic", badMagic, false },
        { "declared length 0", block(xml, 0), false },
        { "declared length one past the block", block(xml, int64_t(xml.size()) + 2), false },
        { "declared length near 2^32", block(xml, 0xfffffff0), false },
        { "NUL inside the text", block(std::string("<A>\0</A>", 8)), false },
        { "stray continuation byte", block("<A>\x80</A>"), false },
        { "overlong two-byte form", block("<A>\xc0\xaf</A>"), false },
        { "overlong three-byte form", block("<A>\xe0\x80\xaf</A>"), false },
        { "overlong four-byte form", block("<A>\xf0\x80\x80\xaf</A>"), false },
        { "UTF-16 surrogate", block("<A>\xed\xa0\x80</A>"), false },
        { "above U+10FFFF", block("<A>\xf4\x90\x80\x80</A>"), false },
        { "lead byte F5", block("<A>\xf5\x80\x80\x80</A>"), false },
        { "lead byte FF", block("<A>\xff</A>"), false },
        { "sequence cut short by the next character", block("<A>\xe2\x82</A>"), false },
        { "sequence cut off by the end of the text", block("<A/>\xe2\x82"), false },
        { "sequence completed only past the declared length", block("<A/>\xe2\x82\xac", 6), false },
        { "no element in the text", block("\xe2\x82\xac"), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ(isReadableStateBlock(c.bytes.data(), int(c.bytes.size())), c.readable) << c.what;
}

TEST(StateBlock, RefusesBlocksTooShortForTheHeader)
{
    const auto b = block("<A/>");
    EXPECT_FALSE(isReadableStateBlock(nullptr, 0));
    EXPECT_FALSE(isReadableStateBlock(nullptr, 100));
    EXPECT_FALSE(isReadableStateBlock(b.data(), 0));
    EXPECT_FALSE(isReadableStateBlock(b.data(), -1));
    EXPECT_FALSE(isReadableStateBlock(b.data(), 8));
    EXPECT_FALSE(isReadableStateBlock(b.data(), 11)); // three of the four declared bytes
    EXPECT_TRUE(isReadableStateBlock(b.data(), 12));
}

TEST(StateBlock, RefusesTheFuzzedBlock)
{
    std::vector<uint8_t> fuzzed{
        0x56, 0x43, 0x32, 0x21, 0x20, 0x00, 0x00, 0x00, 0x3c, 0x3f, 0x78, 0x6d, 0x6c
    };
    fuzzed.insert(fuzzed.end(), 17, 0xee);
    fuzzed.insert(fuzzed.end(), { 0x22, 0x3f, 0x3e, 0x3c, 0x00 });
    ASSERT_EQ(fuzzed.size(), 35u);
    EXPECT_FALSE(isReadableStateBlock(fuzzed.data(), int(fuzzed.size())));

    // Its text alone, with an honest length, is still refused for the invalid UTF-8.
    std::vector<uint8_t> honest(fuzzed);
    honest[4] = 27;
    EXPECT_FALSE(isReadableStateBlock(honest.data(), int(honest.size())));
}

TEST(StateBlock, RefusesMarkupThatAStateNeverHolds)
{
    const Case cases[]{
        { "declaration at the start", block("<?xml version=\"1.0\"?> <MIRANEL/>"), true },
        { "a '<' and a '!' apart", block("<A b=\"!\"/>"), true },
        { "processing instruction inside an element", block("<A><?x?>y</A>"), false },
        { "declaration after leading space", block(" <?xml version=\"1.0\"?><A/>"), false },
        { "comment", block("<A><!-- note --></A>"), false },
        { "CDATA section", block("<A><![CDATA[x]]></A>"), false },
        { "document type", block("<?xml version=\"1.0\"?><!DOCTYPE A [<!ENTITY e \"x\">]><A>&e;</A>"),
          false },
    };

    for (const auto& c : cases)
        EXPECT_EQ(isReadableStateBlock(c.bytes.data(), int(c.bytes.size())), c.readable) << c.what;
}

// The scan has to meet what JUCE's parser meets: the same elements, values and references. Where
// the parser could read a text otherwise, or gives up on it, the block is refused.
TEST(StateBlock, ReadsTheTextAsTheParserDoes)
{
    const Case cases[]{
        { "a state as JUCE writes it",
          block("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<MIRANEL><PARAM id=\"timeA\" value=\"340.0\"/>"
                "<PARAM id=\"mix\" value=\"0.41999998688697815\"/></MIRANEL>\n"),
          true },
        { "white space the parser skips", block(" < A  b = 'x' c\n=\"y\" >\r\n<B /></A >"), true },
        { "a closing tag whose name differs", block("<A><B></C></A>"), true },
        { "text and references between elements", block("<A>x &lt; y<B/>&#233;</A>"), true },
        { "a '<' and a '>' inside a value", block("<A b=\"1 < 2 > 0\"/>"), true },
        { "anything after the element", block("<A/> junk <"), true },
        { "text before the element", block("x<A/>"), false },
        { "an element never closed", block("<A><B/>"), false },
        { "the text ends inside a tag", block("<A b=\"1\""), false },
        { "the text ends inside a value", block("<A b=\"1/>"), false },
        { "a closing tag without its '>'", block("<A></A"), false },
        { "a closing tag first", block("</A>"), false },
        { "a tag without a name", block("< />"), false },
        { "an attribute without a value", block("<A b/>"), false },
        { "a value without quotes", block("<A b=c/>"), false },
        { "a stray character in a tag", block("<A b=\"1\" ;/>"), false },
        { "a '/' not followed by '>'", block("<A / >"), false },
        { "a name going on past U+007F", block("<A\xc3\xa9/>"), false },
        { "white space past U+007F between attributes", block("<A b=\"1\"\xc2\xa0 c=\"2\"/>"), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ(isReadableStateBlock(c.bytes.data(), int(c.bytes.size())), c.readable) << c.what;
}

// XML's own references, which XmlElement writes, are read; any other makes JUCE's parser scan to
// the next ';' wherever it stands, or store a character that does not exist.
TEST(StateBlock, ReadsOnlyReferencesToRealCharacters)
{
    const auto inValue = [](const std::string& ref) { return block("<A b=\"" + ref + "\"/>"); };
    const auto inText = [](const std::string& ref) { return block("<A>" + ref + "</A>"); };

    const struct
    {
        const char* ref;
        bool readable;
    } cases[]{
        { "&amp;&lt;&gt;&quot;&apos;", true },
        { "&AMP;&Lt;&gT;", true },
        { "&#233;&#x1F600;&#X41;&#1114111;", true },
        { "&#000000000065;", true },
        { "&#0000000000065;", false }, // more digits than the parser reads
        { "&#x000000041;", false },
        { "&e;", false },
        { "&amp", false },
        { "& ", false },
        { "&#;", false },
        { "&#x;", false },
        { "&#0;", false },
        { "&#xD800;", false },
        { "&#x110000;", false },
        { "&#1a;", false },
        { "&#xg;", false },
        { "&#65", false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ(isReadableStateBlock(inValue(c.ref).data(), int(inValue(c.ref).size())), c.readable)
            << "in a value: " << c.ref;
        EXPECT_EQ(isReadableStateBlock(inText(c.ref).data(), int(inText(c.ref).size())), c.readable)
            << "in text: " << c.ref;
    }
}

namespace
{
bool readable(const std::string& text)
{
    const auto b = block(text);
    return isReadableStateBlock(b.data(), int(b.size()));
}
} // namespace

// Each limit admits a state right at it and refuses one a step past it.
TEST(StateBlock, RefusesStatesPastTheLimits)
{
    const auto nested = [](int depth)
    { return repeated("<a>", depth - 1) + "<a/>" + repeated("</a>", depth - 1); };
    EXPECT_TRUE(readable(nested(maxStateDepth)));
    EXPECT_FALSE(readable(nested(maxStateDepth + 1)));

    // Elements count wherever they stand, so a wide state fits where a deep one does not.
    const auto wide = [](int elements) { return "<A>" + repeated("<b/>", elements - 1) + "</A>"; };
    EXPECT_TRUE(readable(wide(maxStateElements)));
    EXPECT_FALSE(readable(wide(maxStateElements + 1)));

    EXPECT_TRUE(readable("<A" + attributes(maxElementAttributes) + "/>"));
    EXPECT_FALSE(readable("<A" + attributes(maxElementAttributes + 1) + "/>"));

    const int full = maxStateAttributes / maxElementAttributes;
    const auto entries = repeated("<b" + attributes(maxElementAttributes) + "/>", full);
    EXPECT_TRUE(readable("<A>" + entries + "</A>"));
    EXPECT_FALSE(readable("<A>" + entries + "<b c=\"\"/></A>"));
}

// A value is copied once for each reference in it; a character that a save writes as a
// reference counts the same, so that the state saved after this one loads again.
TEST(StateBlock, BoundsTheCopyingOfValuesWithReferences)
{
    // n references: a value n characters long, copied n + 1 times.
    const auto value = [](const std::string& character, int n)
    { return "b=\"" + repeated(character, n) + "\""; };
    const int most = 65535; // 65536 * 65535 < 2^32 < 65537 * 65536

    EXPECT_TRUE(readable("<A " + value("&amp;", most) + "/>"));
    EXPECT_FALSE(readable("<A " + value("&amp;", most + 1) + "/>"));
    EXPECT_TRUE(readable("<A " + value("\t", most) + "/>"));
    EXPECT_FALSE(readable("<A " + value("\t", most + 1) + "/>"));

    // Characters outside ASCII count once each but are longer, here two bytes.
    EXPECT_FALSE(readable("<A " + value("\xc3\xa9", 46341) + "/>"));
    EXPECT_TRUE(readable("<A " + value("\xc3\xa9", 46340) + "/>"));

    // Characters written as they are cost one copy, however many; the limit is for the whole
    // state, not for each value.
    EXPECT_TRUE(readable("<A " + value("x", 4 << 20) + "/>"));
    EXPECT_FALSE(readable("<A " + value("&amp;", 50000) + "><B " + value("&amp;", 50000) + "/></A>"));
}
