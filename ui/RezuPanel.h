#pragma once

#include "RezuSwitches.h"

#include "rezu/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class Processor;

// The hardware panel: port field, the board's buttons, the link status line
// and a scrolling grid of the 34 continuous registers followed by the ten
// switch groups.
//
// The panel never talks to the board itself. Its controls edit the "rezu_"
// parameters and the processor's hardware sync carries changes to the link;
// the buttons only state wishes to the link or flip the sync's flags. A 5 Hz
// tick shows the link's state and keeps the register controls disabled while
// the link is up but the parameters and the board are not yet in step.
class RezuPanel : public juce::Component, private juce::Timer
{
public:
    explicit RezuPanel(Processor& processor);
    ~RezuPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    void connectClicked();
    void readClicked();
    void sendClicked();

    static constexpr int numRows = (int) rezu::params.size();

    Processor& processorRef;

    juce::TextEditor portEditor;
    juce::TextButton connectButton{ "CONNECT" };
    juce::TextButton readButton{ "READ REZU" };
    juce::TextButton sendButton{ "SEND SESSION" };
    juce::TextButton controllerOnlyButton{ "CONTROLLER ONLY" };
    juce::TextButton lineInButton{ "START LINE-IN" };
    juce::TextButton stopButton{ "STOP" };
    juce::Label statusLabel;
    juce::Label routeLabel;
    juce::Viewport viewport;
    juce::Component content;
    juce::OwnedArray<RezuSwitches> switches;
    std::array<juce::Slider, numRows> sliders;
    std::array<juce::Label, numRows> sliderLabels;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numRows> attachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> controllerOnlyAttachment;

    friend struct RezuPanelProbe; // lets the tests reach the children by name

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RezuPanel)
};
