/*
 * Tests the switch-group component that shows one register as a row of toggle buttons. Each test
 * builds a group for a row of the register table from a real Processor's parameter state and
 * clicks its toggles. It then checks the parameter's plain value, the toggles' shown states and,
 * through GestureLog, the begin/value/end sequence each click reports. Groups read from the
 * parameter when built or refreshed, but a click computes its new value from the parameter and not
 * from what is displayed. Mask rows flip one bit, the routing row is a one-of-three choice, and
 * the bypass row is a single toggle.
 */
#include "RezuSwitches.h"
#include "GestureLog.h"
#include "Processor.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Rows index rezu::params, not registers: row 34 is register 20, row 35 register 32, row 36
// register 27 and row 42 register 88, as the IDs used below show.
constexpr int globalBypassRow = 34;
constexpr int routesRow = 35;
constexpr int delay2RoutingRow = 36;
constexpr int muteRow = 42;

class RezuSwitchesTest : public testing::Test
{
protected:
    Processor processor;

    // Sets a parameter to a plain value, as a host or a loaded state would.
    void setPlain(const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    float plain(const juce::String& id) const { return processor.apvts.getRawParameterValue(id)->load(); }

    // 1108 by 56 is the group size the panel uses for one-line groups; a new group shows the
    // parameter's value at construction time.
    std::unique_ptr<RezuSwitches> group(int row)
    {
        auto g = std::make_unique<RezuSwitches>(processor.apvts, row);
        g->setBounds(0, 0, 1108, 56);
        return g;
    }

    juce::RangedAudioParameter& param(int row)
    {
        // Maps a table row to its parameter through the row's register index, so row 35 gives
        // "rezu_32".
        return *processor.apvts.getParameter("rezu_" + juce::String(rezu::params[(size_t) row].index));
    }

    static std::vector<bool> states(RezuSwitches& g)
    {
        std::vector<bool> result;
        for (int k = 0; k < g.getNumToggles(); ++k)
            result.push_back(g.getToggle(k).getToggleState());
        return result;
    }

    // Builds the expected toggle states for an n-toggle group; onlyOn(6, {3}) is six states with
    // only index 3 true.
    static std::vector<bool> onlyOn(int n, std::initializer_list<int> on)
    {
        std::vector<bool> result((size_t) n, false);
        for (int k : on)
            result[(size_t) k] = true;
        return result;
    }
};
} // namespace

TEST_F(RezuSwitchesTest, CaptionsFollowTheRegisterNumber)
{
    const std::vector<std::vector<juce::String>> captions{
        { "Bypass all FX" },
        { "Dry", "Glitch", "Delay", "Filter", "Wavefolder", "VCA" },
        { "Off", "Rirudozi", "Series A > B" },
        { "Chorus", "Flanger", "Crusher", "Freeze", "Tremolo", "Auto-pan", "Envelope" },
        { "Filter", "VCA" },
        { "Filter", "VCA" },
        { "Glitch", "Delay", "Filter", "Wavefolder", "VCA", "Delay 2", "LFO", "Chaos" },
        { "Chorus", "Flanger", "Crusher", "Freeze", "Tremolo", "Auto-pan", "Envelope" },
        { "Glitch", "Delay", "Filter", "Wavefolder", "VCA", "Delay 2", "Chorus", "Flanger", "Crusher",
          "Freeze", "Tremolo", "Auto-pan", "Dry" },
        { "Glitch", "Delay", "Filter", "Wavefolder", "VCA", "Delay 2", "Chorus", "Flanger", "Crusher",
          "Freeze", "Tremolo", "Auto-pan", "Dry" },
    };

    // The switch rows run from firstSwitchRow to the end of the table, so captions[0] belongs to
    // the first switch row.
    for (int row = rezu::firstSwitchRow; row < (int) rezu::params.size(); ++row)
    {
        const auto& p = rezu::params[(size_t) row];
        SCOPED_TRACE(p.name);
        auto g = group(row);
        EXPECT_EQ(g->getParameterID(), "rezu_" + juce::String(p.index));

        const auto& expected = captions[(size_t) (row - rezu::firstSwitchRow)];
        ASSERT_EQ(g->getNumToggles(), (int) expected.size());
        for (int k = 0; k < g->getNumToggles(); ++k)
            EXPECT_EQ(g->getToggle(k).getButtonText(), expected[(size_t) k]);

        // A mask never has a toggle beyond the register's range.
        if (p.index != 27)
        {
            // A mask of n bits spans 0 to 2^n - 1, so six route toggles must give a max of 63.
            // Register 27 is excluded because it is a choice, not a mask.
            EXPECT_EQ((1 << g->getNumToggles()) - 1, p.max);
        }
    }

    // Both indices get the 13-label list here, the same count as the mute mask group.
    EXPECT_EQ(switchLabels(88).size(), 13u); // registers without a list of their own
    EXPECT_EQ(switchLabels(1234).size(), 13u);
}

