#include "RezuPanel.h"
#include "NeonLook.h"
#include "Processor.h"
#include "UiTestHelpers.h"

#include "SimBoard.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

// Reaches the panel's children by their names.
struct RezuPanelProbe
{
    RezuPanel& panel;

    void tick() { panel.timerCallback(); }
    juce::TextEditor& port() { return panel.portEditor; }
    juce::TextButton& connect() { return panel.connectButton; }
    juce::TextButton& read() { return panel.readButton; }
    juce::TextButton& send() { return panel.sendButton; }
    juce::TextButton& controllerOnly() { return panel.controllerOnlyButton; }
    juce::TextButton& lineIn() { return panel.lineInButton; }
    juce::TextButton& stop() { return panel.stopButton; }
    juce::Label& status() { return panel.statusLabel; }
    juce::Label& route() { return panel.routeLabel; }
    juce::Viewport& viewport() { return panel.viewport; }
    juce::Component& content() { return panel.content; }
    juce::Slider& slider(int row) { return panel.sliders[(size_t) row]; }
    juce::Label& label(int row) { return panel.sliderLabels[(size_t) row]; }
    RezuSwitches& group(int k) { return *panel.switches[k]; }
    int numGroups() const { return panel.switches.size(); }
};

namespace
{
const juce::String prompt{ " | Choose READ REZU or SEND SESSION" };
const juce::Colour onlineColour{ 0xff00dfa2 };
const juce::Colour offlineColour{ 0xffffba70 };

// The panel as the editor holds it: inside a frame that installs the look-and-feel once its
// children exist (adding a child later does not re-style it; the sliders' text boxes keep the
// colours of the look-and-feel they were made with).
class RezuPanelTest : public testing::Test
{
protected:
    RezuPanelTest()
    {
        frame.setSize(1140, 620);
        frame.addAndMakeVisible(panel);
        panel.setBounds(0, 0, 1140, 620);
        frame.setLookAndFeel(&look);
    }

    ~RezuPanelTest() override { frame.setLookAndFeel(nullptr); }

    NeonLook look;
    Processor processor;
    juce::Component frame;
    RezuPanel panel{ processor };
    RezuPanelProbe probe{ panel };

    juce::String statusText() { return probe.status().getText(); }
    juce::Colour statusColour() { return probe.status().findColour(juce::Label::textColourId); }

    // Sliders and groups, hidden ones included, all enabled (true) or all disabled (false);
    // anything mixed fails.
    void expectRegisterControlsEnabled(bool enabled)
    {
        for (int row = 0; row < (int) rezu::params.size(); ++row)
            EXPECT_EQ(probe.slider(row).isEnabled(), enabled) << "row " << row;
        for (int k = 0; k < probe.numGroups(); ++k)
            EXPECT_EQ(probe.group(k).isEnabled(), enabled) << "group " << k;
    }

    void expectBoardButtonsEnabled(bool enabled)
    {
        for (juce::Button* b : { (juce::Button*) &probe.read(), (juce::Button*) &probe.send(),
                                 (juce::Button*) &probe.lineIn(), (juce::Button*) &probe.stop() })
            EXPECT_EQ(b->isEnabled(), enabled) << b->getButtonText();
        EXPECT_TRUE(probe.connect().isEnabled());
        EXPECT_TRUE(probe.controllerOnly().isEnabled());
        EXPECT_TRUE(probe.port().isEnabled());
    }

    void expectOffline()
    {
        EXPECT_EQ(statusColour(), offlineColour);
        EXPECT_EQ(probe.connect().getButtonText(), "CONNECT");
        expectBoardButtonsEnabled(false);
        expectRegisterControlsEnabled(true);
    }

    void saveSnapshot(const juce::String& name) { uitest::savePng(uitest::render(frame), name); }
};
} // namespace

