#include "ProcessorFixture.h"
#include "StateBlock.h"
#include "StateText.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>

namespace
{
// What a host sees of parameter changes: gestures and values, in order.
struct HostEvent
{
    enum Kind
    {
        begin,
        value,
        end
    } kind;
    int index;
    float normalised;

    bool operator==(const HostEvent& o) const
    {
        return std::tie(kind, index, normalised) == std::tie(o.kind, o.index, o.normalised);
    }
};

void PrintTo(const HostEvent& e, std::ostream* os)
{
    static const char* kinds[]{ "begin", "value", "end" };
    *os << kinds[e.kind] << " " << e.index;
    if (e.kind == HostEvent::value)
        *os << " = " << e.normalised;
}

struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float v) override
    {
        events.push_back({ HostEvent::value, index, v });
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({ HostEvent::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({ HostEvent::end, index, 0.0f });
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<HostEvent> events;
};

constexpr int seriesIndex = 10;

juce::MemoryBlock bytes(std::initializer_list<uint8_t> values)
{
    return juce::MemoryBlock(values.begin(), values.size());
}

// A block in JUCE's binary XML wrapper around the given text, as copyXmlToBinary lays it out.
juce::MemoryBlock wrapped(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto utf8 = xmlText.toUTF8();
    const auto length = static_cast<uint32_t>(utf8.sizeInBytes() - 1);
    block.append("VC2!", 4);
    block.append(&length, 4);
    block.append(utf8.getAddress(), length + 1);
    return block;
}
} // namespace

class PresetTest : public ProcessorTest
{
protected:
    void SetUp() override { processor.addListener(&host); }
    void TearDown() override { processor.removeListener(&host); }

    HostRecorder host;
};

TEST_F(PresetTest, EachParameterGetsItsOwnGestureInOrder)
{
    for (int preset = 0; preset < 5; ++preset)
    {
        SCOPED_TRACE(presetNames[size_t(preset)]);
        set("series", preset == 2 ? 0.0f : 1.0f); // the opposite of what the preset sets
        host.events.clear();

        processor.preset(preset);

        std::vector<HostEvent> expected;
        for (int i = 0; i < 10; ++i)
        {
            const auto& p = param(ids[size_t(i)]);
            expected.push_back({ HostEvent::begin, i, 0.0f });
            expected.push_back(
                { HostEvent::value, i, p.convertTo0to1(presetValues[size_t(preset)][size_t(i)]) });
            expected.push_back({ HostEvent::end, i, 0.0f });
        }
        expected.push_back({ HostEvent::begin, seriesIndex, 0.0f });
        expected.push_back({ HostEvent::value, seriesIndex, preset == 2 ? 1.0f : 0.0f });
        expected.push_back({ HostEvent::end, seriesIndex, 0.0f });

        EXPECT_EQ(host.events, expected);
        EXPECT_EQ(processor.settings().series, preset == 2);

        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto want = presetValues[size_t(preset)][i];
            EXPECT_NEAR(raw(ids[i]), want, 1.0e-5f * std::max(1.0f, std::abs(want))) << ids[i];
        }
    }
}

TEST_F(PresetTest, FirstPresetRestoresTheDefaults)
{
    moveAllAwayFromDefaults();
    processor.preset(0);

    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(param(ids[i]).getValue(), param(ids[i]).getDefaultValue()) << ids[i];
    EXPECT_FALSE(processor.settings().series);
}

TEST_F(PresetTest, LeavesBypassControllerOnlyAndHardwareAlone)
{
    moveAllAwayFromDefaults();
    set("bypass", 1.0f);
    set("controllerOnly", 1.0f);
    const auto before = allValues();

    for (int preset = 0; preset < 5; ++preset)
    {
        processor.preset(preset);
        const auto after = allValues();
        for (size_t i = 11; i < after.size(); ++i)
            EXPECT_EQ(after[i], before[i]) << processor.getParameters()[int(i)]->getName(100);
    }
    EXPECT_EQ(raw("bypass"), 1.0f);
    EXPECT_EQ(raw("controllerOnly"), 1.0f);
}

TEST_F(PresetTest, IgnoresNumbersOutsideTheTable)
{
    const auto before = allValues();
    host.events.clear();
    for (const int index : { -1, 5, 1000 })
        processor.preset(index);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(allValues(), before);
}

