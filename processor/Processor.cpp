#include "Processor.h"

#include "Editor.h"
#include "StateBlock.h"
#include "StateNumber.h"
#include "rezu/Protocol.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

namespace
{
// Display names of the first eight native float parameters; "rate" and "output" are named
// in mixed case below.
constexpr std::array<const char*, 8> labels{ "DELAY A",    "DELAY B", "FEEDBACK", "FILTER",
                                             "WAVEFOLDER", "SPACE",   "MOTION",   "MASTER MIX" };

// Range and default of each native float parameter, in the order of `ids`. A centre above
// zero gives the skew that maps normalised 0.5 to that value; zero leaves the range linear.
struct FloatParam
{
    float start;
    float end;
    float interval;
    float centre;
    float defaultValue;
};

constexpr std::array<FloatParam, 10> floatParams{ {
    { 20.0f, 1200.0f, 1.0f, 0.0f, 340.0f },      // timeA, ms
    { 20.0f, 1600.0f, 1.0f, 0.0f, 510.0f },      // timeB, ms
    { 0.0f, 0.85f, 0.001f, 0.0f, 0.42f },        // feedback
    { 80.0f, 18000.0f, 1.0f, 2500.0f, 6500.0f }, // cutoff, Hz
    { 0.0f, 1.0f, 0.001f, 0.0f, 0.16f },         // fold
    { 0.0f, 1.0f, 0.001f, 0.0f, 0.35f },         // space
    { 0.0f, 1.0f, 0.001f, 0.0f, 0.25f },         // motion
    { 0.0f, 1.0f, 0.001f, 0.0f, 0.42f },         // mix
    { 0.05f, 8.0f, 0.001f, 0.8f, 0.22f },        // rate, Hz
    { -18.0f, 6.0f, 0.001f, 0.0f, 0.0f },        // output, dB
} };

// The Settings field each entry of `ids` feeds.
constexpr std::array<float Settings::*, 10> settingsFields{
    &Settings::timeA, &Settings::timeB,  &Settings::feedback, &Settings::cutoff, &Settings::fold,
    &Settings::space, &Settings::motion, &Settings::mix,      &Settings::rate,   &Settings::output
};

constexpr int nativeVersion = 1;
constexpr int laterVersion = 2; // controllerOnly and the hardware parameters came later
constexpr int continuousMax = 65535;
constexpr float hardwareDefault = 0.0f;
constexpr int syncTicksPerSecond = 20;

juce::String hardwareId(const rezu::Param& reg)
{
    return "rezu_" + juce::String(reg.index);
}

// Keeps only the first of each repeated property of `child`. ValueTree::fromXml keeps a
// repeated XML attribute as a second property of the same name; the parameter tree reads the
// first, but a saved state keeps the last (XmlElement::setAttribute replaces), so without this
// a save and a load would change the value, or move it to another parameter.
void keepFirstOfEachProperty(juce::ValueTree& child)
{
    // Identifiers are pooled, so one name has one address. The common case, no name twice,
    // costs one look-up per property.
    const auto nameOf = [&child](int i) { return child.getPropertyName(i).getCharPointer().getAddress(); };
    const int count = child.getNumProperties();
    std::unordered_set<const void*> names;
    bool repeated = false;

    for (int i = 0; i < count && !repeated; ++i)
        repeated = !names.insert(nameOf(i)).second;

    if (!repeated)
        return;

    // ValueTree finds values by name alone, and finds the first; a readable state has at most
    // maxElementAttributes properties here.
    juce::NamedValueSet first;
    names.clear();

    for (int i = 0; i < count; ++i)
    {
        if (names.insert(nameOf(i)).second)
        {
            const auto name = child.getPropertyName(i);
            first.set(name, child.getProperty(name));
        }
    }

    child.removeAllProperties(nullptr);

    for (const auto& property : first)
        child.setProperty(property.name, property.value, nullptr);
}

// A restored state is outside input and reaches the parameters through
// AudioProcessorValueTreeState, which matches each child to a parameter by its "id" property
// alone, whatever the child is called, and takes the child's "value" property as the
// parameter's plain value, or the default where there is none. Every child is therefore put
// right before the tree sees it: repeated properties go, and so does a value that is not
// finite. JUCE parses "nan" and "inf" like any number and would hand them to the parameter,
// the engine and the board; without the value the parameter takes its default, as for a
// missing entry. The value is read the way the tree hands it to the parameter, so a number
// too large for a float counts as infinite too. A text that JUCE 7 would misread (an exponent
// beyond an int, a thousand integer digits without one) first becomes the number it stands
// for, so that neither this check nor the tree reads it.
void cleanRestoredState(juce::ValueTree& state)
{
    static const juce::Identifier valueProperty{ "value" };

    for (auto child : state)
    {
        keepFirstOfEachProperty(child);

        if (!child.hasProperty(valueProperty))
            continue;

        if (const auto number = numberJuceMisreads(child.getProperty(valueProperty).toString()))
            child.setProperty(valueProperty, *number, nullptr);

        if (!std::isfinite(static_cast<float>(child.getProperty(valueProperty))))
            child.removeProperty(valueProperty, nullptr);
    }
}

uint64_t copyingOf(const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return writtenValueCopying(utf8, std::strlen(utf8));
}

// The elements, attributes and value copying of a state.
struct TreeSize
{
    int elements = 0;
    int attributes = 0;
    uint64_t copying = 0;
};

void addSizeOf(const juce::XmlElement& xml, TreeSize& size)
{
    size.elements += 1;
    size.attributes += xml.getNumAttributes();

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        size.copying += copyingOf(xml.getAttributeValue(i));

    for (const auto* child : xml.getChildIterator())
        addSizeOf(*child, size);
}

// Once restored, the tree gets an entry with an id and a value for each parameter the state
// lacks, and a value in the entry a parameter takes (the last with its id) if that has none.
// From then on the parameter writes its value into that entry as a number whenever it changes,
// which may be longer than the text the state held ("0.4205" becomes "0.4205000102519989").
// Every state saved afterwards has to stay within the limits of a readable state, or the next
// load would refuse it and lose every value; so each parameter's value counts as the longer of
// the text it has and the longest number, and a state that passes saves only states that pass.
bool staysReadableOnceRestored(const juce::ValueTree& state,
                               const juce::Array<juce::AudioProcessorParameter*>& params)
{
    static const juce::Identifier idProperty{ "id" };
    static const juce::Identifier valueProperty{ "value" };

    std::map<juce::String, juce::ValueTree> entries;

    for (const auto& child : state)
        entries[child.getProperty(idProperty).toString()] = child;

    // As the tree saves: a property repeated outside the entries is written once, with its last
    // value.
    TreeSize size;
    addSizeOf(*state.createXml(), size);
    bool withinElementLimit = true;

    for (const auto* param : params)
    {
        const auto& id = dynamic_cast<const juce::RangedAudioParameter&>(*param).paramID;
        const auto entry = entries.find(id);

        if (entry == entries.end())
        {
            size.elements += 1;
            size.attributes += 2;
            size.copying += copyingOf(id) + longestWrittenNumber;
        }
        else if (!entry->second.hasProperty(valueProperty))
        {
            size.attributes += 1;
            size.copying += longestWrittenNumber;
            withinElementLimit &= entry->second.getNumProperties() < maxElementAttributes;
        }
        else
        {
            const auto own = copyingOf(entry->second.getProperty(valueProperty).toString());
            size.copying += std::max(own, uint64_t(longestWrittenNumber)) - own;
        }
    }

    return withinElementLimit && size.elements <= maxStateElements && size.attributes <= maxStateAttributes &&
           size.copying <= maxStateValueCopying;
}
} // namespace

