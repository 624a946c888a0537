#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// Edits one of the board's switch registers (a bit mask, the global bypass
// bit or the Delay 2 routing choice) through its "rezu_" parameter: a title
// on the left and a toggle per bit or choice, in lines of eight.
//
// The parameter is the only state. Toggles are rewritten from it by every
// refresh, and a click computes the new value from the parameter, never from
// the toggle, so a display that lags behind cannot change more than the bit
// that was clicked.
class RezuSwitches : public juce::Component
{
public:
    RezuSwitches(juce::AudioProcessorValueTreeState& state, int row);
    ~RezuSwitches() override;

    void resized() override;

    // Sets every toggle from the parameter's current value, without notification.
    void refresh();

    int getNumToggles() const { return (int) buttons.size(); }
    juce::ToggleButton& getToggle(int k) { return *buttons[(size_t) k]; }
    const juce::String& getParameterID() const { return paramId; }

private:
    void toggleClicked(int k);
    int valueFor(int k) const;
    int currentValue() const;

    juce::AudioProcessorValueTreeState& apvts;
    juce::String paramId;
    juce::Label title;
    std::vector<std::unique_ptr<juce::ToggleButton>> buttons;
    bool exclusive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RezuSwitches)
};

// The captions of a switch register's toggles, toggle 0 first; registers
// without a list of their own get the thirteen of the mute and solo masks.
const std::vector<const char*>& switchLabels(int index);