using StateTest = ProcessorTest;

TEST_F(StateTest, SavedStateRestoresAllFiftySevenValues)
{
    moveAllAwayFromDefaults();
    const auto saved = allValues();
    juce::MemoryBlock block;
    processor.getStateInformation(block);

    Processor other;
    other.setStateInformation(block.getData(), int(block.getSize()));
    const auto& params = other.getParameters();
    ASSERT_EQ(params.size(), 57);
    for (int i = 0; i < params.size(); ++i)
        EXPECT_FLOAT_EQ(params[i]->getValue(), saved[size_t(i)]) << params[i]->getName(100);

    // Raw values follow, so the engine and the board see the restored state at once.
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(other.apvts.getRawParameterValue(ids[i])->load(), raw(ids[i])) << ids[i];
}

TEST_F(StateTest, BlockIsTheParameterTreeInJucesWrapper)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto* data = static_cast<const char*>(block.getData());
    const auto size = block.getSize();

    ASSERT_GT(size, 9u);
    EXPECT_EQ(std::string(data, 4), "VC2!");
    uint32_t length = 0;
    std::memcpy(&length, data + 4, 4);
    EXPECT_EQ(length, size - 9);
    EXPECT_EQ(data[size - 1], '\0');

    const auto xml = juce::parseXML(juce::String::fromUTF8(data + 8, int(length)));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("MIRANEL"));
    EXPECT_EQ(xml->getNumAttributes(), 0);
    EXPECT_EQ(xml->getNumChildElements(), 57);

    juce::StringArray idsSeen;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE(child->hasTagName("PARAM"));
        EXPECT_EQ(child->getNumAttributes(), 2);
        EXPECT_TRUE(child->hasAttribute("value"));
        idsSeen.add(child->getStringAttribute("id"));
    }
    for (auto* p : processor.getParameters())
        EXPECT_TRUE(idsSeen.contains(dynamic_cast<juce::RangedAudioParameter*>(p)->paramID));
}

TEST_F(StateTest, ForeignEmptyAndDamagedBlocksChangeNothing)
{
    // Damaged copies of another processor's state: a copy that got through would show.
    juce::MemoryBlock good;
    Processor().getStateInformation(good);
    moveAllAwayFromDefaults();
    const auto before = allValues();

    juce::MemoryBlock truncated(good.getData(), good.getSize() / 2);
    juce::MemoryBlock overlong(good);
    const auto tooLong = static_cast<uint32_t>(good.getSize());
    overlong.copyFrom(&tooLong, 4, 4);

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    std::vector<Case> cases{
        { "another root element", wrapped("<OTHER><PARAM id=\"timeA\" value=\"20\"/></OTHER>") },
        { "empty block", {} },
        { "header only", juce::MemoryBlock("VC2!\0\0\0\0", 8) },
        { "truncated state", truncated },
        { "declared length past the end", overlong },
        { "not XML", wrapped("MIRANEL") },
        { "unclosed root", wrapped("<MIRANEL><PARAM id=\"timeA\" value=\"20\"/>") },
    };

    // A NUL in the middle of an otherwise good state.
    juce::MemoryBlock withNul(good);
    static_cast<char*>(withNul.getData())[20] = '\0';
    cases.push_back({ "good state with a NUL inside", withNul });

    // Random bytes, alone and behind a header that fits them.
    juce::Random random(42);
    for (int n = 0; n < 16; ++n)
    {
        juce::MemoryBlock noise(size_t(9 + random.nextInt(2000)));
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = char(random.nextInt(256));
        if (n % 2 == 1)
        {
            const auto length = static_cast<uint32_t>(noise.getSize() - 9);
            noise.copyFrom("VC2!", 0, 4);
            noise.copyFrom(&length, 4, 4);
        }
        cases.push_back({ n % 2 == 1 ? "random text behind a header" : "random bytes", noise });
    }

    for (const auto& c : cases)
    {
        processor.setStateInformation(c.block.getData(), int(c.block.getSize()));
        EXPECT_EQ(allValues(), before) << c.what;
    }

    processor.setStateInformation(nullptr, 0);
    processor.setStateInformation(good.getData(), -1);
    EXPECT_EQ(allValues(), before);
}

