#pragma once

#include "Engine.h"
#include "rezu/Link.h"
#include "rezu/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <map>

// IDs of the ten native float parameters, in layout order. The editor binds knob i to ids[i].
constexpr std::array<const char*, 10> ids{ "timeA", "timeB",  "feedback", "cutoff", "fold",
                                           "space", "motion", "mix",      "rate",   "output" };

// The factory presets, in the order the preset box lists them.
constexpr std::array<const char*, 5> presetNames{ "01  Rirudozi Dreams", "02  Vorelian Bloom",
                                                  "03  Prism Cascade", "04  Midnight Drift",
                                                  "05  Neon Dust" };

// One row per preset, the columns in the order of `ids`. "series" follows from the preset number.
constexpr std::array<std::array<float, 10>, 5> presetValues{ {
    { 340.0f, 510.0f, 0.42f, 6500.0f, 0.16f, 0.35f, 0.25f, 0.42f, 0.22f, 0.0f },
    { 480.0f, 720.0f, 0.62f, 3400.0f, 0.08f, 0.72f, 0.5f, 0.64f, 0.13f, 0.0f },
    { 125.0f, 375.0f, 0.48f, 9500.0f, 0.32f, 0.2f, 0.18f, 0.55f, 0.7f, 0.0f },
    { 230.0f, 610.0f, 0.7f, 1800.0f, 0.42f, 0.6f, 0.65f, 0.7f, 0.09f, 0.0f },
    { 73.0f, 147.0f, 0.3f, 12000.0f, 0.72f, 0.15f, 0.38f, 0.4f, 2.4f, 0.0f },
} };

// The plug-in: owns the parameter tree and the native engine, and hands each audio block
// to the engine, or leaves it untouched while "controllerOnly" is on so that the board
// does the audio work instead.
class Processor : public juce::AudioProcessor, private juce::Timer
{
public:
    Processor();
    ~Processor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The engine's input, read from the parameters' raw values; safe on any thread.
    Settings settings() const;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Applies factory preset 0..4 to the ten float parameters and "series", one gesture each.
    void preset(int index);

    // READ REZU: the next fresh register read-back is copied into the hardware parameters,
    // and nothing is pushed until then. Asked of the link whether or not it is online; a
    // tick that finds it offline cancels the wish.
    void readRezu();

    // SEND SESSION: the board takes the parameters' values. The next tick sends all 44
    // registers and later ticks send what changes. Does nothing while the link is offline.
    void sendSession();

    juce::AudioProcessorValueTreeState apvts;
    Engine engine;

    // Built after the tree and the engine and torn down before them; the timer is stopped
    // before the link goes, so no tick ever sees it half destroyed.
    rezu::Link link;

    // Per row of rezu::params: the register value last taken from a read-back or handed to
    // the link. -1 marks a row to be sent whatever its value.
    std::array<int, rezu::params.size()> rezuSent{};

    // Parameters and board are in step: changed values are pushed every tick.
    bool rezuSynced = false;

    // The next fresh read-back is to be copied into the hardware parameters.
    bool rezuPullPending = false;

private:
    // The 20 Hz sync tick: takes the link's fresh read-back, pulls it when asked for, and
    // pushes the changed hardware parameters while in step.
    void timerCallback() override;

    void pullRegisters(const std::map<int, int>& values);
    void pushChangedRegisters();

    // Lets the tests tick the sync by hand.
    friend struct SyncTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Processor)
};

// The plug-in factory that JUCE's standalone host calls once at start-up; the host owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
