#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "MessagePump.h"

#include <algorithm>
#include <cstdlib>

namespace uitest
{
// What a mouse click on a toggling button does once JUCE has delivered it:
// nothing while disabled, else flip the state and run onClick synchronously.
inline void clickToggle(juce::Button& button)
{
    if (button.isEnabled())
        button.setToggleState(!button.getToggleState(), juce::sendNotification);
}

// A click on a plain (non-toggling) button.
inline void clickButton(juce::Button& button)
{
    if (button.isEnabled() && button.onClick)
        button.onClick();
}

inline juce::Image render(juce::Component& component,
                          juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(background);
    component.paintEntireComponent(g, true);
    return image;
}

// Written next to the tests (the build folder) so a run leaves something to look at.
inline void savePng(const juce::Image& image, const juce::String& name)
{
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE(png.writeImageToStream(image, out));
}

// Channel-wise distance between two colours, alpha included.
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha()) });
}

using ::pumpFor;
using ::pumpUntil;
} // namespace uitest
