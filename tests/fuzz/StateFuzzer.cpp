// Arbitrary blocks to Processor::setStateInformation.
//
// One processor lives through the whole run, so each input meets the state the inputs before it
// left. A block that is not one of this system's states (unreadable, not XML, another root
// element) must leave every parameter exactly as it was. One that is must restore every
// parameter: the last entry carrying the parameter's id (whatever its element name, as JUCE's
// tree matches by id alone) gives the value, clamped to the range and snapped to its steps; a
// parameter without such an entry, or whose entry has no finite value, takes its default. Either
// way the state saved afterwards must load back to the same values. A state the processor
// restores but would then save past the limits of a readable state is refused as it comes, and
// so is one holding an attribute that JUCE's tree would decode as binary ("base64:...").

#include "FuzzCheck.h"
#include "Processor.h"
#include "StateBlock.h"
#include "StateNumber.h"

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace
{
struct Session
{
    juce::ScopedJuceInitialiser_GUI gui;
    Processor processor;
};

// Created once and never destroyed: the run ends by exiting from inside libFuzzer.
Session* session = nullptr;

std::vector<float> values(Processor& processor)
{
    std::vector<float> v;

    for (auto* p : processor.getParameters())
        v.push_back(p->getValue());

    return v;
}

// A restored value's text as a number: JUCE's reading, but for the texts it misreads.
float numberIn(const juce::var& value)
{
    const auto text = value.toString();
    const auto misread = numberJuceMisreads(text);
    return static_cast<float>(misread ? *misread : text.getDoubleValue());
}

// The normalised value each parameter must have after the block was restored.
std::vector<float> restoredValues(Processor& processor, const juce::XmlElement& xml)
{
    const auto tree = juce::ValueTree::fromXml(xml);
    const auto& params = processor.getParameters();
    std::vector<float> expected;

    for (int i = 0; i < params.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        FUZZ_EXPECT(ranged != nullptr);
        float value = ranged->getDefaultValue();

        for (const auto& child : tree)
        {
            if (child.getProperty("id").toString() != ranged->paramID)
                continue;

            // The entry replaces any before it; one without a finite value means the default.
            const auto plain = numberIn(child.getProperty("value", juce::var()));
            value = child.hasProperty("value") && std::isfinite(plain) ? ranged->convertTo0to1(plain)
                                                                       : ranged->getDefaultValue();
        }

        expected.push_back(value);
    }

    return expected;
}

int distinctNames(const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.addIfNotAlreadyThere(tree.getPropertyName(i).toString());

    return names.size();
}

// The text a restored property saves as: a value text that JUCE misreads is restored as the
// number it stands for.
juce::String writtenForm(const juce::String& text, bool isEntryValue)
{
    const auto misread = isEntryValue ? numberJuceMisreads(text) : std::nullopt;
    return misread ? juce::var(*misread).toString() : text;
}

// What a value costs the parser once XmlElement has written it: its length times one more than
// the references the writer puts in its place, each of which starts with '&'.
uint64_t copyingOnceWritten(const juce::String& value)
{
    juce::XmlElement element("E");
    element.setAttribute("v", value);
    const auto written = element.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
    const auto references = uint64_t(written.length() - written.replace("&", "").length());
    return uint64_t(value.getNumBytesAsUTF8()) * (1 + references);
}

// Elements, attributes and value copying of the tree the processor restores: repeated
// attributes count once, an entry's value that is not finite is gone, and the parameter tree
// then adds an entry (id and value) for each parameter without one and a value to the entry a
// parameter takes, if it has none; each parameter's value may later be written as any number.
// That tree saved must stay within the limits a readable block has.
bool fitsOnceRestored(Processor& processor, const juce::XmlElement& xml, const juce::ValueTree& state)
{
    int elements = 0;
    int attributes = 0;
    uint64_t copying = 0;

    // As the restored tree saves: an entry keeps the first of each repeated attribute, any other
    // element the last (XmlElement::setAttribute replaces), and text between elements is gone.
    std::function<void(const juce::XmlElement&, bool)> count =
        [&](const juce::XmlElement& element, bool isEntry)
    {
        ++elements;
        std::map<juce::String, juce::String> kept;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (!isEntry || kept.count(element.getAttributeName(i)) == 0)
                kept[element.getAttributeName(i)] = element.getAttributeValue(i);

        attributes += int(kept.size());

        for (const auto& [name, value] : kept)
            copying += copyingOnceWritten(writtenForm(value, isEntry && name == "value"));

        for (const auto* child : element.getChildIterator())
            if (!child->isTextElement())
                count(*child, &element == &xml);
    };
    count(xml, false);

    const auto hasFiniteValue = [](const juce::ValueTree& entry)
    { return entry.hasProperty("value") && std::isfinite(numberIn(entry.getProperty("value"))); };

    for (const auto& child : state)
    {
        if (child.hasProperty("value") && !hasFiniteValue(child))
        {
            --attributes;
            copying -= copyingOnceWritten(writtenForm(child.getProperty("value").toString(), true));
        }
    }

    for (auto* p : processor.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter&>(*p).paramID;
        juce::ValueTree entry;

        for (const auto& child : state)
            if (child.getProperty("id").toString() == id)
                entry = child;

        if (!entry.isValid())
        {
            elements += 1;
            attributes += 2;
            copying += copyingOnceWritten(id) + longestWrittenNumber;
        }
        else if (!hasFiniteValue(entry))
        {
            const int own = distinctNames(entry) - (entry.hasProperty("value") ? 1 : 0);
            attributes += 1;
            copying += longestWrittenNumber;

            if (own + 1 > maxElementAttributes)
                return false;
        }
        else
        {
            const auto own = copyingOnceWritten(writtenForm(entry.getProperty("value").toString(), true));
            copying += std::max(own, uint64_t(longestWrittenNumber)) - own;
        }
    }

    return elements <= maxStateElements && attributes <= maxStateAttributes &&
           copying <= maxStateValueCopying;
}

bool hasBinaryAttribute(const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName(i).startsWith("base64:"))
            return true;

    for (const auto* child : element.getChildIterator())
        if (hasBinaryAttribute(*child))
            return true;

    return false;
}