// 35 bytes found by fuzzing JUCE 7.0.5: "VC2!", a declared length of 32 (more than follows),
// "<?xml", seventeen invalid UTF-8 bytes. AudioProcessor::getXmlFromBinary alone reads past
// the end of this block.
TEST_F(StateTest, FuzzedBlockIsIgnoredWithoutReadingPastItsEnd)
{
    auto fuzzed = bytes({ 0x56, 0x43, 0x32, 0x21, 0x20, 0x00, 0x00, 0x00, 0x3c, 0x3f, 0x78, 0x6d,
                          0x6c, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee,
                          0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0x22, 0x3f, 0x3e, 0x3c, 0x00 });
    ASSERT_EQ(fuzzed.getSize(), 35u);

    moveAllAwayFromDefaults();
    const auto before = allValues();

    // On the heap with nothing after it, so that AddressSanitizer sees any overread.
    std::vector<uint8_t> exact(fuzzed.getSize());
    std::memcpy(exact.data(), fuzzed.getData(), exact.size());
    processor.setStateInformation(exact.data(), int(exact.size()));
    EXPECT_EQ(allValues(), before);
}

TEST_F(StateTest, NonFiniteValuesFallBackToTheDefault)
{
    moveAllAwayFromDefaults();
    juce::MemoryBlock good;
    processor.getStateInformation(good);
    auto xml = processor.getXmlFromBinary(good.getData(), int(good.getSize()));
    ASSERT_NE(xml, nullptr);

    const std::map<juce::String, juce::String> edits{
        { "timeA", "nan" },    { "feedback", "inf" }, { "cutoff", "-inf" }, { "rezu_0", "NaN" },
        { "rezu_32", "1e39" }, { "mix", "infinity" }, { "timeB", "5000" },  { "output", "-1000" },
    };
    for (auto* child : xml->getChildIterator())
    {
        const auto it = edits.find(child->getStringAttribute("id"));
        if (it != edits.end())
            child->setAttribute("value", it->second);
    }
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary(*xml, edited);

    Processor fresh;
    fresh.setStateInformation(edited.getData(), int(edited.getSize()));

    for (const auto* id : { "timeA", "feedback", "cutoff", "rezu_0", "rezu_32", "mix" })
    {
        const auto& p = *fresh.apvts.getParameter(id);
        EXPECT_EQ(p.getValue(), p.getDefaultValue()) << id;
        EXPECT_TRUE(std::isfinite(fresh.apvts.getRawParameterValue(id)->load())) << id;
    }

    // Finite values out of range are clamped as usual, and the rest restored.
    EXPECT_EQ(fresh.apvts.getRawParameterValue("timeB")->load(), 1600.0f);
    EXPECT_EQ(fresh.apvts.getRawParameterValue("output")->load(), -18.0f);
    EXPECT_EQ(fresh.apvts.getRawParameterValue("space")->load(), raw("space"));
    EXPECT_EQ(fresh.apvts.getRawParameterValue("rezu_89")->load(), raw("rezu_89"));

    for (auto* p : fresh.getParameters())
        EXPECT_TRUE(std::isfinite(p->getValue())) << p->getName(100);
}

// Found by fuzzing. JUCE's tree matches a saved value to its parameter by the "id" property
// alone, whatever the element is called, and keeps a repeated attribute as a second property
// that takes over once the first is gone: neither may smuggle in a non-finite value.
TEST_F(StateTest, NonFiniteValuesUnderAnyElementNameOrRepeatedFallBackToTheDefault)
{
    moveAllAwayFromDefaults();
    const auto block = wrapped("<MIRANEL><PIRAM id=\"cutoff\" value=\"nan\"/><X id=\"rate\" value=\"inf\"/>"
                               "<PARAM id=\"fold\" value=\"inf\" value=\"nan\"/>"
                               "<Y id=\"timeA\" value=\"700\"/></MIRANEL>");
    processor.setStateInformation(block.getData(), int(block.getSize()));

    for (const auto* id : { "cutoff", "rate", "fold" })
    {
        EXPECT_TRUE(std::isfinite(raw(id))) << id;
        EXPECT_EQ(param(id).getValue(), param(id).getDefaultValue()) << id;
    }
    EXPECT_EQ(raw("timeA"), 700.0f);
}

