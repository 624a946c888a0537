#include "NeonLook.h"
#include "RecordingContext.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float startAngle = 1.2f * pi; // JUCE's default rotary parameters
constexpr float endAngle = 2.8f * pi;

// p at which the value angle is 2π, straight up.
constexpr float twelveOClock = (2.0f * pi - startAngle) / (endAngle - startAngle);

struct Knob
{
    NeonLook look;
    juce::Slider slider{ juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    explicit Knob(juce::Colour accent) { slider.setColour(juce::Slider::rotarySliderFillColourId, accent); }

    std::vector<uitest::RecordingContext::Fill> record(int x, int y, int w, int h, float p)
    {
        uitest::RecordingContext context;
        juce::Graphics g(context);
        look.drawRotarySlider(g, x, y, w, h, p, startAngle, endAngle, slider);
        return std::move(context.fills);
    }

    juce::Image render(int w, int h, float p)
    {
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics g(image);
        look.drawRotarySlider(g, 0, 0, w, h, p, startAngle, endAngle, slider);
        return image;
    }
};

void expectRect(const juce::Rectangle<float>& actual, const juce::Rectangle<float>& expected, float tolerance)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR(actual.getWidth(), expected.getWidth(), tolerance);
    EXPECT_NEAR(actual.getHeight(), expected.getHeight(), tolerance);
}

// Bounds of a ring sector of the given centre radius and stroke width between two
// angles (clockwise from 12 o'clock), with square-cut ends.
juce::Rectangle<float> arcStrokeBounds(float cx, float cy, float radius, float width, float from, float to)
{
    float left = cx, right = cx, top = cy, bottom = cy;
    bool first = true;
    auto add = [&](float angle, float d)
    {
        const float px = cx + d * std::sin(angle);
        const float py = cy - d * std::cos(angle);
        left = first ? px : std::min(left, px);
        right = first ? px : std::max(right, px);
        top = first ? py : std::min(top, py);
        bottom = first ? py : std::max(bottom, py);
        first = false;
    };
    for (float d : { radius - width / 2.0f, radius + width / 2.0f })
    {
        add(from, d);
        add(to, d);
        for (float a = std::ceil(from / (pi / 2.0f)) * (pi / 2.0f); a < to; a += pi / 2.0f)
            add(a, d);
    }
    return { left, top, right - left, bottom - top };
}

juce::Colour fillColour(const uitest::RecordingContext::Fill& f)
{
    EXPECT_TRUE(f.fill.isColour());
    return f.fill.colour;
}
} // namespace

TEST(NeonLook, SetsItsEightColoursOverTheDarkScheme)
{
    NeonLook look;
    juce::LookAndFeel_V4 plain;

    const std::pair<int, juce::uint32> table[] = {
        { juce::Slider::textBoxTextColourId, 0xffdbedf5 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxBackgroundColourId, 0xff0a1821 },
        { juce::ComboBox::backgroundColourId, 0xff0c202c },
        { juce::ComboBox::outlineColourId, 0xff275163 },
        { juce::TextButton::buttonColourId, 0xff102733 },
        { juce::TextButton::buttonOnColourId, 0xff3d2432 },
        { juce::TextButton::textColourOffId, 0xffa9d9e9 },
    };
    for (auto [id, argb] : table)
        EXPECT_EQ(look.findColour(id).getARGB(), argb) << std::hex << id;

    // Everything else is the scheme's.
    for (int id :
         { (int) juce::TextButton::textColourOnId, (int) juce::ToggleButton::tickColourId,
           (int) juce::Label::textColourId, (int) juce::Slider::trackColourId,
           (int) juce::Slider::rotarySliderFillColourId, (int) juce::ResizableWindow::backgroundColourId })
        EXPECT_EQ(look.findColour(id), plain.findColour(id)) << std::hex << id;

    EXPECT_EQ(accents[0], accents[2]); // the delay time and feedback knobs share their blue
}

