// The signal-flow picture that forms the editor's background. It is drawn in
// full at every repaint from the animation clock, one settings snapshot and
// the engine's meters; nothing is cached between frames.

#include "Editor.h"
#include "PlainFont.h"

#include <cmath>

namespace
{
namespace colours
{
// Stage colours; each matches the accent of the knob that belongs to it.
const juce::Colour delayA{ 0xff35a8ff };
// Stage colours come first; the chrome colours below fill the background, grid, headings and the
// parts of a node that carry no stage colour.
const juce::Colour delayB{ 0xff5bcfff };
const juce::Colour filter{ 0xffffa53d };
const juce::Colour wavefolder{ 0xfffa66bf };
const juce::Colour space{ 0xffaa71ff };
const juce::Colour lfo{ 0xff00dfa2 };
const juce::Colour io{ 0xffb9d3df };

const juce::Colour background{ 0xff071018 };
const juce::Colour grid{ 0xff10232e };
const juce::Colour title{ 0xff8beaff };
const juce::Colour subtitle{ 0xff7ea7b9 };
const juce::Colour modeLine{ 0xffc7e6f3 };
const juce::Colour bypassed{ 0xffffc276 };
const juce::Colour legend{ 0xff6d91a3 };
const juce::Colour separator{ 0xff17313e };
const juce::Colour footer{ 0xff80bbcd };
const juce::Colour nodeBody{ 0xff0b1924 };
const juce::Colour barTrack{ 0xff21313e };
} // namespace colours

// Captions over the eight rotary knobs, placed by paint at the same 20 + 144 * i columns that
// resized gives the knobs.
constexpr std::array<const char*, 8> knobCaptions{
    "DELAY A", "DELAY B", "FEEDBACK", "FILTER", "WAVEFOLDER", "SPACE", "MOTION", "MASTER MIX",
};

// Selects the formula node draws; any other value falls to the default branch and draws a plain
// sine.
enum WaveKind
{
    sine = 0,
    foldedTriangle = 1,
    echoBursts = 2
};

void drawText(juce::Graphics& g, const juce::String& text, juce::Colour colour, float height,
              juce::Rectangle<float> area, juce::Justification placement)
{
    g.setColour(colour);
    g.setFont(plainFont(height));
    g.drawText(text, area, placement, true);
}

constexpr auto left = juce::Justification::centredLeft;
constexpr auto right = juce::Justification::centredRight;
constexpr auto centre = juce::Justification::centred;

// Fractional part; for the non-negative inputs used here it lies in [0, 1), e.g. 2.7 gives 0.7 and
// 4.0 gives 0.
float fraction(float x)
{
    return x - std::trunc(x);
}
} // namespace