TEST_F(RezuPanelTest, LayoutAtTheEditorsSize)
{
    const std::pair<juce::Component*, juce::Rectangle<int>> top[] = {
        { &probe.port(), { 0, 0, 230, 30 } },
        { &probe.connect(), { 240, 0, 125, 30 } },
        { &probe.read(), { 375, 0, 125, 30 } },
        { &probe.send(), { 510, 0, 145, 30 } },
        { &probe.controllerOnly(), { 665, 0, 190, 30 } },
        { &probe.lineIn(), { 865, 0, 160, 30 } },
        { &probe.stop(), { 1035, 0, 90, 30 } },
        { &probe.status(), { 0, 34, 1140, 25 } },
        { &probe.route(), { 0, 61, 1140, 25 } },
        { &probe.viewport(), { 0, 96, 1140, 524 } },
    };
    for (auto& [component, bounds] : top)
        EXPECT_EQ(component->getBounds(), bounds);

    // colW 280: four columns, nine grid lines, the last holding only "Auto-pan mix" and "Master".
    const int columns[] = { 6, 286, 566, 846 };
    for (int row = 0; row < rezu::firstSwitchRow; ++row)
    {
        SCOPED_TRACE(row);
        const int x = columns[row % 4];
        const int y = (row / 4) * 90;
        EXPECT_EQ(probe.label(row).getBounds(), juce::Rectangle<int>(x, y, 268, 23));
        EXPECT_EQ(probe.slider(row).getBounds(), juce::Rectangle<int>(x, y + 23, 264, 62));
    }
    EXPECT_EQ(probe.label(32).getText(), "Auto-pan mix");
    EXPECT_EQ(probe.label(33).getText(), "Master");
    EXPECT_EQ(probe.label(33).getY(), 720);

    const int groupY[] = { 822, 878, 934, 990, 1046, 1102, 1158, 1214, 1270, 1352 };
    ASSERT_EQ(probe.numGroups(), 10);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(probe.group(k).getBounds(), juce::Rectangle<int>(6, groupY[k], 1108, k < 8 ? 56 : 82)) << k;
    EXPECT_EQ(probe.content().getBounds().getWidth(), 1120);
    EXPECT_EQ(probe.content().getBounds().getHeight(), 1434);

    // The column width truncates.
    panel.setSize(1143, 620);
    EXPECT_EQ(probe.slider(1).getX(), 286);
    EXPECT_EQ(probe.content().getWidth(), 1123);
}

TEST_F(RezuPanelTest, BuildsItsControlsFromTheRegisterTable)
{
    EXPECT_EQ(probe.port().getText(), "/dev/cu.usbserial-REPLACE");
    EXPECT_EQ(probe.port().getTooltip(),
              "Windows: COM14. macOS: /dev/cu.usbserial-... Close the browser serial connection first.");
    EXPECT_EQ(probe.route().getText(),
              "USB = control only | Audio: DAW output > PCM1808 > Rezu > PCM5102 > audio interface return");
    EXPECT_EQ(probe.route().findColour(juce::Label::textColourId), juce::Colour(0xff91c5d7));

    // Nothing is shown until the first tick.
    EXPECT_TRUE(statusText().isEmpty());
    EXPECT_EQ(probe.connect().getButtonText(), "CONNECT");

    EXPECT_EQ(probe.viewport().getViewedComponent(), &probe.content());
    EXPECT_FALSE(probe.viewport().isHorizontalScrollBarShown());

    for (int row = 0; row < (int) rezu::params.size(); ++row)
    {
        const auto& p = rezu::params[(size_t) row];
        SCOPED_TRACE(p.name);
        const bool shown = row < rezu::firstSwitchRow;
        EXPECT_EQ(probe.label(row).getText(), p.name);
        EXPECT_EQ(probe.label(row).findColour(juce::Label::textColourId),
                  juce::Colour(accents[(size_t) row & 7]));
        EXPECT_EQ(probe.slider(row).isVisible(), shown);
        EXPECT_EQ(probe.label(row).isVisible(), shown);
        EXPECT_EQ(probe.slider(row).getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ(probe.slider(row).getTextValueSuffix(), shown ? " %" : "");

        // Every slider, hidden or not, follows its own parameter.
        const juce::String id = "rezu_" + juce::String(p.index);
        auto* param = processor.apvts.getParameter(id);
        const float value = shown ? 37.5f : 1.0f;
        param->setValueNotifyingHost(param->convertTo0to1(value));
        EXPECT_FLOAT_EQ((float) probe.slider(row).getValue(), value);
    }
    EXPECT_TRUE(probe.slider(6).getTextFromValue(50.0).endsWith(" %"));
}

TEST_F(RezuPanelTest, ControllerOnlyFollowsItsParameterAtAnyTime)
{
    auto* param = processor.apvts.getParameter("controllerOnly");
    uitest::clickToggle(probe.controllerOnly());
    EXPECT_EQ(param->getValue(), 1.0f);
    param->setValueNotifyingHost(0.0f);
    EXPECT_FALSE(probe.controllerOnly().getToggleState());
}

TEST_F(RezuPanelTest, OfflineTickShowsTheLinkAndLeavesEditsOpen)
{
    probe.tick();
    EXPECT_EQ(statusText(), "Disconnected");
    expectOffline();
    saveSnapshot("ui_panel_offline.png");

    // The panel's own fill shows wherever no child draws (right of the status text).
    EXPECT_EQ(uitest::render(frame).getPixelAt(1130, 45), juce::Colour(0xff071018));

    // SEND SESSION without a link changes nothing.
    const auto sentBefore = processor.rezuSent;
    uitest::clickButton(probe.send()); // disabled: no click gets through
    probe.send().onClick();            // and even if the click arrives late, nothing happens
    EXPECT_FALSE(processor.rezuSynced);
    EXPECT_FALSE(processor.rezuPullPending);
    EXPECT_EQ(processor.rezuSent, sentBefore);

    // The groups follow their parameters on every tick, visible or not.
    panel.setVisible(false);
    auto* routes = processor.apvts.getParameter("rezu_32");
    routes->setValueNotifyingHost(routes->convertTo0to1(8.0f));
    probe.tick();
    EXPECT_TRUE(probe.group(1).getToggle(3).getToggleState());

    // The whole scrolling area, switch groups included, to look at.
    for (auto [id, value] :
         { std::pair{ "rezu_88", 4097.0f }, std::pair{ "rezu_27", 3.0f }, std::pair{ "rezu_0", 42.0f } })
    {
        auto* param = processor.apvts.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(value));
    }
    probe.tick();
    // content paints nothing; the panel's fill shows through it.
    uitest::savePng(uitest::render(probe.content(), juce::Colour(0xff071018)), "ui_panel_content.png");
}