TEST_F(RezuSwitchesTest, MaskClickFlipsOneBitInOneGesture)
{
    auto g = group(routesRow);
    uitest::GestureLog log(param(routesRow));

    // Toggle 3 is bit 3, so one click from 0 writes 8.
    uitest::clickToggle(g->getToggle(3)); // "Filter"
    EXPECT_EQ(plain("rezu_32"), 8.0f);
    EXPECT_EQ(states(*g), onlyOn(6, { 3 }));

    uitest::clickToggle(g->getToggle(3));
    EXPECT_EQ(plain("rezu_32"), 0.0f);
    EXPECT_EQ(states(*g), onlyOn(6, {}));

    // Each click is one gesture carrying a single value: begin, the new value, end.
    EXPECT_EQ(log.events, juce::StringArray({ "begin", "8", "end", "begin", "0", "end" }));
}

TEST_F(RezuSwitchesTest, ClickStartsFromTheParameterNotTheDisplay)
{
    auto g = group(routesRow);
    // 5 sets bits 0 and 2, but the group was built at 0 and has not refreshed, so every toggle
    // still shows off.
    setPlain("rezu_32", 5.0f); // changed elsewhere; the group has not refreshed yet
    EXPECT_EQ(states(*g), onlyOn(6, {}));

    uitest::GestureLog log(param(routesRow));
    // The click toggles bit 0 of the parameter's 5, writing 5 XOR 1 = 4. The group then shows the
    // written value, which lights only bit 2.
    uitest::clickToggle(g->getToggle(0)); // bit 0 is set in the parameter, though its toggle shows off
    EXPECT_EQ(plain("rezu_32"), 4.0f);
    EXPECT_EQ(states(*g), onlyOn(6, { 2 }));
    EXPECT_EQ(log.events, juce::StringArray({ "begin", "4", "end" }));

    // A refresh only shows; it writes nothing and makes no gesture.
    setPlain("rezu_32", 63.0f);
    log.events.clear();
    // refresh reads the parameter and sets the toggles: 63 lights all six bits.
    g->refresh();
    EXPECT_EQ(states(*g), std::vector<bool>(6, true));
    EXPECT_TRUE(log.events.isEmpty());
}

TEST_F(RezuSwitchesTest, MuteMaskShowsBitsZeroAndTwelve)
{
    // 4097 is 4096 + 1, bits 12 and 0, which the group shows as "Dry" and "Glitch".
    setPlain("rezu_88", 4097.0f);
    auto g = group(muteRow);
    EXPECT_EQ(states(*g), onlyOn(13, { 0, 12 }));
    EXPECT_EQ(g->getToggle(0).getButtonText(), "Glitch");
    EXPECT_EQ(g->getToggle(12).getButtonText(), "Dry");

    // Clearing bit 12 of 4097 leaves 1.
    uitest::clickToggle(g->getToggle(12));
    EXPECT_EQ(plain("rezu_88"), 1.0f);
}

