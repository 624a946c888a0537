/*
 * Checks the editor's signal-flow picture by rendering it and sampling pixels. It does not compare
 * whole images. strength measures how far a pixel has moved from the background toward an expected
 * colour, and cableAt sorts that into absent, dim or lit at the middle of a cable's curve. The
 * cable and node tables give each path's ends, colour and the index of the engine meter that
 * drives it. showsText redraws a string on plain background with the same font and requires exact
 * pixel equality, skipping the background grid. Tests set parameters and meter levels through the
 * EditorFixture, then call picture() for a fresh render.
 */
#include "EditorFixture.h"
#include "PlainFont.h"

#include <cmath>

namespace
{
const juce::Colour background{ 0xff071018 };
const juce::Colour nodeBody{ 0xff0b1924 };
const juce::Colour barTrack{ 0xff21313e };
const juce::Colour io{ 0xffb9d3df };
const juce::Colour delayA{ 0xff35a8ff };
const juce::Colour delayB{ 0xff5bcfff };
const juce::Colour filter{ 0xffffa53d };
const juce::Colour wavefolder{ 0xfffa66bf };
const juce::Colour space{ 0xffaa71ff };
const juce::Colour lfo{ 0xff00dfa2 };

// How strongly `colour` shows over the background around a pixel, largest in
// the square of the given radius: 0 not at all, 1 fully.
float strength(const juce::Image& image, juce::Point<float> at, juce::Colour colour, int radius = 1)
{
    // The difference between the expected colour and the background is the direction in which
    // strength measures each pixel.
    const float dr = colour.getFloatRed() - background.getFloatRed();
    const float dg = colour.getFloatGreen() - background.getFloatGreen();
    const float db = colour.getFloatBlue() - background.getFloatBlue();
    const float norm = dr * dr + dg * dg + db * db;

    float best = 0.0f;
    // Scans the square from at - radius to at + radius in both axes. Radius 1 checks 9 pixels and
    // radius 0 checks only the one pixel.
    for (int y = (int) at.y - radius; y <= (int) at.y + radius; ++y)
        for (int x = (int) at.x - radius; x <= (int) at.x + radius; ++x)
        {
            const auto p = image.getPixelAt(x, y);
            // Projects the pixel's offset from the background onto the colour's offset and divides
            // by its squared length. The background scores 0, the exact colour scores 1 and an
            // even blend of the two scores 0.5.
            const float s = ((p.getFloatRed() - background.getFloatRed()) * dr +
                             (p.getFloatGreen() - background.getFloatGreen()) * dg +
                             (p.getFloatBlue() - background.getFloatBlue()) * db) /
                            norm;
            // best starts at 0, so a pixel shifted away from the colour counts as 0, not as a
            // negative strength.
            best = juce::jmax(best, s);
        }
    return best;
}

enum class Cable
{
    absent,
    dim,
    lit
};

Cable cableAt(const juce::Image& image, juce::Point<float> at, juce::Colour colour)
{
    const float s = strength(image, at, colour);
    // Below 0.12 counts as no cable, 0.12 up to 0.5 as a dimmed cable, and 0.5 or more as lit.
    return s < 0.12f ? Cable::absent : (s < 0.5f ? Cable::dim : Cable::lit);
}

const char* name(Cable c)
{
    return c == Cable::absent ? "absent" : (c == Cable::dim ? "dim" : "lit");
}

// The middle of a cable: the curve leaves and reaches its ends horizontally,
// with its control points 65 px in from either end.
juce::Point<float> middle(juce::Point<float> p, juce::Point<float> q)
{
    // This is the cubic Bezier at t = 0.5 with control points p + (65, 0) and q - (65, 0). From
    // input (178, 299) to (300, 210), x = (178 + 3·243 + 3·235 + 300) / 8 = 239. Because the
    // control points share their ends' heights, y is simply the mean, 254.5.
    return { (p.x + 3.0f * (p.x + 65.0f) + 3.0f * (q.x - 65.0f) + q.x) / 8.0f, (p.y + q.y) / 2.0f };
}

struct CableRow
{
    juce::Point<float> start, end;
    juce::Colour colour;
    // Index into processor.engine.levels of the meter whose level lights this cable or node.
    int meter;
};

const juce::Point<float> input{ 178, 299 };
const juce::Point<float> mixPoint{ 865, 299 };

// With SERIES off. The dry cable (third) is gated by (1 - mix) x input.
const CableRow cables[] = {
    { input, { 300, 210 }, io, 0 },
    { input, { 550, 210 }, io, 0 },
    { input, mixPoint, io, 0 },
    { { 480, 210 }, mixPoint, delayA, 1 },
    { { 730, 210 }, mixPoint, delayB, 2 },
    { input, { 300, 340 }, io, 0 },
    { { 480, 340 }, { 550, 340 }, wavefolder, 4 },
    { { 730, 340 }, mixPoint, filter, 3 },
    { mixPoint, { 955, 299 }, io, 6 },
    { { 730, 432 }, mixPoint, space, 5 },
};

struct NodeRow
{
    juce::Rectangle<int> box;
    juce::Colour colour;
    int meter;
};

// Each box is a node's rectangle in the editor; its level bar is drawn along the bottom edge.
const NodeRow nodes[] = {
    { { 30, 260, 148, 78 }, io, 0 },      { { 300, 170, 180, 80 }, delayA, 1 },
    { { 550, 170, 180, 80 }, delayB, 2 }, { { 300, 300, 180, 80 }, wavefolder, 4 },
    { { 550, 300, 180, 80 }, filter, 3 }, { { 550, 400, 180, 70 }, space, 5 },
    { { 955, 260, 180, 78 }, io, 6 },
};

bool onGrid(int x, int y)
{
    // Grid lines are 20 px apart, starting at x 20 and y 112. Vertical lines run down to y 479 and
    // horizontal lines up to y 472, all within x 20 to 1160.
    const bool vertical = x >= 20 && x <= 1160 && x % 20 == 0 && y >= 112 && y < 480;
    const bool horizontal = y >= 112 && y <= 472 && (y - 112) % 20 == 0 && x >= 20 && x < 1160;
    return vertical || horizontal;
}

// True when the rectangle shows exactly the given text on the plain
// background, apart from the grid lines that run through it.
::testing::AssertionResult showsText(const juce::Image& image, const juce::String& text, juce::Colour colour,
                                     float height, juce::Rectangle<float> area, juce::Justification placement)
{
    // The reference image is a fresh render of the text alone, at the same size as the picture so
    // both share coordinates.
    juce::Image reference(juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g(reference);
        g.fillAll(background);
        g.setColour(colour);
        g.setFont(plainFont(height));
        g.drawText(text, area, placement, true);
    }

    int ink = 0;
    int mismatches = 0;
    const auto pixels = area.getSmallestIntegerContainer();
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
        {
            // Grid pixels are skipped because the reference draws no grid.
            if (onGrid(x, y))
                continue;
            const auto want = reference.getPixelAt(x, y);
            // ink counts reference pixels the text touched. If there are none, the comparison
            // would pass on an empty area, so it fails instead.
            if (want != background)
                ++ink;
            // Any difference fails, including anti-aliased edge pixels, so font, size, area and
            // justification must all match the editor's drawing.
            if (image.getPixelAt(x, y) != want)
                ++mismatches;
        }

    if (ink == 0)
        return ::testing::AssertionFailure() << "the reference text left no ink";
    if (mismatches > 0)
        return ::testing::AssertionFailure() << mismatches << " pixels differ from \"" << text << "\"";
    return ::testing::AssertionSuccess();
}

using SignalFlow = EditorFixture;

TEST_F(SignalFlow, TenCablesInParallelNineInSeries)
{
    // Every meter at 0.5 with mix 0 opens the dry cable's gate, (1 - 0) × 0.5, so all ten cables
    // should be lit.
    setLevels(0.5f);
    setPlain("mix", 0.0f);

    const auto parallel = picture();
    for (const auto& c : cables)
        EXPECT_EQ(cableAt(parallel, middle(c.start, c.end), c.colour), Cable::lit)
            << c.start.toString() << " -> " << c.end.toString();

    // In series, the input-to-delay-B and delay-A-to-mix cables disappear. Delay A instead feeds
    // delay B along the short run from x 480 to 550, sampled at 535.
    setPlain("series", 1.0f);
    const auto series = picture();
    EXPECT_EQ(cableAt(series, middle(input, { 550, 210 }), io), Cable::absent) << "input to delay B";
    EXPECT_EQ(cableAt(series, middle({ 480, 210 }, mixPoint), delayA), Cable::absent) << "delay A to the mix";
    EXPECT_EQ(cableAt(series, { 535, 210 }, delayA), Cable::lit) << "delay A into delay B";
    for (const auto& c : cables)
    {
        // This skips the cables series mode removes, the delay A one and the one into delay B's
        // input, and expects the rest lit.
        if (c.colour != delayA && c.end != juce::Point<float>{ 550, 210 })
        {
            EXPECT_EQ(cableAt(series, middle(c.start, c.end), c.colour), Cable::lit) << c.start.toString();
        }
    }
}

TEST_F(SignalFlow, EachCableFollowsItsOwnMeter)
{
    // With mix 0.42 and only meter 0 at 0.5, the dry gate is 0.58 × 0.5 = 0.29, so the dry cable
    // lights with the other meter-0 cables. With meter 0 at 0, it dims.
    setPlain("mix", 0.42f);

    for (int k = 0; k < 7; ++k)
    {
        setLevels(0.0f);
        // All meters are cleared first, so only cables whose meter is k may light.
        processor.engine.levels[(size_t) k].store(0.5f);
        const auto image = picture();

        for (const auto& c : cables)
            EXPECT_EQ(cableAt(image, middle(c.start, c.end), c.colour),
                      c.meter == k ? Cable::lit : Cable::dim)
                << "meter " << k << ", cable " << c.start.toString() << " -> " << c.end.toString();
    }
}

TEST_F(SignalFlow, DryCableGate)
{
    const auto dry = middle(input, mixPoint);
    struct Case
    {
        bool bypass;
        float mix;
        float input;
        Cable expected;
    };
    // Bypass lights the dry cable whenever input is present, even at mix 1. At mix 0.5, an input
    // of 0.0002 gives 0.0001, not above the threshold, so it stays dim. An input of 0.0003 gives
    // 0.00015, which lights it.
    const Case cases[] = {
        { false, 1.0f, 1.0f, Cable::dim },    { false, 0.0f, 0.2f, Cable::lit },
        { false, 0.0f, 0.0f, Cable::dim },    { true, 1.0f, 0.2f, Cable::lit },
        { true, 1.0f, 0.0f, Cable::dim },     { false, 0.5f, 0.0002f, Cable::dim },
        { false, 0.5f, 0.0003f, Cable::lit },
    };

    for (const auto& c : cases)
    {
        setPlain("bypass", c.bypass ? 1.0f : 0.0f);
        setPlain("mix", c.mix);
        setLevels(0.0f);
        processor.engine.levels[0].store(c.input);

        const auto got = cableAt(picture(), dry, io);
        EXPECT_EQ(got, c.expected) << "bypass " << c.bypass << " mix " << c.mix << " input " << c.input
                                   << ": " << name(got);
    }
}

TEST_F(SignalFlow, GateOpensStrictlyAboveOneTenThousandth)
{
    const auto toDelayA = middle(input, { 300, 210 });
    // 0.0001 itself stays dim, 0.00011 lights, and NaN stays dim.
    const std::pair<float, Cable> cases[] = {
        { 0.0f, Cable::dim },   { 0.0001f, Cable::dim }, { 0.00011f, Cable::lit },
        { 0.001f, Cable::lit }, { 1.0f, Cable::lit },    { std::nanf(""), Cable::dim },
    };

    for (const auto& [level, expected] : cases)
    {
        processor.engine.levels[0].store(level);
        EXPECT_EQ(cableAt(picture(), toDelayA, io), expected) << "level " << level;
    }

    // Lit is lit: the brightness does not grow with the level.
    processor.engine.levels[0].store(0.001f);
    const float quiet = strength(picture(), toDelayA, io);
    processor.engine.levels[0].store(1.0f);
    // Lit uses one fixed brightness, so a quiet level and full level produce the same strength.
    EXPECT_FLOAT_EQ(strength(picture(), toDelayA, io), quiet);
}

TEST_F(SignalFlow, LevelBarsFollowTheirMeters)
{
    for (const auto& n : nodes)
    {
        // The bar is inset 12 px on each side, so a 180 px node has a 156 px bar.
        const int left = n.box.getX() + 12;
        const int width = n.box.getWidth() - 24;
        const int row = n.box.getBottom() - 9; // the middle of the 3 px bar

        // The fill is level / 0.625 of the bar width, capped at full. For a 156 px bar, 0.3125
        // fills 78 px, and both 0.625 and 4.0 fill all 156 px.
        const std::pair<float, int> cases[] = {
            { 0.0f, 0 }, { 0.3125f, width / 2 }, { 0.625f, width }, { 4.0f, width }
        };
        for (const auto& [level, filled] : cases)
        {
            SCOPED_TRACE(juce::String("meter ") + juce::String(n.meter) + " at " + juce::String(level));
            setLevels(0.0f);
            processor.engine.levels[(size_t) n.meter].store(level);
            const auto image = picture();

            if (filled > 0)
            {
                EXPECT_EQ(image.getPixelAt(left, row), n.colour);
                EXPECT_EQ(image.getPixelAt(left + filled - 1, row), n.colour);
            }
            if (filled < width)
            {
                EXPECT_EQ(image.getPixelAt(left + filled, row), barTrack);
            }
            // The last bar pixel is coloured only when the bar is full, and the pixel just past
            // the bar is node body at every level.
            EXPECT_EQ(image.getPixelAt(left + width - 1, row), filled == width ? n.colour : barTrack);
            EXPECT_EQ(image.getPixelAt(left + width, row), nodeBody);
        }
    }
}

TEST_F(SignalFlow, LfoReadout)
{
    // Rate is shown with two decimals. Motion is shown in per cent with up to one decimal and no
    // trailing zeros: 0.25 gives 25 and 0.333 gives 33.3.
    const struct
    {
        float rate, motion;
        const char* text;
    } cases[] = {
        { 0.22f, 0.25f, "0.22 Hz / 25 %" },
        { 8.0f, 0.5f, "8.00 Hz / 50 %" },
        { 0.05f, 0.333f, "0.05 Hz / 33.3 %" },
        { 2.4f, 0.0f, "2.40 Hz / 0 %" },
    };

    for (const auto& c : cases)
    {
        setPlain("rate", c.rate);
        setPlain("motion", c.motion);
        EXPECT_TRUE(showsText(picture(), c.text, lfo, 13.0f, { 310, 444, 225, 20 },
                              juce::Justification::centredLeft));
    }
}

TEST_F(SignalFlow, ModeAndStatusLines)
{
    const juce::Rectangle<float> mode{ 24, 94, 500, 24 };
    const juce::Rectangle<float> status{ 795, 94, 365, 24 };
    const juce::Colour modeColour{ 0xffc7e6f3 };

    const auto knobMode = picture();
    EXPECT_TRUE(showsText(knobMode, "ONE SOURCE / MULTIPLE TEXTURES", modeColour, 15.0f, mode,
                          juce::Justification::centredLeft));
    EXPECT_TRUE(showsText(knobMode, "STEREO DSP  /  2x WAVEFOLDER", lfo, 13.0f, status,
                          juce::Justification::centredRight));

    // Switching to hardware mode through the editor's button changes the mode line and, per the
    // loop below, nothing outside it.
    editor->rezuButton.setToggleState(true, juce::sendNotificationSync);
    const auto hardwareMode = picture();
    EXPECT_TRUE(showsText(hardwareMode, "REZU / HARDWARE AUTOMATION", modeColour, 15.0f, mode,
                          juce::Justification::centredLeft));

    // Nothing else in the picture changes with the mode.
    for (int y = 0; y < knobMode.getHeight(); ++y)
        for (int x = 0; x < knobMode.getWidth(); ++x)
            if (!mode.contains((float) x, (float) y) &&
                knobMode.getPixelAt(x, y) != hardwareMode.getPixelAt(x, y))
                FAIL() << "pixel " << x << ", " << y << " changed outside the mode line";

    // Bypass replaces the status line's text and colour.
    setPlain("bypass", 1.0f);
    EXPECT_TRUE(showsText(picture(), "BYPASS / DRY SIGNAL", juce::Colour(0xffffc276), 13.0f, status,
                          juce::Justification::centredRight));
}

TEST_F(SignalFlow, DotsStartAtThirdsAndTravel)
{
    // The output cable runs straight from x 865 to 955, so its dots can be sampled along one row.
    processor.engine.levels[6].store(1.0f); // the output cable: a straight 90 px run from the mix point
    const float y = 299.0f;

    auto dotAt = [this, y](const juce::Image& image, float x) {
        return strength(image, { x, y - 2.0f }, io, 0) > 0.5f;
    };

    const auto start = picture();
    // At time 0 the dots sit at thirds of the 90 px run: 865, 895 and 925. A point between them,
    // such as 910, shows none.
    EXPECT_TRUE(dotAt(start, 895.0f));
    EXPECT_TRUE(dotAt(start, 925.0f));
    EXPECT_FALSE(dotAt(start, 910.0f));

    // At time 1 each dot has moved 0.18 × 90 = 16.2 px, so 895 becomes 911.2 and 925 becomes
    // 941.2.
    editor->animationTime = 1.0f; // 0.18 of the length on: 16.2 px
    const auto later = picture();
    EXPECT_FALSE(dotAt(later, 895.0f));
    EXPECT_TRUE(dotAt(later, 911.2f));
    EXPECT_TRUE(dotAt(later, 941.2f));
}

TEST_F(SignalFlow, RendersPngs)
{
    processor.engine.levels[0].store(0.55f);
    processor.engine.levels[1].store(0.4f);
    processor.engine.levels[2].store(0.3f);
    processor.engine.levels[3].store(0.2f);
    processor.engine.levels[4].store(0.35f);
    processor.engine.levels[5].store(0.25f);
    processor.engine.levels[6].store(0.5f);
    editor->animationTime = 1.7f;

    auto write = [this](const char* file)
    {
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile(file);
        // The old file is deleted first, because juce::FileOutputStream writes after any existing
        // content rather than replacing it.
        path.deleteFile();
        juce::FileOutputStream out(path);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(screen(), out));
    };

    // The three pictures build on each other: series stays on when the hardware picture is
    // written.
    write("editor-knobs.png");
    setPlain("series", 1.0f);
    write("editor-knobs-series.png");
    editor->rezuButton.setToggleState(true, juce::sendNotificationSync);
    write("editor-hardware.png");
}
} // namespace
