#pragma once

#include "Processor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <vector>

// A processor on a live message manager, with the small conveniences every group needs.
class ProcessorTest : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& param(const char* id) const
    {
        auto* p = processor.apvts.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    // Sets a parameter to a value in its own units, the way the program itself does.
    void set(const char* id, float plainValue) const
    {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(plainValue));
    }

    float raw(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }

    // Every parameter's normalised value, in host order.
    std::vector<float> allValues() const
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back(p->getValue());
        return values;
    }

    // Moves every parameter away from its default (all defaults are at or below one half).
    void moveAllAwayFromDefaults() const
    {
        const auto& params = processor.getParameters();
        for (int i = 0; i < params.size(); ++i)
        {
            auto* p = params[i];
            if (p->isBoolean())
                p->setValueNotifyingHost(1.0f);
            else
                p->setValueNotifyingHost(0.6f + 0.005f * float(i));
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    Processor processor;
};
