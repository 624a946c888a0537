#pragma once

#include "NeonLook.h"
#include "Processor.h"
#include "RezuPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The plug-in's editor: a fixed 1180 x 760 window with the signal-flow picture
// as its background, the ten native knobs, BYPASS, SERIES A -> B, the preset
// box and REZU CONTROL, which swaps the knobs for the hardware panel.
//
// Member order matters: `look` outlives every control, each attachment is
// declared after the control it binds (so it goes first), and `rezuPanel` is
// destroyed before everything else. The controls are public so that the
// headless tests can drive them as a user would.
class Editor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit Editor(Processor& p);
    ~Editor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The 30 Hz animation tick; idle while the editor is not on screen.
    void timerCallback() override;

    static constexpr int numKnobs = 10;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    Processor& processorRef;
    NeonLook look;
    juce::TooltipWindow tooltips{ this, 650 };
    std::array<juce::Slider, numKnobs> knobs;
    std::array<std::unique_ptr<SliderAttachment>, numKnobs> knobAttachments;
    juce::TextButton bypassButton{ "BYPASS" };
    juce::TextButton seriesButton{ "SERIES A -> B" };
    juce::ComboBox presetBox;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    std::unique_ptr<ButtonAttachment> seriesAttachment;
    juce::TextButton rezuButton{ "REZU CONTROL" };
    RezuPanel rezuPanel{ processorRef };
    float animationTime = 0.0f; // seconds; drives the dots and the waveforms

private:
    void rezuControlClicked();
    void presetChosen();

    // One cable of the picture; the level only decides whether it is lit.
    void cable(juce::Graphics& g, juce::Point<float> start, juce::Point<float> end, juce::Colour colour,
               float level);

    // One node: body, outline, title, waveform of the given kind, level bar of
    // meter `meterIndex` (0..6).
    void node(juce::Graphics& g, juce::String title, juce::Rectangle<float> box, juce::Colour colour,
              int meterIndex, int waveKind);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Editor)
};