TEST_F(RezuPanelTest, WrongPortShowsTheLinksFailure)
{
    probe.port().setText("  /dev/rirudozi-no-such-port  ");
    uitest::clickButton(probe.connect());
    probe.tick();
    // The worker may already have failed; either way the link never came up.
    EXPECT_TRUE(statusText() == "Connecting..." || statusText() == "Port busy/unavailable") << statusText();
    EXPECT_EQ(probe.connect().getButtonText(), "CONNECT");

    ASSERT_TRUE(uitest::pumpUntil(
        [&]
        {
            probe.tick();
            return statusText() != "Connecting...";
        },
        3000));
    EXPECT_EQ(statusText(), "Port busy/unavailable");
    expectOffline();
}

class RezuPanelOnlineTest : public RezuPanelTest
{
protected:
    rezu::SimBoard board;

    void connectToBoard()
    {
        probe.port().setText(board.path());
        uitest::clickButton(probe.connect());
        ASSERT_TRUE(uitest::pumpUntil([&] { return processor.link.online.load(); }, 5000)) << statusText();
        // Let the processor's 20 Hz tick see the link up.
        uitest::pumpFor(120);
    }
};

TEST_F(RezuPanelOnlineTest, OnlineOutOfStepUntilSendSession)
{
    connectToBoard();

    probe.tick();
    EXPECT_TRUE(statusText().startsWith("Connected")) << statusText();
    EXPECT_TRUE(statusText().endsWith(prompt)) << statusText();
    EXPECT_EQ(statusColour(), onlineColour);
    EXPECT_EQ(probe.connect().getButtonText(), "DISCONNECT");
    expectBoardButtonsEnabled(true);
    expectRegisterControlsEnabled(false);
    saveSnapshot("ui_panel_online_out_of_step.png");

    // A disabled group takes no clicks, but still follows its parameter on every tick.
    uitest::clickToggle(probe.group(1).getToggle(0));
    EXPECT_EQ(processor.apvts.getRawParameterValue("rezu_32")->load(), 0.0f);
    auto* routes = processor.apvts.getParameter("rezu_32");
    routes->setValueNotifyingHost(routes->convertTo0to1(2.0f));
    probe.tick();
    EXPECT_TRUE(probe.group(1).getToggle(1).getToggleState());
    EXPECT_FALSE(probe.group(1).isEnabled());

    uitest::clickButton(probe.send());
    EXPECT_TRUE(processor.rezuSynced);
    EXPECT_FALSE(processor.rezuPullPending);
    for (int sent : processor.rezuSent)
        EXPECT_EQ(sent, -1);

    probe.tick();
    EXPECT_FALSE(statusText().endsWith(prompt)) << statusText();
    EXPECT_EQ(statusColour(), onlineColour);
    expectRegisterControlsEnabled(true);
    saveSnapshot("ui_panel_online.png");

    // The next processor ticks hand every value to the board.
    ASSERT_TRUE(uitest::pumpUntil(
        [&]
        {
            for (int sent : processor.rezuSent)
                if (sent == -1)
                    return false;
            return true;
        },
        1000));

    // The worker closes the port on its next cycle; a status poll still under way may show the
    // losses line once more before "Disconnected" comes back.
    uitest::clickButton(probe.connect());
    ASSERT_TRUE(uitest::pumpUntil(
        [&]
        {
            if (processor.link.online.load())
                return false;
            probe.tick();
            return statusText() == "Disconnected";
        },
        3000))
        << statusText();
    expectOffline();
}

