#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
} // namespace uitest

#if JUCE_LINUX
namespace juce
{
// JUCE's own Linux event loop step (juce_linux_Messaging.cpp); its plug-in
// client drives the message thread the same way.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace uitest
{
// Runs the message loop (timers, async updates) on the calling thread, which
// must be the message thread, until pred() holds or the time runs out.
// Returns pred()'s last answer.
template <typename Predicate>
bool pumpUntil(Predicate pred, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!pred())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
#if JUCE_LINUX
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
#elif JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
#else
        juce::Thread::sleep(1);
#endif
    }
    return true;
}

inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}
} // namespace uitest