TEST_F(RezuSwitchesTest, Delay2RoutingIsAChoiceOfZeroOneAndThree)
{
    auto g = group(delay2RoutingRow);
    uitest::GestureLog log(param(delay2RoutingRow));

    struct Step
    {
        int toggle;
        float value;
        std::vector<bool> shown;
    };
    // Toggles 0, 1 and 2 write 0, 1 and 3. The display lights the toggle whose value matches
    // exactly, not the bits of the value.
    const Step steps[] = {
        { 2, 3.0f, onlyOn(3, { 2 }) }, // "Series A > B" is 3, and bit 0 of 3 does not light "Rirudozi"
        { 0, 0.0f, onlyOn(3, { 0 }) },
        { 1, 1.0f, onlyOn(3, { 1 }) },
        { 1, 1.0f, onlyOn(3, { 1 }) }, // the choice already on is written again and stays on
    };
    for (const auto& step : steps)
    {
        uitest::clickToggle(g->getToggle(step.toggle));
        EXPECT_EQ(plain("rezu_27"), step.value);
        EXPECT_EQ(states(*g), step.shown);
    }
    EXPECT_EQ(log.events, juce::StringArray({ "begin", "3", "end", "begin", "0", "end", "begin", "1", "end",
                                              "begin", "1", "end" }));

    // 2 belongs to no toggle, and any click replaces it.
    for (int k = 0; k < 3; ++k)
    {
        // 2 matches none of the three values, so no toggle lights after the refresh.
        setPlain("rezu_27", 2.0f);
        g->refresh();
        EXPECT_EQ(states(*g), onlyOn(3, {}));
        uitest::clickToggle(g->getToggle(k));
        // Toggle k writes k, except toggle 2, which writes 3, whatever the previous value.
        EXPECT_EQ(plain("rezu_27"), (float) (k == 2 ? 3 : k));
    }
}

TEST_F(RezuSwitchesTest, GlobalBypassWritesOneMinusTheValue)
{
    auto g = group(globalBypassRow);
    ASSERT_EQ(g->getNumToggles(), 1);
    // A new group over the default parameter value of 0 shows the bypass toggle off.
    EXPECT_FALSE(g->getToggle(0).getToggleState());

    uitest::clickToggle(g->getToggle(0));
    // One click on the unlit toggle stores 1 and lights it; a second click stores 0 again.
    EXPECT_EQ(plain("rezu_20"), 1.0f);
    EXPECT_TRUE(g->getToggle(0).getToggleState());

    uitest::clickToggle(g->getToggle(0));
    EXPECT_EQ(plain("rezu_20"), 0.0f);
    EXPECT_FALSE(g->getToggle(0).getToggleState());
}

TEST_F(RezuSwitchesTest, LayoutAtThePanelWidth)
{
    auto g = group(muteRow);
    g->setBounds(6, 1270, 1108, 82);

    // Toggles start at x 165, 5 px right of the 160 px title, and are spaced 117 px. That width is
    // (1108 - 165) / 8 = 117.875, truncated. Eight fit per line, so toggles 8 to 12 wrap to a
    // second line at y 30.
    const int firstLine[] = { 165, 282, 399, 516, 633, 750, 867, 984 };
    for (int k = 0; k < 13; ++k)
    {
        SCOPED_TRACE(k);
        const int x = k < 8 ? firstLine[k] : firstLine[k - 8];
        EXPECT_EQ(g->getToggle(k).getBounds(), juce::Rectangle<int>(x, k < 8 ? 0 : 30, 117, 28));
    }

    // Below 173 px the toggles get no width.
    g->setSize(172, 82);
    // At width 172, (172 - 165) / 8 truncates to 0, so the toggles keep x 165 with no width.
    EXPECT_EQ(g->getToggle(7).getBounds(), juce::Rectangle<int>(165, 0, 0, 28));
    g->setSize(100, 82);
    // At width 100 the space after the title would be negative, yet the width stays at 0 rather
    // than going below it.
    EXPECT_EQ(g->getToggle(7).getBounds(), juce::Rectangle<int>(165, 0, 0, 28));

    // The title keeps its place whatever the width.
    ASSERT_EQ(g->getNumChildComponents(), 14);
    // Child 0 is the title label; the other 13 children are the mute mask toggles.
    auto* title = dynamic_cast<juce::Label*>(g->getChildComponent(0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getBounds(), juce::Rectangle<int>(0, 0, 160, 24));
    EXPECT_EQ(title->getText(), "Mute mask");
    EXPECT_EQ(title->findColour(juce::Label::textColourId), juce::Colour(0xff8beaff));
}
