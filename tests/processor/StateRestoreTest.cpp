// Saved states that JUCE reads in ways of its own: attributes its tree decodes as binary, value
// texts its number reader gets wrong, and states at the limits that a restore and later saves
// make larger.

#include "ProcessorFixture.h"
#include "StateBlock.h"
#include "StateText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
class RestoreTest : public ProcessorTest
{
protected:
    void restore(const std::string& text)
    {
        const auto block = stateBlock(text);
        processor.setStateInformation(block.data(), int(block.size()));
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }

    static bool readable(const juce::MemoryBlock& block)
    {
        return isReadableStateBlock(block.getData(), int(block.getSize()));
    }

    // The longest text a parameter's value is written as, over a sweep of its range, and the
    // normalised value that gives it.
    static std::pair<juce::String, float> longestWrittenText(const juce::RangedAudioParameter& param)
    {
        std::pair<juce::String, float> longest;
        for (int i = 0; i <= 4000; ++i)
        {
            const auto normalised = float(i) / 4000.0f;
            const auto text = writtenValue(param.convertFrom0to1(normalised));
            if (text.length() > longest.first.length())
                longest = { text, normalised };
        }
        return longest;
    }

    // For each parameter, the normalised value whose written text is longest.
    std::vector<float> longestWrittenValues() const
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back(longestWrittenText(dynamic_cast<juce::RangedAudioParameter&>(*p)).second);
        return values;
    }

    // The text a parameter's tree entry takes when the parameter's value changes.
    static juce::String writtenValue(float plain) { return juce::var(plain).toString(); }
};

using Entries = std::vector<std::pair<juce::String, juce::String>>;

std::string entry(const juce::String& id, const juce::String& value)
{
    return "<PARAM id=\"" + id.toStdString() + "\" value=\"" + value.toStdString() + "\"/>";
}
} // namespace

// The 50 bytes that stopped the app at every start, and their kin: nothing changes.
TEST_F(RestoreTest, StatesWithBinaryAttributesChangeNothing)
{
    moveAllAwayFromDefaults();
    const auto before = allValues();
    ASSERT_EQ(stateBlock("<MIRANEL><E base64:blob=\"-1.\"/></MIRANEL>").size(), 50u);

    for (const char* text : {
             "<MIRANEL><E base64:blob=\"-1.\"/></MIRANEL>",
             "<MIRANEL><E base64:blob=\"-2147483648.\"/></MIRANEL>",
             "<MIRANEL><E base64:blob=\"200000000.\"/></MIRANEL>",
             "<MIRANEL><PARAM id=\"timeA\" value=\"700\" base64:note=\"3.AAAA\"/></MIRANEL>",
             "<MIRANEL><PARAM id=\"timeA\" base64:value=\"4.AAAAAA\"/></MIRANEL>",
         })
    {
        restore(text);
        EXPECT_EQ(allValues(), before) << text;
    }
}

// JUCE 7 gathers an exponent in an int: "1e4294967297" overflowed it and read as 1e1. Every
// number too large for a float takes the default, as "1e400" does, and every number too small
// reads as zero, as "1e-400" does.
TEST_F(RestoreTest, HugeExponentsReadLikeAnyNumberTooLargeOrTooSmall)
{
    const struct
    {
        const char* id;
        std::string text;
        const char* alike;
    } cases[]{
        { "rate", "1e4294967297", "1e400" },
        { "timeA", "-1e4294967297", "-1e400" },
        { "cutoff", "1e2147483648", "1e400" },
        { "feedback", "1234567890123456789e2147483647", "1e400" },
        { "mix", "1" + std::string(1017, '0'), "1e400" }, // read as 1e17 without an exponent
        { "rezu_0", "7e99999999999999999999", "1e400" },
        { "rate", "1e-4294967297", "1e-400" },
        { "output", "-5e-2147483648", "-1e-400" },
    };

    for (const auto& c : cases)
    {
        moveAllAwayFromDefaults();
        restore("<MIRANEL>" + entry(c.id, c.alike) + "</MIRANEL>");
        const auto expected = raw(c.id);

        moveAllAwayFromDefaults();
        restore("<MIRANEL>" + entry(c.id, c.text) + "</MIRANEL>");
        EXPECT_EQ(raw(c.id), expected) << c.id << " = " << c.text.substr(0, 40);

        const auto saved = save();
        EXPECT_TRUE(readable(saved)) << c.text.substr(0, 40);
    }
}

