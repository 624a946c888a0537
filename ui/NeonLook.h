#pragma once

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look-and-feel: the V4 dark scheme with the button, box and
// text-box colours replaced, and rotary knobs drawn as a shaded disc with a
// track, a glowing value arc in the knob's accent colour and a short pointer.
class NeonLook : public juce::LookAndFeel_V4
{
public:
    NeonLook();
    ~NeonLook() override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