TEST_F(RezuPanelOnlineTest, ReadRezuKeepsEditsClosedUntilThePull)
{
    connectToBoard();
    board.setRegister(32, 9); // Routes mask: "Dry" and "Filter"
    board.setRegister(4, 65535);

    uitest::clickButton(probe.read());
    EXPECT_FALSE(processor.rezuSynced);
    EXPECT_TRUE(processor.rezuPullPending);

    probe.tick();
    EXPECT_TRUE(statusText().endsWith(prompt)) << statusText();
    expectRegisterControlsEnabled(false);

    ASSERT_TRUE(uitest::pumpUntil([&] { return processor.rezuSynced; }, 3000));
    EXPECT_FALSE(processor.rezuPullPending);
    probe.tick();
    EXPECT_FALSE(statusText().endsWith(prompt)) << statusText();
    expectRegisterControlsEnabled(true);

    // The board's values reached the parameters, the sliders and, with the tick, the groups.
    EXPECT_FLOAT_EQ((float) probe.slider(4).getValue(), 100.0f);
    EXPECT_TRUE(probe.group(1).getToggle(0).getToggleState());
    EXPECT_TRUE(probe.group(1).getToggle(3).getToggleState());
    EXPECT_FALSE(probe.group(1).getToggle(1).getToggleState());
}

TEST_F(RezuPanelOnlineTest, LineInButtonsReachTheBoard)
{
    connectToBoard();
    uitest::clickButton(probe.lineIn());
    ASSERT_TRUE(uitest::pumpUntil(
        [&]
        {
            probe.tick();
            return statusText().startsWith("Connected / LINE-IN ON");
        },
        3000))
        << statusText();

    uitest::clickButton(probe.stop());
    ASSERT_TRUE(uitest::pumpUntil(
        [&]
        {
            probe.tick();
            return statusText().startsWith("Connected / STOPPED");
        },
        3000))
        << statusText();
}

// Text that does not start with a number reads as 0 in every hardware slider's box, although
// juce::String reads "nan" and "inf" as numbers; the slider then limits the value to the range.
// A real number keeps the parameter's own reading, an overflowing one included.
TEST_F(RezuPanelTest, TypedTextThatIsNotANumberReadsAsZero)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, double> cases[] = {
        { "nan", 0.0 },   { "-NaN %", 0.0 }, { "inf", 0.0 },     { " +Infinity %", 0.0 },
        { "1e999", inf }, { "-1e999", 0.0 }, { "250 %", 250.0 }, { "7", 7.0 },
    };

    for (int row = 0; row < (int) rezu::params.size(); ++row)
    {
        const juce::String id = "rezu_" + juce::String(rezu::params[(size_t) row].index);
        auto* param = processor.apvts.getParameter(id);
        auto& slider = probe.slider(row);

        for (const auto& [typed, reads] : cases)
        {
            SCOPED_TRACE(id + " <- " + typed);
            const auto expected = param->getNormalisableRange().snapToLegalValue((float) reads);

            // Start at the other end, so the typed text has to move the slider.
            param->setValueNotifyingHost(expected > 0.0f ? 0.0f : 1.0f);
            uitest::typeIntoBox(slider, typed);

            EXPECT_EQ(processor.apvts.getRawParameterValue(id)->load(), expected);
            EXPECT_EQ(slider.getValue(), (double) expected);
        }
    }
}

// Scrolling the list never changes the board: over the grid the wheel scrolls the viewport,
// notch after notch, whatever slider, box or label comes under the pointer.
TEST_F(RezuPanelTest, WheelScrollsTheListAndLeavesTheSlidersAlone)
{
    // Mid-range, where a slider that took the wheel would move.
    for (const auto& reg : rezu::params)
        processor.apvts.getParameter("rezu_" + juce::String(reg.index))->setValueNotifyingHost(0.5f);

    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back(p->getValue());

    const juce::Point<int> overGlitchAmount{ 6 + 66, 96 + 23 + 20 };
    ASSERT_EQ(panel.getComponentAt(overGlitchAmount), &probe.slider(0));

    constexpr int notches = 20; // not yet the end of the list
    int lastY = probe.viewport().getViewPositionY();
    int scrolled = 0;
    for (int notch = 0; notch < notches; ++notch)
    {
        uitest::wheelNotchAt(panel, overGlitchAmount);
        const int y = probe.viewport().getViewPositionY();
        scrolled += y > lastY ? 1 : 0;
        lastY = y;
    }
    EXPECT_EQ(scrolled, notches) << "the list stopped at " << lastY;

    std::vector<float> after;
    for (auto* p : processor.getParameters())
        after.push_back(p->getValue());
    EXPECT_EQ(after, before);
}
