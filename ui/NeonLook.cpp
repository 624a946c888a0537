/*
 * Fills a look-and-feel with the editor's button, box and text-box colours in its constructor, and
 * replaces rotary knob drawing with layered strokes: a drop shadow, a gradient disc, a dark track
 * arc, the value arc in the slider's own fill colour over a wide faint glow, and a short pointer.
 */
#include "NeonLook.h"

#include <algorithm>
#include <cmath>

NeonLook::NeonLook()
{
    setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xffdbedf5));
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0xff0a1821));
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff0c202c));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(0xff275163));
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xff102733));
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff3d2432));
    setColour(juce::TextButton::textColourOffId, juce::Colour(0xffa9d9e9));
}

NeonLook::~NeonLook() = default;

void NeonLook::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                juce::Slider& slider)
{
    const float left = (float) x + 9.0f;
    const float top = (float) y + 9.0f;
    // A 9 px inset on each side; clamping keeps a box under 18 px from giving a negative radius.
    const float w = std::max((float) width - 18.0f, 0.0f);
    const float h = std::max((float) height - 18.0f, 0.0f);

    // Half the shorter side keeps the disc round in a non-square box.
    const float r = std::min(w, h) / 2.0f;
    const float cx = left + w / 2.0f;
    const float cy = top + h / 2.0f;

    // The slider's own colour only: a parent's setting must not recolour every knob inside it.
    const auto accent = slider.findColour(juce::Slider::rotarySliderFillColourId, false);

    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.fillEllipse(cx - r + 2.0f, cy - r + 5.0f, 2.0f * r, 2.0f * r);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff29404a), cx - r, cy - r, juce::Colour(0xff040a10),
                                           cx + r, cy + r, false));
    g.fillEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);

    const float arcRadius = r - 3.0f;

    juce::Path track;
    track.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(juce::Colour(0xff304451));
    g.strokePath(track, juce::PathStrokeType(3.0f));

    // Linear between the two end angles; a position of 0.5 points halfway along the track.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    juce::Path value;
    value.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour(accent.withAlpha(0.15f));
    g.strokePath(value, juce::PathStrokeType(9.0f));
    g.setColour(accent);
    g.strokePath(value, juce::PathStrokeType(3.0f));

    // JUCE measures arc angles clockwise from twelve o'clock, hence sin for x and -cos for y; the
    // pointer runs from 37% to 70% of the radius.
    const float sinA = std::sin(angle);
    const float cosA = std::cos(angle);
    g.setColour(juce::Colour(0xffe3f9ff));
    g.drawLine(cx + 0.37f * r * sinA, cy - 0.37f * r * cosA, cx + 0.7f * r * sinA, cy - 0.7f * r * cosA,
               2.0f);
}
