#include "StateBlock.h"
#include "StateText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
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
    auto noClosingNul = stateBlock(xml);
    noClosingNul.pop_back();
    auto badMagic = stateBlock(xml);
    badMagic[3] = '?';

    const Case cases[]{
        { "plain XML", stateBlock(xml), true },
        { "two-, three- and four-byte characters",
          stateBlock("<A b=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"/>"), true },
        { "highest code point U+10FFFF", stateBlock("<A b=\"\xf4\x8f\xbf\xbf\"/>"), true },
        { "length ends before the closing NUL", stateBlock(xml + "\n\n", int64_t(xml.size())), true },
        { "no closing NUL after the text", noClosingNul, true },
        { "wrong magic", badMagic, false },
        { "declared length 0", stateBlock(xml, 0), false },
        { "declared length one past the block", stateBlock(xml, int64_t(xml.size()) + 2), false },
        { "declared length near 2^32", stateBlock(xml, 0xfffffff0), false },
        { "NUL inside the text", stateBlock(std::string("<A>\0</A>", 8)), false },
        { "stray continuation byte", stateBlock("<A>\x80</A>"), false },
        { "overlong two-byte form", stateBlock("<A>\xc0\xaf</A>"), false },
        { "overlong three-byte form", stateBlock("<A>\xe0\x80\xaf</A>"), false },
        { "overlong four-byte form", stateBlock("<A>\xf0\x80\x80\xaf</A>"), false },
        { "UTF-16 surrogate", stateBlock("<A>\xed\xa0\x80</A>"), false },
        { "above U+10FFFF", stateBlock("<A>\xf4\x90\x80\x80</A>"), false },
        { "lead byte F5", stateBlock("<A>\xf5\x80\x80\x80</A>"), false },
        { "lead byte FF", stateBlock("<A>\xff</A>"), false },
        { "sequence cut short by the next character", stateBlock("<A>\xe2\x82</A>"), false },
        { "sequence cut off by the end of the text", stateBlock("<A/>\xe2\x82"), false },
        { "sequence completed only past the declared length", stateBlock("<A/>\xe2\x82\xac", 6), false },
        { "no element in the text", stateBlock("\xe2\x82\xac"), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ(isReadableStateBlock(c.bytes.data(), int(c.bytes.size())), c.readable) << c.what;
}

TEST(StateBlock, RefusesBlocksTooShortForTheHeader)
{
    const auto b = stateBlock("<A/>");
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
        { "declaration at the start", stateBlock("<?xml version=\"1.0\"?> <MIRANEL/>"), true },
        { "a '<' and a '!' apart", stateBlock("<A b=\"!\"/>"), true },
        { "processing instruction inside an element", stateBlock("<A><?x?>y</A>"), false },
        { "declaration after leading space", stateBlock(" <?xml version=\"1.0\"?><A/>"), false },
        { "comment", stateBlock("<A><!-- note --></A>"), false },
        { "CDATA section", stateBlock("<A><![CDATA[x]]></A>"), false },
        { "document type", stateBlock("<?xml version=\"1.0\"?><!DOCTYPE A [<!ENTITY e \"x\">]><A>&e;</A>"),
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
          stateBlock(
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<MIRANEL><PARAM id=\"timeA\" value=\"340.0\"/>"
              "<PARAM id=\"mix\" value=\"0.41999998688697815\"/></MIRANEL>\n"),
          true },
        { "white space the parser skips", stateBlock(" < A  b = 'x' c\n=\"y\" >\r\n<B /></A >"), true },
        { "a closing tag whose name differs", stateBlock("<A><B></C></A>"), true },
        { "text and references between elements", stateBlock("<A>x &lt; y<B/>&#233;</A>"), true },
        { "a '<' and a '>' inside a value", stateBlock("<A b=\"1 < 2 > 0\"/>"), true },
        { "anything after the element", stateBlock("<A/> junk <"), true },
        { "text before the element", stateBlock("x<A/>"), false },
        { "an element never closed", stateBlock("<A><B/>"), false },
        { "the text ends inside a tag", stateBlock("<A b=\"1\""), false },
        { "the text ends inside a value", stateBlock("<A b=\"1/>"), false },
        { "a closing tag without its '>'", stateBlock("<A></A"), false },
        { "a closing tag first", stateBlock("</A>"), false },
        { "a tag without a name", stateBlock("< />"), false },
        { "an attribute without a value", stateBlock("<A b/>"), false },
        { "a value without quotes", stateBlock("<A b=c/>"), false },
        { "a stray character in a tag", stateBlock("<A b=\"1\" ;/>"), false },
        { "a '/' not followed by '>'", stateBlock("<A / >"), false },
        { "a name going on past U+007F", stateBlock("<A\xc3\xa9/>"), false },
        { "white space past U+007F between attributes", stateBlock("<A b=\"1\"\xc2\xa0 c=\"2\"/>"), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ(isReadableStateBlock(c.bytes.data(), int(c.bytes.size())), c.readable) << c.what;
}

// XML's own references, which XmlElement writes, are read; any other makes JUCE's parser scan to
// the next ';' wherever it stands, or store a character that does not exist.
TEST(StateBlock, ReadsOnlyReferencesToRealCharacters)
{
    const auto inValue = [](const std::string& ref) { return stateBlock("<A b=\"" + ref + "\"/>"); };
    const auto inText = [](const std::string& ref) { return stateBlock("<A>" + ref + "</A>"); };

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

// ValueTree::fromXml decodes an attribute named "base64:..." into a block of the size its value
// declares, unchecked ("-1." asks for all of memory); JUCE's test of the name is case-sensitive.
TEST(StateBlock, RefusesBinaryAttributes)
{
    const Case cases[]{
        { "on an entry", stateBlock("<MIRANEL><E base64:blob=\"-1.\"/></MIRANEL>"), false },
        { "on the root", stateBlock("<MIRANEL base64:x=\"200000000.\"/>"), false },
        { "deep down", stateBlock("<A><B><C a=\"1\" base64:=\"\"/></B></A>"), false },
        { "after white space", stateBlock("<A \n base64:b = '4.AAAA'/>"), false },
        { "the prefix in a value", stateBlock("<A b=\"base64:-1.\"/>"), true },
        { "the prefix inside a name", stateBlock("<A xbase64:b=\"-1.\"/>"), true },
        { "the prefix in another case", stateBlock("<A Base64:b=\"-1.\"/>"), true },
        { "the prefix without its colon", stateBlock("<A base64=\"-1.\"/>"), true },
        { "the prefix cut short", stateBlock("<A base6:b=\"-1.\"/>"), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ(isReadableStateBlock(c.bytes.data(), int(c.bytes.size())), c.readable) << c.what;
}

namespace
{
bool readable(const std::string& text)
{
    const auto b = stateBlock(text);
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