// Found by fuzzing: a repeated attribute used to be read from its first copy on loading but
// saved from its last, so a save and a load changed values or moved them to other parameters.
TEST_F(StateTest, RepeatedAttributesCountOnceAndSurviveASaveAndALoad)
{
    const auto block = wrapped("<MIRANEL><PARAM id=\"mix\" value=\"0.2\" value=\"0.9\"/>"
                               "<PARAM id=\"space\" id=\"motion\" value=\"0.7\"/></MIRANEL>");
    processor.setStateInformation(block.getData(), int(block.getSize()));
    const auto restored = allValues();
    EXPECT_FLOAT_EQ(raw("mix"), 0.2f);
    EXPECT_FLOAT_EQ(raw("space"), 0.7f);
    EXPECT_FLOAT_EQ(raw("motion"), param("motion").convertFrom0to1(param("motion").getDefaultValue()));

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    Processor other;
    other.setStateInformation(saved.getData(), int(saved.getSize()));
    const auto& params = other.getParameters();
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ(params[i]->getValue(), restored[size_t(i)]) << params[i]->getName(100);
}

namespace
{
// AddressSanitizer's guard zones make every stack frame several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t stackScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t stackScale = 4;
#else
constexpr size_t stackScale = 1;
#endif
#else
constexpr size_t stackScale = 1;
#endif

// Runs `job` on a thread with a stack as small as a plug-in host's worker threads may have.
void onSmallStack(std::function<void()> job)
{
    struct SmallStackThread : juce::Thread
    {
        explicit SmallStackThread(std::function<void()> j)
            : juce::Thread("small stack", stackScale * 512 * 1024)
            , job(std::move(j))
        {
        }
        void run() override { job(); }
        std::function<void()> job;
    };

    SmallStackThread thread(std::move(job));
    thread.startThread();
    thread.waitForThreadToExit(-1);
}

// A state whose root holds one entry and a chain of empty elements, `levels` deep in all. Built
// in one string: appending to a juce::String copies it every time.
juce::MemoryBlock nested(int levels)
{
    std::string text = "<MIRANEL><PARAM id=\"timeA\" value=\"700\"/>";
    text.reserve(text.size() + 8 * size_t(levels));
    for (int i = 1; i < levels; ++i)
        text += "<a>";
    for (int i = 1; i < levels; ++i)
        text += "</a>";
    text += "</MIRANEL>";
    return wrapped(juce::String::fromUTF8(text.data(), int(text.size())));
}
} // namespace

// JUCE parses, copies and frees XML recursively, one call per level of nesting: a state nested
// deeply enough overflowed the stack. One as deep as the limit allows is restored even on a
// small stack; a deeper one is refused before it is parsed.
TEST_F(StateTest, DeeplyNestedStatesDoNotOverflowTheStack)
{
    moveAllAwayFromDefaults();
    const auto before = allValues();

    const auto tooDeep = nested(200000);
    processor.setStateInformation(tooDeep.getData(), int(tooDeep.getSize()));
    EXPECT_EQ(allValues(), before);

    const auto deepest = nested(maxStateDepth);
    onSmallStack([&] { processor.setStateInformation(deepest.getData(), int(deepest.getSize())); });
    EXPECT_EQ(raw("timeA"), 700.0f);
}

namespace
{
juce::MemoryBlock wrappedText(const std::string& text)
{
    return wrapped(juce::String::fromUTF8(text.data(), int(text.size())));
}
} // namespace

// JUCE's tree keeps the entries it does not know, a later version's parameters among them. Such
// a state restores the values it holds for ours, and the state saved after it loads again.
TEST_F(StateTest, WideStatesRestoreTheirKnownValuesAndSaveAStateThatLoadsAgain)
{
    std::string text = "<MIRANEL>";
    for (int i = 0; i < 400; ++i)
        text += "<PARAM id=\"later" + std::to_string(i) + "\" value=\"1\"/><NOTE text=\"&#233;t&amp;\"/>";
    text += "<PARAM id=\"timeA\" value=\"700\"/><PARAM id=\"rezu_0\" value=\"25\"/></MIRANEL>";

    moveAllAwayFromDefaults();
    const auto block = wrappedText(text);
    processor.setStateInformation(block.getData(), int(block.getSize()));
    EXPECT_EQ(raw("timeA"), 700.0f);
    EXPECT_FLOAT_EQ(raw("rezu_0"), 25.0f);
    EXPECT_EQ(param("cutoff").getValue(), param("cutoff").getDefaultValue());

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    EXPECT_TRUE(isReadableStateBlock(saved.getData(), int(saved.getSize())));

    const auto restored = allValues();
    moveAllAwayFromDefaults();
    processor.setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_EQ(allValues(), restored);
}

