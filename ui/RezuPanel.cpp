/*
 * Builds the hardware panel: a fixed top row of link controls and two text lines above a viewport
 * whose content holds a labelled slider per continuous register, each bound to its parameter
 * through an attachment, and a RezuSwitches group per switch row. The action buttons call the link
 * or the processor, and a 5 Hz timer shows the link's status and enables controls from the online
 * flag and the processor's rezuSynced flag.
 */
#include "RezuPanel.h"

#include "Palette.h"
#include "Processor.h"
#include "TypedNumber.h"

#include "rezu/Link.h"

namespace
{
// Appended to the status line while the link is online but the parameters and the board are not in
// step.
const juce::String syncPrompt{ " | Choose READ REZU or SEND SESSION" };

const juce::Colour background{ 0xff071018 };
const juce::Colour onlineColour{ 0xff00dfa2 };
const juce::Colour offlineColour{ 0xffffba70 };

// A row whose maximum equals this value reads as a percentage and gets a " %" suffix.
constexpr int continuousMax = 65535;
constexpr int gridColumns = 4;
constexpr int gridLineHeight = 90;
// Content y of the first switch group; it is fixed, not computed from the grid, so the slider
// lines must end above it.
constexpr int firstGroupY = 822;

juce::String parameterId(int row)
{
    // The id uses the register's index field, not the row, e.g. a row whose index is 12 binds
    // "rezu_12".
    return "rezu_" + juce::String(rezu::params[(size_t) row].index);
}
} // namespace

RezuPanel::RezuPanel(Processor& processor)
    : processorRef(processor)
{
    portEditor.setText("/dev/cu.usbserial-REPLACE", juce::dontSendNotification);
    portEditor.setTooltip(
        "Windows: COM14. macOS: /dev/cu.usbserial-... Close the browser serial connection first.");

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &portEditor, &connectButton, &readButton, &sendButton, &controllerOnlyButton, &lineInButton,
             &stopButton, &statusLabel, &routeLabel, &viewport })
        addAndMakeVisible(c);

    connectButton.onClick = [this] { connectClicked(); };
    readButton.onClick = [this] { readClicked(); };
    sendButton.onClick = [this] { sendClicked(); };
    lineInButton.onClick = [this]
    { processorRef.link.sendCommand(static_cast<int>(rezu::Command::lineInStart)); };
    stopButton.onClick = [this]
    { processorRef.link.sendCommand(static_cast<int>(rezu::Command::lineInStop)); };

    auto& apvts = processorRef.apvts;

    controllerOnlyButton.setClickingTogglesState(true);
    controllerOnlyAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        apvts, "controllerOnly", controllerOnlyButton);

    routeLabel.setText(
        "USB = control only | Audio: DAW output > PCM1808 > Rezu > PCM5102 > audio interface return",
        juce::dontSendNotification);
    routeLabel.setColour(juce::Label::textColourId, juce::Colour(0xff91c5d7));

    // false: the viewport shows the content member but does not own or delete it.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);

    for (int row = 0; row < numRows; ++row)
    {
        const auto& param = rezu::params[(size_t) row];
        auto& slider = sliders[(size_t) row];
        auto& label = sliderLabels[(size_t) row];

        content.addAndMakeVisible(slider);
        content.addAndMakeVisible(label);

        label.setText(param.name, juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, juce::Colour(accents[(size_t) (row & 7)]));

        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 110, 22);

        // The attachment must come before the text function below, which wraps the one the
        // attachment installs.
        attachments[(size_t) row] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            apvts, parameterId(row), slider);
        slider.setTextValueSuffix(param.max == continuousMax ? " %" : "");

        // The attachment reads a typed text through the parameter, which takes "nan" and "inf"
        // for numbers; they are words like any other and read as 0.
        slider.valueFromTextFunction =
            [fromParameter = slider.valueFromTextFunction](const juce::String& text)
        { return startsWithNumber(text) ? fromParameter(text) : 0.0; };

        // A wheel turned over the list scrolls it: the slider hands the event on to the viewport.
        slider.setScrollWheelEnabled(false);
    }

    // The switch rows keep their (hidden, still attached) sliders and are edited through a group.
    for (int row = rezu::firstSwitchRow; row < numRows; ++row)
    {
        sliders[(size_t) row].setVisible(false);
        sliderLabels[(size_t) row].setVisible(false);
        content.addAndMakeVisible(switches.add(new RezuSwitches(apvts, row)));
    }

    startTimerHz(5);
}

