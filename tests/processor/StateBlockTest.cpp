#include "StateBlock.h"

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
        { "length ends before the closing NUL", block(xml, int64_t(xml.size()) - 2), true },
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

TEST(StateBlock, RefusesTextWithMoreTagsThanAStateCanHave)
{
    const auto text = [](int tags) { return std::string(size_t(tags), '<'); };
    EXPECT_TRUE(
        isReadableStateBlock(block(text(maxStateTags)).data(), int(block(text(maxStateTags)).size())));

    const auto tooMany = block(text(maxStateTags + 1));
    EXPECT_FALSE(isReadableStateBlock(tooMany.data(), int(tooMany.size())));

    // A '<' is counted wherever it stands, in a quoted value too.
    const auto inValues = block("<A b=\"" + text(maxStateTags) + "\"/>");
    EXPECT_FALSE(isReadableStateBlock(inValues.data(), int(inValues.size())));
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
