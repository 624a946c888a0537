#include "Editor.h"

#include "KnobText.h"

namespace
{
constexpr std::array<const char*, Editor::numKnobs> knobTooltips{
    "First stereo delay time. Double-click restores the default.",
    "Second stereo delay time. SERIES feeds A into B.",
    "Shared feedback; softened and damped for stable echoes.",
    "Low-pass cutoff on the Wavefolder branch. MOTION modulates it.",
    "Fold amount and drive. 2x oversampling softens aliasing.",
    "Stereo reverb fed by the wet bus.",
    "LFO depth: animates filter cutoff and wet amplitude.",
    "Dry / wet blend. 0% is the original input.",
    "LFO speed in cycles per second.",
    "Master output gain. BYPASS restores unity gain.",
};

// The eight rotary knobs sit in one row; rate and output are the two linear
// sliders below it.
constexpr int numRotaryKnobs = 8;
} // namespace

Editor::Editor(Processor& p)
    : AudioProcessorEditor(p)
    , processorRef(p)
{
    setLookAndFeel(&look);
    setSize(1180, 760);

    addAndMakeVisible(rezuButton);
    addChildComponent(rezuPanel);
    rezuButton.setClickingTogglesState(true);
    rezuButton.onClick = [this] { rezuControlClicked(); };

    juce::StringArray names;
    for (const auto* name : presetNames)
        names.add(name);
    presetBox.addItemList(names, 1);
    presetBox.setTextWhenNothingSelected("PRESETS / choose a texture");
    presetBox.onChange = [this] { presetChosen(); };
    addAndMakeVisible(presetBox);

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t) i];
        const auto* id = ids[(size_t) i];

        knob.setSliderStyle(i < numRotaryKnobs ? juce::Slider::RotaryHorizontalVerticalDrag
                                               : juce::Slider::LinearHorizontal);
        knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 104, 23);
        knob.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(accents[(size_t) (i & 7)]));

        auto* parameter = processorRef.apvts.getParameter(id);
        knob.setDoubleClickReturnValue(true, parameter->convertFrom0to1(parameter->getDefaultValue()));
        knob.setTooltip(knobTooltips[(size_t) i]);
        addAndMakeVisible(knob);

        knobAttachments[(size_t) i] = std::make_unique<SliderAttachment>(processorRef.apvts, id, knob);

        // After the attachment, which installs texts of its own.
        knob.textFromValueFunction = [i](double value) { return knobText(i, value); };
        knob.valueFromTextFunction = [i](const juce::String& text) { return knobValue(i, text); };
        knob.updateText();
    }

    bypassButton.setClickingTogglesState(true);
    addAndMakeVisible(bypassButton);
    seriesButton.setClickingTogglesState(true);
    addAndMakeVisible(seriesButton);

    bypassAttachment = std::make_unique<ButtonAttachment>(processorRef.apvts, "bypass", bypassButton);
    seriesAttachment = std::make_unique<ButtonAttachment>(processorRef.apvts, "series", seriesButton);

    // A slider copies its text-box colours from its look-and-feel when it makes
    // the box, and the knobs and the panel's sliders made theirs before they
    // were children of this editor, in the default look's colours.
    sendLookAndFeelChange();

    startTimerHz(30);
}

Editor::~Editor()
{
    stopTimer();
    setLookAndFeel(nullptr);
}

void Editor::resized()
{
    rezuButton.setBounds(470, 24, 145, 34);
    rezuPanel.setBounds(20, 125, 1140, 620);
    presetBox.setBounds(630, 24, 285, 34);
    seriesButton.setBounds(932, 24, 140, 34);
    bypassButton.setBounds(1082, 24, 80, 34);

    for (int i = 0; i < numRotaryKnobs; ++i)
        knobs[(size_t) i].setBounds(20 + 144 * i, 549, 136, 142);

    knobs[8].setBounds(260, 704, 205, 45);
    knobs[9].setBounds(545, 704, 205, 45);
}

void Editor::timerCallback()
{
    if (!isShowing())
        return;

    // A fixed step per tick, not measured time: a stalled message thread
    // slows the animation instead of making it jump.
    animationTime += 1.0f / 30.0f;
    repaint();
}

void Editor::rezuControlClicked()
{
    const bool on = rezuButton.getToggleState();

    rezuPanel.setVisible(on);
    presetBox.setEnabled(!on);
    seriesButton.setEnabled(!on);
    bypassButton.setEnabled(!on);

    for (auto& knob : knobs)
        knob.setVisible(!on);
}

void Editor::presetChosen()
{
    const int id = presetBox.getSelectedId();

    if (id > 0)
        processorRef.preset(id - 1);
}
