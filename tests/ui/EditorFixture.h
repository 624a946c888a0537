#pragma once

#include "Editor.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <memory>

// A processor with its editor, made the way the host makes it, and a few
// helpers to set parameters and meters and to render the editor headless.
class EditorFixture : public ::testing::Test
{
protected:
    EditorFixture()
        : editor(dynamic_cast<Editor*>(processor.createEditor()))
    {
    }

    void setPlain(const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    float plain(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }

    void setLevels(float value)
    {
        for (auto& level : processor.engine.levels)
            level.store(value);
    }

    // The editor's own picture, without its child components.
    juce::Image picture()
    {
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(image);
        editor->paint(g);
        return image;
    }

    // Everything a user would see: the picture with the controls over it.
    juce::Image screen()
    {
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(image);
        editor->paintEntireComponent(g, false);
        return image;
    }

    // The test main names the display "none" unless one was given.
    static bool hasDisplay()
    {
        return juce::SystemStats::getEnvironmentVariable("DISPLAY", "none") != "none";
    }

    juce::ScopedJuceInitialiser_GUI gui;
    Processor processor;
    std::unique_ptr<Editor> editor;
};