// The limit on value copying holds for every state saved after a restore, and after any edit
// since: a restore adds an entry for each parameter the state lacks, and a parameter writes its
// value back as a number whenever it changes, which may be longer than the text it came as.
TEST_F(RestoreTest, StatesAtTheCopyingLimitSaveOnlyStatesThatLoadAgain)
{
    // Entries as a save writes them.
    Entries written;
    {
        const auto defaults = save();
        const auto xml = juce::AudioProcessor::getXmlFromBinary(defaults.getData(), int(defaults.getSize()));
        ASSERT_NE(xml, nullptr);
        for (const auto* child : xml->getChildIterator())
            written.emplace_back(child->getStringAttribute("id"), child->getStringAttribute("value"));
    }

    // The entries, behind two values that bring the copying to the limit exactly: one with 2047
    // references and enough plain characters, and a plain one to make up the rest. The
    // references come first, so that the parser copies little for them. The two stand on a
    // first child, or on the root behind an empty value of the same name, which the root saves
    // once, with the last value.
    const auto atTheLimit = [](const Entries& entries, bool onTheRoot)
    {
        std::string text;
        uint64_t copying = 0;
        for (const auto& [id, value] : entries)
        {
            text += entry(id, value);
            copying += uint64_t(id.length() + value.length());
        }

        constexpr uint64_t references = 2047;
        const auto rest = maxStateValueCopying - copying;
        const auto plain = rest / (references + 1) - references - 1;
        const auto padding = rest - (references + plain) * (references + 1);
        const auto values = "v=\"" + repeated("&amp;", int(references)) + std::string(plain, 'x') +
                            "\" p=\"" + std::string(padding, 'x') + "\"";
        return onTheRoot ? "<MIRANEL v=\"\" " + values + ">" + text + "</MIRANEL>"
                         : "<MIRANEL><E " + values + "/>" + text + "</MIRANEL>";
    };

    auto withoutRezu0 = written;
    withoutRezu0.erase(std::remove_if(withoutRezu0.begin(), withoutRezu0.end(),
                                      [](const auto& e) { return e.first == "rezu_0"; }),
                       withoutRezu0.end());

    auto feedbackShort = written;
    for (auto& [id, value] : feedbackShort)
        if (id == "feedback")
            value = "0.4205";

    // Value texts as long as any number is written: nothing a parameter writes can lengthen them.
    auto longValues = written;
    for (auto& [id, value] : longValues)
        value = (value.containsChar('.') ? value : value + ".").paddedRight('0', int(longestWrittenNumber));

    const struct
    {
        const char* what;
        Entries entries;
        bool onTheRoot;
        bool restored;
    } cases[]{
        { "every entry but rezu_0's", withoutRezu0, false, false },
        { "feedback as \"0.4205\", which it saves as \"0.4205000102519989\"", feedbackShort, false, false },
        { "every value as long as a number is written", longValues, false, true },
        { "a value repeated on the root, empty first", written, true, false },
        { "a value repeated on the root, every value long", longValues, true, true },
    };

    for (const auto& c : cases)
    {
        const auto text = atTheLimit(c.entries, c.onTheRoot);
        const auto block = stateBlock(text);
        ASSERT_TRUE(isReadableStateBlock(block.data(), int(block.size()))) << c.what;

        moveAllAwayFromDefaults();
        const auto before = allValues();
        processor.setStateInformation(block.data(), int(block.size()));

        // Whatever is restored saves a state that loads again, now and after any edit.
        if (allValues() != before)
        {
            EXPECT_TRUE(readable(save())) << c.what;

            const auto& params = processor.getParameters();
            const auto longest = longestWrittenValues();
            for (int i = 0; i < params.size(); ++i)
                params[i]->setValueNotifyingHost(longest[size_t(i)]);

            const auto edited = save();
            EXPECT_TRUE(readable(edited)) << c.what;
            const auto values = allValues();
            moveAllAwayFromDefaults();
            processor.setStateInformation(edited.getData(), int(edited.getSize()));
            EXPECT_EQ(allValues(), values) << c.what;
        }

        EXPECT_EQ(allValues() != before, c.restored) << c.what;
    }
}

// The bound a restore keeps for each parameter's value holds every value a parameter can take,
// and every double JUCE can write.
TEST_F(RestoreTest, EveryNumberIsWrittenWithinTheLongestLength)
{
    for (auto* p : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*p);
        const auto text = longestWrittenText(ranged).first;
        EXPECT_LE(size_t(text.length()), longestWrittenNumber) << ranged.paramID << ": " << text;
    }

    size_t longest = 0;
    for (const double d :
         { DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_TRUE_MIN, -1.2345678901234567e-300, -0.000012345678901234567,
           -0.00012345678901234567, -123456.78901234567, -999999.5, -0.0 })
        longest = std::max(longest, size_t(juce::var(d).toString().length()));
    EXPECT_EQ(longest, longestWrittenNumber);
}

// The copying counted for a value is what the parser meets reading it back as XmlElement writes
// it: one more copy for each reference the writer puts in, each starting with '&'.
TEST(WrittenValueCopying, CountsTheReferencesXmlElementWrites)
{
    for (const char* value : { "", "0.42", "a b.c,d;e:f-g(h)i_j+k=l?m!n$o#p@q[r]s/t|u*v%w~x{y}z'\\", "&<>\"",
                               "\t\n\r", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "x&y\xc3\xa9z" })
    {
        const auto text = juce::String::fromUTF8(value);
        juce::XmlElement element("E");
        element.setAttribute("v", text);
        const auto out = element.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
        const auto references = uint64_t(out.length() - out.removeCharacters("&").length());

        const auto bytes = std::strlen(value);
        EXPECT_EQ(writtenValueCopying(value, bytes), uint64_t(bytes) * (1 + references)) << value;
    }
}