void Editor::paint(juce::Graphics& g)
{
    g.fillAll(colours::background);

    // Grid lines every 20 px: 58 vertical ones from x = 20 to 1160 and 19 horizontal ones from y =
    // 112 to 472, covering the picture above the knob row.
    g.setColour(colours::grid);
    for (int x = 20; x <= 1160; x += 20)
        g.drawVerticalLine(x, 112.0f, 480.0f);
    for (int y = 112; y <= 472; y += 20)
        g.drawHorizontalLine(y, 20.0f, 1160.0f);

    drawText(g, "M I R A N E L", colours::title, 30.0f, { 24, 14, 300, 42 }, left);
    drawText(g, "PARALLEL FABRIC  /  NATIVE AUDIO", colours::subtitle, 12.0f, { 27, 58, 450, 20 }, left);
    drawText(g, rezuButton.getToggleState() ? "REZU / HARDWARE AUTOMATION" : "ONE SOURCE / MULTIPLE TEXTURES",
             colours::modeLine, 15.0f, { 24, 94, 500, 24 }, left);

    // One copy of the settings per frame, so bypass, series, mix, rate and motion agree across
    // every cable and text drawn below.
    const Settings s = processorRef.settings();

    if (s.bypass)
        drawText(g, "BYPASS / DRY SIGNAL", colours::bypassed, 13.0f, { 795, 94, 365, 24 }, right);
    else
        drawText(g, "STEREO DSP  /  2x WAVEFOLDER", colours::lfo, 13.0f, { 795, 94, 365, 24 }, right);

    // Each meter is loaded at the moment its cable or node is drawn; the audio
    // thread may move it between two loads of one frame.
    auto& levels = processorRef.engine.levels;
    auto level = [&levels](int k) { return levels[(size_t) k].load(std::memory_order_relaxed); };

    // Cable anchors: the right edge of the AUDIO IN node (30 + 148 = 178, half its 78 px height
    // below 260 = 299) and the centre of the MIX circle (855 + 10, 289 + 10).
    const juce::Point<float> input{ 178, 299 };
    const juce::Point<float> mixPoint{ 865, 299 };

    // Cables go first so the node bodies and the MIX circle painted afterwards cover their ends.
    cable(g, input, { 300, 210 }, colours::io, level(0));
    // In series Delay B is fed from Delay A, not from the input, so the input cable to B is not
    // drawn.
    if (!s.series)
        cable(g, input, { 550, 210 }, colours::io, level(0));
    // The dry path is lit in proportion to 1 - mix unless bypassed; with mix at 1.0 its level is 0
    // and the cable stays dim.
    cable(g, input, mixPoint, colours::io, s.bypass ? level(0) : (1.0f - s.mix) * level(0));
    cable(g, { 480, 210 }, s.series ? juce::Point<float>{ 550, 210 } : mixPoint, colours::delayA, level(1));
    cable(g, { 730, 210 }, mixPoint, colours::delayB, level(2));
    cable(g, input, { 300, 340 }, colours::io, level(0));
    // The meter numbers follow the node calls below: 4 is the wavefolder and 3 the filter, so the
    // fold-to-filter cable uses 4 and the filter-to-mix cable 3.
    cable(g, { 480, 340 }, { 550, 340 }, colours::wavefolder, level(4));
    cable(g, { 730, 340 }, mixPoint, colours::filter, level(3));
    cable(g, mixPoint, { 955, 299 }, colours::io, level(6));
    cable(g, { 730, 432 }, mixPoint, colours::space, level(5));

    node(g, "AUDIO IN", { 30, 260, 148, 78 }, colours::io, 0, sine);
    node(g, "DELAY A", { 300, 170, 180, 80 }, colours::delayA, 1, echoBursts);
    node(g, "DELAY B", { 550, 170, 180, 80 }, colours::delayB, 2, echoBursts);
    node(g, "WAVEFOLDER", { 300, 300, 180, 80 }, colours::wavefolder, 4, foldedTriangle);
    node(g, "FILTER + VCA", { 550, 300, 180, 80 }, colours::filter, 3, sine);
    node(g, "WET BUS / SPACE", { 550, 400, 180, 70 }, colours::space, 5, sine);
    node(g, "AUDIO OUT", { 955, 260, 180, 78 }, colours::io, 6, sine);

    g.setColour(colours::io);
    g.fillEllipse(855.0f, 289.0f, 20.0f, 20.0f);
    drawText(g, "MIX", colours::io, 12.0f, { 834, 317, 70, 25 }, centre);

    drawText(g, "LFO", colours::lfo, 15.0f, { 310, 417, 80, 25 }, left);
    // Rate with two decimals and motion as a whole percentage, e.g. 0.5 and 0.25 give "0.50 Hz /
    // 25 %".
    drawText(g, juce::String(s.rate, 2) + " Hz / " + juce::String(s.motion * 100.0f, 0) + " %", colours::lfo,
             13.0f, { 310, 444, 225, 20 }, left);

    drawText(g, "Waves: visual signatures / Bars: measured signal", colours::legend, 12.0f,
             { 24, 493, 650, 20 }, left);

    g.setColour(colours::separator);
    g.drawHorizontalLine(526, 20.0f, 1160.0f);

    for (int i = 0; i < (int) knobCaptions.size(); ++i)
        drawText(g, knobCaptions[(size_t) i], juce::Colour(accents[(size_t) i]), 12.0f,
                 { 20.0f + 144.0f * (float) i, 532, 136, 22 }, centre);

    drawText(g, "LFO RATE", colours::lfo, 11.0f, { 177, 707, 82, 30 }, left);
    drawText(g, "OUTPUT", colours::io, 11.0f, { 483, 707, 70, 30 }, left);
    drawText(g, "MIRANEL  /  v0.1", colours::footer, 13.0f, { 914, 705, 235, 35 }, right);
}