bool isOurState(Processor& processor, const uint8_t* data, size_t size)
{
    if (!isReadableStateBlock(data, (int) size))
        return false;

    // Asked before the tree is made from it, which would decode the binary attribute.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(data, (int) size);
    return xml != nullptr && xml->hasTagName("MIRANEL") && !hasBinaryAttribute(*xml) &&
           fitsOnceRestored(processor, *xml, juce::ValueTree::fromXml(*xml));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    session = new Session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = session->processor;
    const auto before = values(processor);

    processor.setStateInformation(data, (int) size);
    const auto after = values(processor);

    if (!isOurState(processor, data, size))
    {
        FUZZ_EXPECT(after == before);
    }
    else
    {
        const auto expected =
            restoredValues(processor, *juce::AudioProcessor::getXmlFromBinary(data, (int) size));

        for (size_t i = 0; i < after.size(); ++i)
        {
            FUZZ_EXPECT(std::isfinite(after[i]) && after[i] >= 0.0f && after[i] <= 1.0f);
            if (std::abs(after[i] - expected[i]) > 1.0e-4f)
                std::fprintf(stderr, "%s: restored %.9g, expected %.9g\n",
                             processor.getParameters()[(int) i]->getName(100).toRawUTF8(), after[i],
                             expected[i]);

            FUZZ_EXPECT(std::abs(after[i] - expected[i]) <= 1.0e-4f);
        }
    }

    // What the host would save now loads back to the same values.
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    FUZZ_EXPECT(isReadableStateBlock(saved.getData(), (int) saved.getSize()));
    processor.setStateInformation(saved.getData(), (int) saved.getSize());
    FUZZ_EXPECT(values(processor) == after);
    return 0;
}
