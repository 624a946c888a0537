/*
 * Tests the plugin editor built by EditorFixture, with parameters set through the processor's
 * state. Checked: the fixed layout, the starting knob mode, each knob's style, default and range
 * against its parameter, the texts in the knobs' boxes, and how typed text is read, limited and
 * snapped. Also checked: the wheel, and the REZU CONTROL toggle, which swaps the knobs for the
 * panel and locks the top controls without touching parameters. The remaining tests cover the
 * buttons and presets driving parameters, a new editor starting afresh, and the animation tick
 * advancing only while the editor shows on screen.
 */
#include "EditorFixture.h"
#include "KnobText.h"
#include "UiTestHelpers.h"

#include <cmath>
#include <limits>

namespace
{
using namespace knob;

// Listed in the order of `editor->knobs`, so index i gives knob i's parameter ID.
const char* const knobIds[] = { "timeA", "timeB",  "feedback", "cutoff", "fold",
                                "space", "motion", "mix",      "rate",   "output" };

juce::Label& textBox(juce::Slider& knob)
{
    // If the knob has no box, the test is failed and a static dummy label is returned, so callers
    // can go on.
    if (auto* label = uitest::textBoxOf(knob))
        return *label;

    ADD_FAILURE() << "knob without a text box";
    static juce::Label none;
    return none;
}

// What a user does: type into the box and press return.
void type(juce::Slider& knob, const juce::String& text)
{
    // With a synchronous notification, the knob has read the text and set its parameter before
    // this returns.
    textBox(knob).setText(text, juce::sendNotificationSync);
}

// A click on a button that toggles: the state flips, then its onClick runs.
void click(juce::Button& button)
{
    ASSERT_TRUE(button.getClickingTogglesState());
    // Toggles with a synchronous notification, as a real click would.
    button.setToggleState(!button.getToggleState(), juce::sendNotificationSync);
}

using EditorFrame = EditorFixture;

TEST_F(EditorFrame, FixedSizeAndLayout)
{
    // A fixed 1180 by 760 editor at the origin.
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 1180, 760));
    EXPECT_FALSE(editor->isResizable());

    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &editor->rezuButton, { 470, 24, 145, 34 } },   { &editor->rezuPanel, { 20, 125, 1140, 620 } },
        { &editor->presetBox, { 630, 24, 285, 34 } },    { &editor->seriesButton, { 932, 24, 140, 34 } },
        { &editor->bypassButton, { 1082, 24, 80, 34 } }, { &editor->knobs[0], { 20, 549, 136, 142 } },
        { &editor->knobs[7], { 1028, 549, 136, 142 } },  { &editor->knobs[8], { 260, 704, 205, 45 } },
        { &editor->knobs[9], { 545, 704, 205, 45 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ(component->getBounds(), bounds) << component->getName();

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(editor->knobs[(size_t) i].getX(), 20 + 144 * i);
}

TEST_F(EditorFrame, StartsInKnobMode)
{
    EXPECT_FALSE(editor->rezuButton.getToggleState());
    EXPECT_FALSE(editor->rezuPanel.isVisible());
    EXPECT_EQ(editor->rezuPanel.getParentComponent(), editor.get());

    for (auto& knob : editor->knobs)
    {
        EXPECT_TRUE(knob.isVisible());
        EXPECT_TRUE(knob.isEnabled());
        EXPECT_EQ(&knob.getLookAndFeel(), &editor->look);
    }

    // Id 0 means no preset is chosen, so the box shows its placeholder.
    EXPECT_EQ(editor->presetBox.getSelectedId(), 0);
    EXPECT_EQ(editor->presetBox.getText(), "");
    EXPECT_EQ(editor->presetBox.getTextWhenNothingSelected(), "PRESETS / choose a texture");
    ASSERT_EQ(editor->presetBox.getNumItems(), 5);
    EXPECT_EQ(editor->presetBox.getItemText(0), "01  Rirudozi Dreams");
    EXPECT_EQ(editor->presetBox.getItemId(0), 1);
    EXPECT_EQ(editor->presetBox.getItemText(4), "05  Neon Dust");
    EXPECT_EQ(editor->presetBox.getItemId(4), 5);

    EXPECT_EQ(editor->bypassButton.getButtonText(), "BYPASS");
    EXPECT_EQ(editor->seriesButton.getButtonText(), "SERIES A -> B");
    EXPECT_EQ(editor->rezuButton.getButtonText(), "REZU CONTROL");
    EXPECT_TRUE(editor->bypassButton.getClickingTogglesState());
    EXPECT_TRUE(editor->seriesButton.getClickingTogglesState());
    EXPECT_TRUE(editor->rezuButton.getClickingTogglesState());

    EXPECT_EQ(editor->tooltips.getParentComponent(), editor.get());
    EXPECT_EQ(editor->animationTime, 0.0f);
}

TEST_F(EditorFrame, KnobStylesAccentsAndDefaults)
{
    const juce::uint32 accent[] = { 0xff35a8ff, 0xff5bcfff, 0xff35a8ff, 0xffffa53d, 0xfffa66bf,
                                    0xffaa71ff, 0xff00dfa2, 0xffb9d3df, 0xff35a8ff, 0xff5bcfff };
    const float defaults[] = { 340.0f, 510.0f, 0.42f, 6500.0f, 0.16f, 0.35f, 0.25f, 0.42f, 0.22f, 0.0f };

    for (int i = 0; i < Editor::numKnobs; ++i)
    {
        auto& knob = editor->knobs[(size_t) i];
        SCOPED_TRACE(knobIds[i]);

        // Knobs 0 to 7 are rotary. The last two, rate and output, are horizontal sliders.
        EXPECT_EQ(knob.getSliderStyle(),
                  i < 8 ? juce::Slider::RotaryHorizontalVerticalDrag : juce::Slider::LinearHorizontal);
        EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE(knob.isTextBoxEditable());
        EXPECT_EQ(knob.getTextBoxWidth(), 104);
        EXPECT_EQ(knob.getTextBoxHeight(), 23);
        EXPECT_EQ(knob.findColour(juce::Slider::rotarySliderFillColourId).getARGB(), accent[i]);
        EXPECT_TRUE(knob.isDoubleClickReturnEnabled());
        // Double-click returns to the same value the knob starts at, checked further down.
        EXPECT_FLOAT_EQ((float) knob.getDoubleClickReturnValue(), defaults[i]);
        EXPECT_FALSE(knob.getTooltip().isEmpty());
        EXPECT_EQ(textBox(knob).findColour(juce::Label::outlineColourId), juce::Colours::transparentBlack);
        EXPECT_EQ(textBox(knob).findColour(juce::Label::backgroundColourId), juce::Colour(0xff0a1821));
        EXPECT_EQ(textBox(knob).findColour(juce::Label::textColourId), juce::Colour(0xffdbedf5));
        EXPECT_FLOAT_EQ((float) knob.getValue(), defaults[i]);
        // The slider range is the parameter's range.
        EXPECT_DOUBLE_EQ(knob.getMinimum(), processor.apvts.getParameterRange(knobIds[i]).start);
        EXPECT_DOUBLE_EQ(knob.getMaximum(), processor.apvts.getParameterRange(knobIds[i]).end);
    }

    EXPECT_EQ(editor->knobs[timeA].getTooltip(),
              "First stereo delay time. Double-click restores the default.");
    EXPECT_EQ(editor->knobs[output].getTooltip(), "Master output gain. BYPASS restores unity gain.");
}

TEST_F(EditorFrame, KnobBoxesShowTheirTexts)
{
    struct Case
    {
        int knob;
        float value;
        const char* text;
    };
    // Cutoff shows whole Hz below 1000 and kHz with two decimals from 1000 up, so 6500 reads "6.50
    // kHz". Fractions show as percent: 0.42 reads "42 %".
    const Case cases[] = {
        { cutoff, 999.0f, "999 Hz" },    { cutoff, 1000.0f, "1.00 kHz" },
        { cutoff, 6500.0f, "6.50 kHz" }, { cutoff, 18000.0f, "18.00 kHz" },
        { rate, 0.22f, "0.22 Hz" },      { output, -3.5f, "-3.5 dB" },
        { output, 0.0f, "0.0 dB" },      { timeA, 340.0f, "340 ms" },
        { feedback, 0.42f, "42 %" },     { mix, 1.0f, "100 %" },
    };

    for (const auto& c : cases)
    {
        setPlain(knobIds[c.knob], c.value);
        EXPECT_EQ(textBox(editor->knobs[(size_t) c.knob]).getText(), c.text) << knobIds[c.knob];
    }
}

TEST_F(EditorFrame, TypedValuesAreLimitedAndSnapped)
{
    struct Case
    {
        int knob;
        const char* typed;
        float value;      // what the parameter holds afterwards
        const char* text; // what the box shows afterwards
    };
    // "2.5" with no unit is 2.5 Hz, raised to the 80 Hz minimum. "30k" is lowered to 18000. A bare
    // number on a percent knob is a percent: "0.42" gives 0.0042, snapped to 0.004 and shown "0.4
    // %". Also, "90" gives 0.9, limited to 0.85.
    const Case cases[] = {
        { cutoff, "2.5k", 2500.0f, "2.50 kHz" },
        { cutoff, "2.5 kHz", 2500.0f, "2.50 kHz" },
        { cutoff, "2.5 KHZ", 2500.0f, "2.50 kHz" },
        { cutoff, "2500", 2500.0f, "2.50 kHz" },
        { cutoff, "2.5", 80.0f, "80 Hz" },
        { cutoff, "30k", 18000.0f, "18.00 kHz" },
        { cutoff, "6.54 kHz", 6540.0f, "6.54 kHz" },
        { feedback, "42", 0.42f, "42 %" },
        { fold, "42 %", 0.42f, "42 %" },
        { space, "0.42", 0.004f, "0.4 %" },
        { feedback, "90", 0.85f, "85 %" },
        { timeA, "2k", 20.0f, "20 ms" },
        { timeB, "nothing", 20.0f, "20 ms" },
        { rate, "0.01", 0.05f, "0.05 Hz" },
        { output, "-3.5 dB", -3.5f, "-3.5 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(knobIds[c.knob]) + " <- " + c.typed);
        auto& knob = editor->knobs[(size_t) c.knob];

        // Start away from the expected value so the typed text has to move it.
        setPlain(knobIds[c.knob],
                 (float) (c.value == (float) knob.getMaximum() ? knob.getMinimum() : knob.getMaximum()));
        // Types into the knob's box, so the knob reads and limits the value itself.
        type(knob, c.typed);

        EXPECT_NEAR(plain(knobIds[c.knob]), c.value, 1e-6f);
        EXPECT_EQ(textBox(knob).getText(), c.text);
    }
}

// Text that does not start with a number reads as 0, which the knob then limits to its range,
// although juce::String reads "nan" and "inf" as numbers. A number too large for a double is
// still a number, and is limited too.
TEST_F(EditorFrame, TypedTextThatIsNotANumberReadsAsZero)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    // "1e999" overflows to infinity, and the knob's range then limits it to its end.
    const std::pair<const char*, float> cases[] = {
        { "nan", 0.0f },        { "NaN ms", 0.0f }, { "-nan", 0.0f },
        { "inf", 0.0f },        { "-INF %", 0.0f }, { "+infinity", 0.0f },
        { "Infinity k", 0.0f }, { "1e999", inf },   { "-1e999", -inf },
    };

    for (int i = 0; i < Editor::numKnobs; ++i)
    {
        auto& knob = editor->knobs[(size_t) i];
        const auto range = processor.apvts.getParameterRange(knobIds[i]);

        for (const auto& [typed, reads] : cases)
        {
            SCOPED_TRACE(juce::String(knobIds[i]) + " <- " + typed);
            // The value the knob must end on: the reading limited and snapped by the parameter's
            // range.
            const float expected = range.snapToLegalValue(reads);

            // Start at the other end, so the typed text has to move the knob.
            setPlain(knobIds[i], expected == range.start ? range.end : range.start);
            uitest::typeIntoBox(knob, typed);

            EXPECT_EQ(plain(knobIds[i]), expected);
            EXPECT_EQ((float) knob.getValue(), expected);
            // The box must show the same text the knob's own formatter gives for that value.
            EXPECT_EQ(textBox(knob).getText(), knobText(i, expected));
            uitest::render(knob); // draws its arc from the value
        }
    }
}

// The knobs keep the wheel; only the hardware panel hands it on to its list.
TEST_F(EditorFrame, KnobsKeepTheWheel)
{
    for (int i = 0; i < Editor::numKnobs; ++i)
    {
        auto& knob = editor->knobs[(size_t) i];
        const float before = plain(knobIds[i]);

        // One wheel notch at the knob's centre, above its text box, must lower the value.
        uitest::wheelNotchAt(knob, { knob.getWidth() / 2, (knob.getHeight() - knob.getTextBoxHeight()) / 2 });
        EXPECT_LT(plain(knobIds[i]), before) << knobIds[i];
    }
}

TEST_F(EditorFrame, RezuControlSwapsKnobsForThePanel)
{
    setPlain("series", 1.0f);
    setPlain("bypass", 1.0f);
    setPlain("cutoff", 1234.0f);
    ASSERT_TRUE(editor->seriesButton.getToggleState());
    ASSERT_TRUE(editor->bypassButton.getToggleState());

    // Toggling on hides every knob and disables the preset, series and bypass controls. Their
    // states and the parameters stay as set.
    click(editor->rezuButton);

    EXPECT_TRUE(editor->rezuButton.getToggleState());
    EXPECT_TRUE(editor->rezuPanel.isVisible());
    for (auto& knob : editor->knobs)
        EXPECT_FALSE(knob.isVisible());
    EXPECT_FALSE(editor->presetBox.isEnabled());
    EXPECT_FALSE(editor->seriesButton.isEnabled());
    EXPECT_FALSE(editor->bypassButton.isEnabled());
    EXPECT_TRUE(editor->seriesButton.getToggleState());
    EXPECT_TRUE(editor->bypassButton.getToggleState());
    EXPECT_EQ(plain("cutoff"), 1234.0f);
    EXPECT_EQ(plain("series"), 1.0f);
    EXPECT_EQ(plain("bypass"), 1.0f);

    click(editor->rezuButton);

    EXPECT_FALSE(editor->rezuPanel.isVisible());
    for (auto& knob : editor->knobs)
    {
        EXPECT_TRUE(knob.isVisible());
        EXPECT_TRUE(knob.isEnabled());
    }
    EXPECT_TRUE(editor->presetBox.isEnabled());
    EXPECT_TRUE(editor->seriesButton.isEnabled());
    EXPECT_TRUE(editor->bypassButton.isEnabled());
    EXPECT_TRUE(editor->seriesButton.getToggleState());
    EXPECT_TRUE(editor->bypassButton.getToggleState());
    // The box shows the value set while hidden: 1234 Hz as "1.23 kHz".
    EXPECT_EQ(textBox(editor->knobs[cutoff]).getText(), "1.23 kHz");
    EXPECT_EQ(plain("cutoff"), 1234.0f);
}

TEST_F(EditorFrame, ButtonsDriveTheirParameters)
{
    click(editor->seriesButton);
    EXPECT_EQ(plain("series"), 1.0f);
    // Besides the raw parameter, the processor's settings reflect the change.
    EXPECT_TRUE(processor.settings().series);

    click(editor->bypassButton);
    EXPECT_EQ(plain("bypass"), 1.0f);
    EXPECT_TRUE(processor.settings().bypass);

    click(editor->seriesButton);
    EXPECT_EQ(plain("series"), 0.0f);
}

TEST_F(EditorFrame, PresetBoxAppliesThePreset)
{
    setPlain("bypass", 1.0f);
    editor->presetBox.setSelectedId(3, juce::sendNotificationSync); // "03  Prism Cascade"

    EXPECT_EQ(editor->presetBox.getText(), "03  Prism Cascade");
    // Preset 3 sets delay, cutoff, rate and series. Bypass keeps the 1 it had before.
    EXPECT_FLOAT_EQ(plain("timeA"), 125.0f);
    EXPECT_FLOAT_EQ(plain("cutoff"), 9500.0f);
    EXPECT_FLOAT_EQ(plain("rate"), 0.7f);
    EXPECT_EQ(plain("series"), 1.0f);
    EXPECT_EQ(plain("bypass"), 1.0f);
    EXPECT_TRUE(editor->seriesButton.getToggleState());
    EXPECT_EQ(editor->knobs[timeA].getValue(), 125.0);
    EXPECT_EQ(textBox(editor->knobs[cutoff]).getText(), "9.50 kHz");

    // Turning a knob leaves the name, and choosing the shown name again is no change.
    setPlain("timeA", 200.0f);
    editor->presetBox.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(editor->presetBox.getText(), "03  Prism Cascade");
    EXPECT_FLOAT_EQ(plain("timeA"), 200.0f);

    editor->presetBox.setSelectedId(1, juce::sendNotificationSync);
    // Preset 1 brings timeA back to 340 and turns series off, and the button follows.
    EXPECT_FLOAT_EQ(plain("timeA"), 340.0f);
    EXPECT_EQ(plain("series"), 0.0f);
    EXPECT_FALSE(editor->seriesButton.getToggleState());
}

TEST_F(EditorFrame, NewEditorStartsAfresh)
{
    click(editor->rezuButton);
    editor->presetBox.setSelectedId(2, juce::sendNotificationSync);
    editor->animationTime = 3.0f;
    editor.reset();

    editor.reset(dynamic_cast<Editor*>(processor.createEditor()));
    ASSERT_NE(editor, nullptr);
    // The toggle, panel, preset box and animation time are per-editor state, so they start over.
    EXPECT_FALSE(editor->rezuButton.getToggleState());
    EXPECT_FALSE(editor->rezuPanel.isVisible());
    EXPECT_TRUE(editor->knobs[0].isVisible());
    EXPECT_EQ(editor->presetBox.getSelectedId(), 0);
    EXPECT_EQ(editor->animationTime, 0.0f);
    // The knob is read from the parameter, so the value a preset left behind remains.
    EXPECT_FLOAT_EQ((float) editor->knobs[timeA].getValue(), 480.0f); // preset 1 stayed applied
}

TEST_F(EditorFrame, TickIsIdleWhileNotShowing)
{
    ASSERT_FALSE(editor->isShowing());
    for (int i = 0; i < 5; ++i)
        editor->timerCallback();
    EXPECT_EQ(editor->animationTime, 0.0f);
}

// Needs a display; CTest runs it once more under Xvfb.
TEST_F(EditorFrame, TickAdvancesOnlyWhileOnScreen)
{
    // When this variable is set, a missing display fails the test instead of skipping it.
    const bool required =
        juce::SystemStats::getEnvironmentVariable("RIRUDOZI_REQUIRE_DISPLAY", {}).isNotEmpty();
    if (!hasDisplay() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        if (required)
            FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }

    editor->addToDesktop(0);
    editor->setVisible(true);
    ASSERT_TRUE(editor->isShowing());

    for (int i = 0; i < 3; ++i)
        editor->timerCallback();
    // Each tick while showing adds 1/30 s: 3 ticks give 0.1.
    EXPECT_FLOAT_EQ(editor->animationTime, 3.0f / 30.0f);

    editor->setVisible(false);
    editor->timerCallback();
    // A tick while hidden leaves the time where it was.
    EXPECT_FLOAT_EQ(editor->animationTime, 3.0f / 30.0f);

    editor->setVisible(true);
    editor->timerCallback();
    EXPECT_FLOAT_EQ(editor->animationTime, 4.0f / 30.0f);

    // The editor's own 30 Hz timer, through the message loop.
    EXPECT_TRUE(uitest::pumpUntil([this] { return editor->animationTime > 6.5f / 30.0f; }, 2000));
    editor->setVisible(false);
    uitest::pumpFor(10); // a tick already queued may still land
    const float hidden = editor->animationTime;
    uitest::pumpFor(200);
    // After the queued tick has landed, 200 ms hidden must add nothing.
    EXPECT_EQ(editor->animationTime, hidden);

    editor->removeFromDesktop();
}
} // namespace