Processor::Processor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Stereo input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Stereo output", juce::AudioChannelSet::stereo(), true))
    , apvts(*this, nullptr, "MIRANEL", layout())
{
    startTimerHz(syncTicksPerSecond);
}

Processor::~Processor()
{
    // First, so no tick runs while the link below is being torn down.
    stopTimer();
}

juce::AudioProcessorValueTreeState::ParameterLayout Processor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout params;

    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto& p = floatParams[i];
        juce::NormalisableRange<float> range(p.start, p.end, p.interval);

        if (p.centre > 0.0f)
            range.setSkewForCentre(p.centre);

        const juce::String name = i < labels.size() ? labels[i] : (i == 8 ? "LFO Rate" : "Output");
        params.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{ ids[i], nativeVersion },
                                                               name, range, p.defaultValue));
    }

    params.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{ "series", nativeVersion },
                                                          "Delays in series", false));
    params.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{ "bypass", nativeVersion },
                                                          "Bypass", false));
    params.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{ "controllerOnly", laterVersion },
                                                          "Rezu controller only", false));

    // One per board register: per cent of full scale for a continuous register, the whole
    // register value for a switch, choice or mask.
    for (const auto& reg : rezu::params)
    {
        const auto range = reg.max == continuousMax
                               ? juce::NormalisableRange<float>(0.0f, 100.0f, 0.001f)
                               : juce::NormalisableRange<float>(0.0f, static_cast<float>(reg.max), 1.0f);

        params.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{ hardwareId(reg), laterVersion }, "Rezu " + juce::String(reg.name), range,
            hardwareDefault));
    }

    return params;
}

Settings Processor::settings() const
{
    Settings s;

    // A host or a restored session can still hand a parameter a value that is not finite; one
    // NaN would stay in the engine's recursive state for good.
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto value = apvts.getRawParameterValue(ids[i])->load();
        s.*settingsFields[i] = std::isfinite(value) ? value : floatParams[i].defaultValue;
    }

    // Strictly above one half: a raw 0.5 is off.
    s.series = apvts.getRawParameterValue("series")->load() > 0.5f;
    s.bypass = apvts.getRawParameterValue("bypass")->load() > 0.5f;
    return s;
}

const juce::String Processor::getName() const
{
    return "MIRANEL Rirudozi";
}

void Processor::prepareToPlay(double sampleRate, int)
{
    // The engine works in chunks of its own, whatever block size the host announces.
    engine.prepare(sampleRate);
    engine.set(settings(), true);
}

