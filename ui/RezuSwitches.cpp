/*
 * Shows one switch parameter as a row of toggles. The constructor picks the captions by the
 * parameter's index, and refresh sets each toggle from the parameter value. A click in
 * toggleClicked writes a new value to the parameter and calls refresh again. Only the Delay 2
 * routing parameter is exclusive, with each toggle standing for one value; every other parameter
 * is a bit mask with toggle k as bit k.
 */
#include "RezuSwitches.h"

#include "rezu/Params.h"

#include <algorithm>

namespace
{
constexpr int delay2RoutingIndex = 27;

// Delay 2 routing: "Off", "Rirudozi", "Series A > B". Value 2 has no toggle.
constexpr int routingValues[] = { 0, 1, 3 };

constexpr int titleWidth = 165;
constexpr int togglesPerLine = 8;
constexpr int lineHeight = 30;
constexpr int toggleHeight = 28;
} // namespace

const std::vector<const char*>& switchLabels(int index)
{
    static const std::vector<const char*> globalBypass{ "Bypass all FX" };
    static const std::vector<const char*> routes{ "Dry", "Glitch", "Delay", "Filter", "Wavefolder", "VCA" };
    static const std::vector<const char*> routing{ "Off", "Rirudozi", "Series A > B" };
    static const std::vector<const char*> expanded{ "Chorus",  "Flanger",  "Crusher", "Freeze",
                                                    "Tremolo", "Auto-pan", "Envelope" };
    static const std::vector<const char*> targets{ "Filter", "VCA" };
    static const std::vector<const char*> bypass{ "Glitch", "Delay",   "Filter", "Wavefolder",
                                                  "VCA",    "Delay 2", "LFO",    "Chaos" };
    static const std::vector<const char*> channels{ "Glitch",  "Delay",    "Filter",  "Wavefolder", "VCA",
                                                    "Delay 2", "Chorus",   "Flanger", "Crusher",    "Freeze",
                                                    "Tremolo", "Auto-pan", "Dry" };

    // The index picks the captions; 64 and 65 share one list, as do 18 and 19.
    switch (index)
    {
    case 20:
        return globalBypass;
    case 32:
        return routes;
    case delay2RoutingIndex:
        return routing;
    case 64:
    case 65:
        return expanded;
    case 18:
    case 19:
        return targets;
    case 22:
        return bypass;
    default:
        return channels;
    }
}

RezuSwitches::RezuSwitches(juce::AudioProcessorValueTreeState& state, int row)
    : apvts(state)
    , paramId("rezu_" + juce::String(rezu::params[(size_t) row].index))
    , exclusive(rezu::params[(size_t) row].index == delay2RoutingIndex)
{
    const auto& param = rezu::params[(size_t) row];

    title.setText(param.name, juce::dontSendNotification);
    title.setColour(juce::Label::textColourId, juce::Colour(0xff8beaff));
    addAndMakeVisible(title);

    const auto& captions = switchLabels(param.index);
    for (size_t k = 0; k < captions.size(); ++k)
    {
        auto button = std::make_unique<juce::ToggleButton>(captions[k]);
        button->onClick = [this, k] { toggleClicked((int) k); };
        addAndMakeVisible(*button);
        buttons.push_back(std::move(button));
    }

    refresh();
}

RezuSwitches::~RezuSwitches()
{
    while (!buttons.empty())
        buttons.pop_back();
}

int RezuSwitches::currentValue() const
{
    // The raw value is a float, so it is rounded to the nearest whole number before it is read as
    // bits or a choice.
    return juce::roundToInt(apvts.getRawParameterValue(paramId)->load());
}

int RezuSwitches::valueFor(int k) const
{
    return routingValues[k];
}

void RezuSwitches::refresh()
{
    const int v = currentValue();

    for (size_t k = 0; k < buttons.size(); ++k)
    {
        // For a mask, v = 5 turns on toggles 0 and 2; for routing, v = 2 matches no value and
        // leaves all three off.
        const bool on = exclusive ? v == valueFor((int) k) : (v & (1 << k)) != 0;
        buttons[k]->setToggleState(on, juce::dontSendNotification);
    }
}

void RezuSwitches::toggleClicked(int k)
{
    auto* param = apvts.getParameter(paramId);

    // JUCE has already flipped the toggle; its state is not trusted, the parameter is.
    const int n = exclusive ? valueFor(k) : currentValue() ^ (1 << k);

    // With v = 5, clicking toggle 1 writes 5 ^ 2 = 7; the gesture around the write lets the host
    // take it as one change.
    param->beginChangeGesture();
    param->setValueNotifyingHost(param->convertTo0to1((float) n));
    param->endChangeGesture();

    refresh();
}

void RezuSwitches::resized()
{
    title.setBounds(0, 0, 160, 24);

    // Below the title column's width the toggles get no width rather than a negative one.
    const int bw = std::max(0, (getWidth() - titleWidth) / togglesPerLine);
    for (size_t k = 0; k < buttons.size(); ++k)
    {
        const int col = (int) k % togglesPerLine;
        const int line = (int) k / togglesPerLine;
        buttons[k]->setBounds(titleWidth + col * bw, lineHeight * line, bw, toggleHeight);
    }
}