RezuPanel::~RezuPanel() = default;

void RezuPanel::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

void RezuPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // The top row keeps its place whatever the width.
    portEditor.setBounds(0, 0, 230, 30);
    connectButton.setBounds(240, 0, 125, 30);
    readButton.setBounds(375, 0, 125, 30);
    sendButton.setBounds(510, 0, 145, 30);
    controllerOnlyButton.setBounds(665, 0, 190, 30);
    lineInButton.setBounds(865, 0, 160, 30);
    stopButton.setBounds(1035, 0, 90, 30);
    statusLabel.setBounds(0, 34, w, 25);
    routeLabel.setBounds(0, 61, w, 25);
    viewport.setBounds(0, 96, w, h - 96);

    // Four columns inside w - 20, the content's width; e.g. the editor's 1140 px gives colW = 280,
    // and row 5 lands at x = 286, y = 90.
    const int colW = (w - 20) / gridColumns;
    for (int row = 0; row < rezu::firstSwitchRow; ++row)
    {
        const int x = (row % gridColumns) * colW + 6;
        const int y = (row / gridColumns) * gridLineHeight;
        sliderLabels[(size_t) row].setBounds(x, y, colW - 12, 23);
        sliders[(size_t) row].setBounds(x, y + 23, colW - 16, 62);
    }

    int y = firstGroupY;
    for (auto* group : switches)
    {
        // Groups with more than eight toggles get 82 px, others 56 px; y accumulates so the groups
        // stack with no gap.
        const int groupHeight = group->getNumToggles() > 8 ? 82 : 56;
        group->setBounds(6, y, w - 32, groupHeight);
        y += groupHeight;
    }
    // Content height ends at the last group, which sets how far the viewport scrolls.
    content.setSize(w - 20, y);
}

void RezuPanel::timerCallback()
{
    auto& link = processorRef.link;

    juce::String status;
    {
        // The status string is copied under the link's lock and shown from the copy.
        const juce::ScopedLock sl(link.lock);
        status = link.status;
    }
    const bool online = link.online.load();
    // Register controls stay editable while offline, and while online only once the processor
    // reports rezuSynced.
    const bool editable = !online || processorRef.rezuSynced;

    statusLabel.setText(online && !processorRef.rezuSynced ? status + syncPrompt : status,
                        juce::dontSendNotification);
    connectButton.setButtonText(online ? "DISCONNECT" : "CONNECT");
    statusLabel.setColour(juce::Label::textColourId, online ? onlineColour : offlineColour);

    // These four buttons act only through a live link, so they follow the online flag.
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{ &lineInButton, &stopButton, &readButton, &sendButton })
        c->setEnabled(online);

    for (auto& slider : sliders)
        slider.setEnabled(editable);

    for (auto* group : switches)
    {
        group->refresh();
        group->setEnabled(editable);
    }
}

void RezuPanel::connectClicked()
{
    auto& link = processorRef.link;
    // One button toggles: it disconnects when online and otherwise connects to the port typed in
    // the field.
    if (link.online.load())
        link.disconnect();
    else
        link.connect(portEditor.getText());
}

void RezuPanel::readClicked()
{
    // No online test: a wish made while the link is down is cancelled by the processor's next tick.
    processorRef.readRezu();
}

void RezuPanel::sendClicked()
{
    // Like READ REZU, this only asks the processor and does not test the online flag.
    processorRef.sendSession();
}