void Processor::releaseResources() {}

void Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // From one half up the board does the audio work: the block passes through as it came
    // and the engine stands still, so switching back resumes it where it stopped.
    if (!(apvts.getRawParameterValue("controllerOnly")->load() < 0.5f))
        return;

    engine.process(buffer, settings());
}

double Processor::getTailLengthSeconds() const
{
    return 20.0;
}

bool Processor::acceptsMidi() const
{
    return false;
}

bool Processor::producesMidi() const
{
    return false;
}

void Processor::reset()
{
    engine.reset();
    engine.set(settings(), true);
}

juce::AudioProcessorParameter* Processor::getBypassParameter() const
{
    return apvts.getParameter("bypass");
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor(*this);
}

bool Processor::hasEditor() const
{
    return true;
}

int Processor::getNumPrograms()
{
    return 1;
}

int Processor::getCurrentProgram()
{
    return 0;
}

void Processor::setCurrentProgram(int) {}

const juce::String Processor::getProgramName(int)
{
    return "Custom";
}

void Processor::changeProgramName(int, const juce::String&) {}

bool Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void Processor::preset(int index)
{
    if (index < 0 || index >= static_cast<int>(presetValues.size()))
        return;

    const auto& values = presetValues[static_cast<size_t>(index)];

    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto* param = apvts.getParameter(ids[i]);
        param->beginChangeGesture();
        param->setValueNotifyingHost(param->convertTo0to1(values[i]));
        param->endChangeGesture();
    }

    auto* series = apvts.getParameter("series");
    series->beginChangeGesture();
    series->setValueNotifyingHost(index == 2 ? 1.0f : 0.0f);
    series->endChangeGesture();
}

void Processor::getStateInformation(juce::MemoryBlock& destData)
{
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void Processor::setStateInformation(const void* data, int sizeInBytes)
{
    // Anything that is not one of our states (another plug-in's, an empty or damaged block)
    // is ignored and leaves every parameter as it is.
    if (!isReadableStateBlock(data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary(data, sizeInBytes);

    if (xml == nullptr || !xml->hasTagName(apvts.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml(*xml);
    cleanRestoredState(state);

    if (!staysReadableOnceRestored(state, getParameters()))
        return;

    apvts.replaceState(state);
}

void Processor::readRezu()
{
    rezuSynced = false;
    rezuPullPending = true;
    link.requestRead();
}

void Processor::sendSession()
{
    if (!link.online)
        return;

    rezuSynced = true;
    rezuPullPending = false;
    rezuSent.fill(-1);
}

void Processor::timerCallback()
{
    if (!link.online)
    {
        // Whatever happens while the link is down, the next connection starts out of step.
        rezuSynced = false;
        rezuPullPending = false;
        return;
    }

    std::map<int, int> values;
    bool fresh = false;

    {
        const juce::ScopedLock sl(link.lock);

        if (link.valuesFresh)
        {
            values = link.readValues;
            link.valuesFresh = false;
            fresh = true;
        }
    }

    // A read-back nobody asked for (the connect handshake's, or one arriving after the pull
    // was made or cancelled) is dropped.
    if (fresh && rezuPullPending)
        pullRegisters(values);

    if (rezuSynced)
        pushChangedRegisters();
}

void Processor::pullRegisters(const std::map<int, int>& values)
{
    for (size_t row = 0; row < rezu::params.size(); ++row)
    {
        const auto& reg = rezu::params[row];
        const auto found = values.find(reg.index);
        int v = found != values.end() ? found->second : 0;

        if (reg.index == rezu::globalBypassRegister)
            v = v != 0 ? 1 : 0;

        auto p = static_cast<float>(v);

        if (reg.max == continuousMax)
            p = (p * 100.0f) / static_cast<float>(continuousMax);

        // No gesture: this is the board's value arriving, not a user's edit. The parameter
        // snaps and clamps it; a clamped whole-number value then differs from rezuSent and
        // is written back to the board by the push of this same tick.
        auto* param = apvts.getParameter(hardwareId(reg));
        param->setValueNotifyingHost(param->convertTo0to1(p));
        rezuSent[row] = v;
    }

    rezuSynced = true;
    rezuPullPending = false;
}

void Processor::pushChangedRegisters()
{
    for (size_t row = 0; row < rezu::params.size(); ++row)
    {
        const auto& reg = rezu::params[row];
        auto w = apvts.getRawParameterValue(hardwareId(reg))->load();

        // Not finite (from a host, say): the default, as no whole number can stand for it.
        if (!std::isfinite(w))
            w = hardwareDefault;

        if (reg.max == continuousMax)
            w = (w * static_cast<float>(continuousMax)) / 100.0f;

        // Nearest whole number, halfway to even (the default rounding mode): 50 % is
        // 32767.5 and goes out as 32768.
        const auto n = static_cast<int>(std::nearbyint(static_cast<double>(w)));

        if (n != rezuSent[row])
        {
            link.set(reg.index, n);
            rezuSent[row] = n;
        }
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Processor();
}
