#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "MessagePump.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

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

// The text box of a slider that has one.
inline juce::Label* textBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// Runs `pump` on this thread and ends the whole test program if it has not come back within
// `timeoutMs`. A value that never settles (NaN is never equal to itself) makes JUCE re-post an
// update forever, and its message loop then never returns to the caller.
inline void endIfFrozen(const char* what, double timeoutMs, const std::function<void()>& pump)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool back = false;

    std::thread watch(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!cv.wait_for(lock, std::chrono::duration<double, std::milli>(timeoutMs),
                             [&] { return back; }))
            {
                std::fprintf(stderr, "FAILED: the message loop froze: %s\n", what);
                std::_Exit(1);
            }
        });

    pump();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        back = true;
    }
    cv.notify_one();
    watch.join();
}

// What a user does in a slider's value box: click into it, type over its text and press return.
// The return reaches the box through the message loop, so this pumps it until the box closes.
inline void typeIntoBox(juce::Slider& slider, const juce::String& text)
{
    slider.showTextBox();
    auto* box = textBoxOf(slider);
    ASSERT_NE(box, nullptr) << "slider without a text box";
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE(editor, nullptr) << "the box did not open";

    editor->selectAll();
    editor->insertTextAtCaret(text);
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    bool closed = false;
    endIfFrozen("after return in a value box", 10000,
                [&] { closed = pumpUntil([box] { return !box->isBeingEdited(); }, 2000); });
    ASSERT_TRUE(closed) << "return did not close the box";
}

// One notch of a mouse wheel turned towards the user, as X11 reports it, at a point of `root`;
// JUCE hands it to the component under the point. Each call is a later event than the last.
inline void wheelNotchAt(juce::Component& root, juce::Point<int> at)
{
    static juce::int64 clock = juce::Time::currentTimeMillis();
    const juce::Time when(++clock);

    auto* target = root.getComponentAt(at);
    ASSERT_NE(target, nullptr) << "nothing under " << at.toString();
    const auto position = target->getLocalPoint(&root, at).toFloat();
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), position, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, target,
                                 target, when, position, when, 0, false);

    juce::MouseWheelDetails notch{};
    notch.deltaY = -50.0f / 256.0f;
    target->mouseWheelMove(event, notch);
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