TEST(NeonLook, KnobGeometryOfA100By80Area)
{
    const juce::Colour accent(0xffffa53d);
    Knob knob(accent);
    auto fills = knob.record(0, 0, 100, 80, twelveOClock);

    // shadow, body, track, glow, value line, pointer
    ASSERT_EQ(fills.size(), 6u);

    EXPECT_EQ(fillColour(fills[0]), juce::Colours::black.withAlpha(0.5f));
    expectRect(fills[0].path.getBounds(), { 21.0f, 14.0f, 62.0f, 62.0f }, 0.01f);

    const auto& body = fills[1].fill;
    ASSERT_TRUE(body.isGradient());
    EXPECT_FALSE(body.gradient->isRadial);
    EXPECT_EQ(body.gradient->point1, juce::Point<float>(19.0f, 9.0f));
    EXPECT_EQ(body.gradient->point2, juce::Point<float>(81.0f, 71.0f));
    EXPECT_EQ(body.gradient->getColourAtPosition(0.0), juce::Colour(0xff29404a));
    EXPECT_EQ(body.gradient->getColourAtPosition(1.0), juce::Colour(0xff040a10));
    expectRect(fills[1].path.getBounds(), { 19.0f, 9.0f, 62.0f, 62.0f }, 0.01f);

    // Both arcs have radius 28 around (50, 40); the track spans the whole sweep,
    // the value arc stops at 12 o'clock.
    EXPECT_EQ(fillColour(fills[2]), juce::Colour(0xff304451));
    expectRect(fills[2].path.getBounds(), arcStrokeBounds(50.0f, 40.0f, 28.0f, 3.0f, startAngle, endAngle),
               0.3f);

    EXPECT_EQ(fillColour(fills[3]), accent.withAlpha(0.15f));
    expectRect(fills[3].path.getBounds(), arcStrokeBounds(50.0f, 40.0f, 28.0f, 9.0f, startAngle, 2.0f * pi),
               0.3f);
    EXPECT_EQ(fillColour(fills[4]), accent);
    expectRect(fills[4].path.getBounds(), arcStrokeBounds(50.0f, 40.0f, 28.0f, 3.0f, startAngle, 2.0f * pi),
               0.3f);

    // The pointer, 2 px thick, from (50, 28.53) up to (50, 18.3).
    EXPECT_EQ(fillColour(fills[5]), juce::Colour(0xffe3f9ff));
    expectRect(fills[5].path.getBounds(), { 49.0f, 18.3f, 2.0f, 28.53f - 18.3f }, 0.01f);

    uitest::savePng(knob.render(100, 80, twelveOClock), "ui_knob_100x80.png");
}

TEST(NeonLook, KnobCentresAndInsetsInItsOwnArea)
{
    Knob knob(juce::Colours::white);

    // A tall area at an offset: the circle takes the smaller side, centred.
    auto fills = knob.record(10, 20, 60, 120, 0.5f);
    ASSERT_GE(fills.size(), 2u);
    expectRect(fills[1].path.getBounds(), { 19.0f, 59.0f, 42.0f, 42.0f }, 0.01f);

    // An area smaller than the inset draws a zero-sized knob instead of an inverted one.
    for (auto& f : knob.record(0, 0, 10, 30, 0.5f))
        EXPECT_LE(f.path.getBounds().getWidth(), 2.5f);
}

TEST(NeonLook, ValueArcAndPointerAtTheEndsOfTheRange)
{
    const juce::Colour accent(0xff00dfa2);
    Knob knob(accent);

    struct Case
    {
        float p;
        float pointerAngle;
    };
    for (auto [p, pointerAngle] : { Case{ 0.0f, startAngle }, Case{ 1.0f, endAngle } })
    {
        SCOPED_TRACE(p);
        auto fills = knob.record(0, 0, 100, 80, p);
        ASSERT_FALSE(fills.empty());

        // The pointer's outline is centred on the segment from 37 % to 70 % of r along the value angle.
        const auto centre = fills.back().path.getBounds().getCentre();
        const float mid = 0.5f * (0.37f + 0.7f) * 31.0f;
        EXPECT_NEAR(centre.x, 50.0f + mid * std::sin(pointerAngle), 0.01f);
        EXPECT_NEAR(centre.y, 40.0f - mid * std::cos(pointerAngle), 0.01f);

        // Pixels on the arc at 12 o'clock, 9 o'clock and 3 o'clock: track colour
        // with no value, the accent once the arc covers the whole sweep.
        const auto image = knob.render(100, 80, p);
        for (auto [px, py] : { std::pair{ 50, 12 }, std::pair{ 22, 40 }, std::pair{ 78, 40 } })
        {
            const auto expected = p == 0.0f ? juce::Colour(0xff304451) : accent;
            EXPECT_LE(uitest::colourDistance(image.getPixelAt(px, py), expected), 2)
                << px << "," << py << ": " << image.getPixelAt(px, py).toDisplayString(true);
        }

        // At p = 0 nothing in the accent colour reaches the image.
        int accentPixels = 0;
        for (int py = 0; py < 80; ++py)
            for (int px = 0; px < 100; ++px)
                if (uitest::colourDistance(image.getPixelAt(px, py), accent) <= 40)
                    ++accentPixels;
        if (p == 0.0f)
            EXPECT_EQ(accentPixels, 0);
        else
            EXPECT_GT(accentPixels, 200);
    }
}