// Restoring adds an entry for each parameter the state lacks and a value to an entry without
// one. Where that would take the state saved next past the limits of a readable state, the
// state is refused as it comes: loaded, it would be lost whole at the load after.
TEST_F(StateTest, AStateIsRestoredOnlyWhereTheStateSavedAfterItLoadsAgain)
{
    const int added = processor.getParameters().size() - 1;  // all but timeA
    const int unknownEntries = maxStateElements - 2 - added; // besides the root and timeA
    const auto withEntries = [](const std::string& timeA, int unknown)
    { return "<MIRANEL>" + timeA + repeated("<X/>", unknown) + "</MIRANEL>"; };
    const std::string timeA = "<PARAM id=\"timeA\" value=\"700\"/>";

    const struct
    {
        const char* what;
        std::string text;
        bool restored;
    } cases[]{
        { "as many elements as fit once ours are added", withEntries(timeA, unknownEntries), true },
        { "one more", withEntries(timeA, unknownEntries + 1), false },
        { "an entry without a value that has room for one",
          withEntries("<PARAM id=\"timeA\"" + attributes(maxElementAttributes - 2) + "/>", 0), true },
        { "an entry without a value and no room for one",
          withEntries("<PARAM id=\"timeA\"" + attributes(maxElementAttributes - 1) + "/>", 0), false },
    };

    for (const auto& c : cases)
    {
        const auto block = wrappedText(c.text);
        ASSERT_TRUE(isReadableStateBlock(block.getData(), int(block.getSize()))) << c.what;

        moveAllAwayFromDefaults();
        const auto before = allValues();
        processor.setStateInformation(block.getData(), int(block.getSize()));

        if (!c.restored)
        {
            EXPECT_EQ(allValues(), before) << c.what;
            continue;
        }

        EXPECT_NE(allValues(), before) << c.what;
        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        EXPECT_TRUE(isReadableStateBlock(saved.getData(), int(saved.getSize()))) << c.what;

        const auto restored = allValues();
        moveAllAwayFromDefaults();
        processor.setStateInformation(saved.getData(), int(saved.getSize()));
        EXPECT_EQ(allValues(), restored) << c.what;
    }
}

// Found by fuzzing: JUCE 7's parser never returns from a processing instruction followed by
// text inside an element, so loading such a state hung the app.
TEST_F(StateTest, ProcessingInstructionInsideTheStateIsRefusedWithoutHanging)
{
    moveAllAwayFromDefaults();
    const auto before = allValues();
    const auto block = wrapped("<MIRANEL><?x?>M<PARAM id=\"timeA\" value=\"700\"/></MIRANEL>");
    processor.setStateInformation(block.getData(), int(block.getSize()));
    EXPECT_EQ(allValues(), before);
}

// Damaged copies of a good state: every byte may change and the block may end anywhere.
// None may crash (run under AddressSanitizer to see reads outside the block) or leave a
// parameter without a finite value.
TEST_F(StateTest, DamagedCopiesOfAGoodStateAreSafe)
{
    moveAllAwayFromDefaults();
    juce::MemoryBlock good;
    processor.getStateInformation(good);

    juce::Random random(7);
    for (int n = 0; n < 3000; ++n)
    {
        juce::MemoryBlock damaged(good);
        const int flips = 1 + random.nextInt(4);
        for (int f = 0; f < flips; ++f)
            damaged[size_t(random.nextInt(int(damaged.getSize())))] = char(random.nextInt(256));
        const int size =
            random.nextBool() ? int(damaged.getSize()) : random.nextInt(int(damaged.getSize()) + 1);

        processor.setStateInformation(damaged.getData(), size);
    }

    for (auto* p : processor.getParameters())
        EXPECT_TRUE(std::isfinite(p->getValue())) << p->getName(100);
}