void Editor::cable(juce::Graphics& g, juce::Point<float> start, juce::Point<float> end, juce::Colour colour,
                   float level)
{
    // Horizontal tangents at both ends, whatever the positions.
    juce::Path path;
    path.startNewSubPath(start);
    // Control points 65 px right of the start and 65 px left of the end give the S-curve.
    path.cubicTo(start.x + 65.0f, start.y, end.x - 65.0f, end.y, end.x, end.y);

    g.setColour(colour.withAlpha(0.24f));
    g.strokePath(path, juce::PathStrokeType(2.0f));

    // Written so that a level that is not a number leaves the cable dim.
    if (!(level > 0.0001f))
        return;

    g.setColour(colour.withAlpha(0.85f));
    g.strokePath(path, juce::PathStrokeType(1.6f));

    // Three dots a third of the length apart; every cable takes the same
    // 1 / 0.18 s for one passage, long or short.
    const float length = path.getLength();
    for (int k = 0; k < 3; ++k)
    {
        // Phase advances 0.18 per second of animation time; at 2.0 s the three dots sit at 0.36,
        // 0.69 and 0.03 of the length.
        const float phase = fraction(0.18f * animationTime + (float) k / 3.0f);
        const auto point = path.getPointAlongPath(length * phase);
        g.fillEllipse(point.x - 2.5f, point.y - 2.5f, 5.0f, 5.0f);
    }
}

void Editor::node(juce::Graphics& g, juce::String title, juce::Rectangle<float> box, juce::Colour colour,
                  int meterIndex, int waveKind)
{
    g.setColour(colours::nodeBody);
    g.fillRoundedRectangle(box, 7.0f);
    g.setColour(colour.withAlpha(0.8f));
    g.drawRoundedRectangle(box, 7.0f, 1.3f);

    // Title strip of 26 px across the top, inset 11 px each side; the width is clamped at 0 for a
    // box under 22 px wide.
    drawText(g, title, colour, 13.0f,
             { box.getX() + 11.0f, box.getY(), juce::jmax(box.getWidth() - 22.0f, 0.0f), 26.0f }, left);

    const float waveLeft = box.getX() + 12.0f;
    const float waveWidth = box.getWidth() - 24.0f;
    const float mid = box.getY() + 43.0f;

    juce::Path wave;
    for (int n = 0; n < 100; ++n)
    {
        const float t = (float) n / 99.0f;
        // The phase spans 12 radians across the width and falls by 2 rad per second of animation
        // time, so the pattern drifts right.
        const float a = 12.0f * t - 2.0f * animationTime;
        float v;

        switch (waveKind)
        {
        case foldedTriangle:
            // asin(sin(x)) is a triangle wave between -pi/2 and pi/2; scaled by 0.65 it peaks at
            // about 1.02.
            v = 0.65f * std::asin(std::sin(2.0f * a));
            break;
        case echoBursts:
            // Four bursts across the width, each restarting at full height and decaying to
            // exp(-3), about 0.05, before the next.
            v = std::sin(2.0f * a) * std::exp(-3.0f * fraction(4.0f * t));
            break;
        default:
            v = std::sin(a);
            break;
        }

        // The trace swings 9 px either side of the centre line, which sits 43 px below the top of
        // the box.
        const juce::Point<float> point{ waveLeft + t * waveWidth, mid + 9.0f * v };
        if (n == 0)
            wave.startNewSubPath(point);
        else
            wave.lineTo(point);
    }

    g.setColour(colour.withAlpha(0.8f));
    g.strokePath(wave, juce::PathStrokeType(1.4f));

    // The bar is full from 0.625 up; a meter that is not a number shows empty.
    const float m = processorRef.engine.levels[(size_t) meterIndex].load(std::memory_order_relaxed);
    // Example: a meter of 0.3 fills 0.48 of the bar and 0.8 is clamped to full; zero and negative
    // meters fill nothing.
    const float filled = 1.6f * m > 0.0f ? juce::jmin(1.6f * m, 1.0f) : 0.0f;
    // A 3 px bar 10 px above the bottom edge; the darker track drawn first shows the unfilled
    // rest.
    const float barY = box.getBottom() - 10.0f;

    g.setColour(colours::barTrack);
    g.fillRect(waveLeft, barY, waveWidth, 3.0f);
    g.setColour(colour);
    g.fillRect(waveLeft, barY, waveWidth * filled, 3.0f);
}