TEST(NeonLook, GlowKeepsItsAlphaWhileTheLineKeepsTheAccents)
{
    const auto accent = juce::Colour(0xff5bcfff).withAlpha(0.4f);
    Knob knob(accent);
    auto fills = knob.record(0, 0, 100, 80, 0.75f);
    ASSERT_EQ(fills.size(), 6u);
    EXPECT_EQ(fillColour(fills[3]), accent.withAlpha(0.15f));
    EXPECT_EQ(fillColour(fills[4]), accent);
    // Glow and line stroke the same arc, so the line lies centred on the glow.
    const float a = startAngle + 0.75f * (endAngle - startAngle);
    expectRect(fills[3].path.getBounds(), arcStrokeBounds(50.0f, 40.0f, 28.0f, 9.0f, startAngle, a), 0.3f);
    expectRect(fills[4].path.getBounds(), arcStrokeBounds(50.0f, 40.0f, 28.0f, 3.0f, startAngle, a), 0.3f);
}

TEST(NeonLook, KnobReadsOnlyTheSlidersOwnAccent)
{
    // A colour set on a parent component must not reach the knob.
    juce::Component parent;
    Knob knob(juce::Colours::red);
    knob.slider.removeColour(juce::Slider::rotarySliderFillColourId);
    parent.setColour(juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    parent.addChildComponent(knob.slider);

    auto fills = knob.record(0, 0, 100, 80, 1.0f);
    ASSERT_EQ(fills.size(), 6u);
    EXPECT_EQ(fillColour(fills[4]), knob.look.findColour(juce::Slider::rotarySliderFillColourId));
}

TEST(NeonLook, ToggleTextButtonColoursOnAndOff)
{
    NeonLook look;
    juce::LookAndFeel_V4 plain;
    juce::TextButton button("BYPASS");
    button.setLookAndFeel(&look);
    button.setClickingTogglesState(true);
    button.setBounds(0, 0, 120, 30);

    struct Case
    {
        bool on;
        juce::uint32 background;
        juce::Colour text;
    };
    for (auto [on, background, text] :
         { Case{ false, 0xff102733, juce::Colour(0xffa9d9e9) },
           Case{ true, 0xff3d2432, plain.findColour(juce::TextButton::textColourOnId) } })
    {
        SCOPED_TRACE(on);
        button.setToggleState(on, juce::dontSendNotification);

        // The V4 button body takes the button colour at 0.9 saturation (no keyboard focus).
        const auto image = uitest::render(button);
        const auto expected = juce::Colour(background).withMultipliedSaturation(0.9f);
        EXPECT_LE(uitest::colourDistance(image.getPixelAt(6, 15), expected), 2)
            << image.getPixelAt(6, 15).toDisplayString(true);

        // Text pixels are the text colour (the brightest pixel of the label area).
        juce::Colour brightest;
        for (int py = 8; py < 22; ++py)
            for (int px = 30; px < 90; ++px)
                if (image.getPixelAt(px, py).getBrightness() > brightest.getBrightness())
                    brightest = image.getPixelAt(px, py);
        EXPECT_LE(uitest::colourDistance(brightest, text), 12) << brightest.toDisplayString(true);
    }
    button.setLookAndFeel(nullptr);
}
