#pragma once

#include <juce_events/juce_events.h>

#include <functional>

#if JUCE_LINUX
namespace juce
{
// One step of JUCE's own Linux event loop (juce_linux_Messaging.cpp). runDispatchLoopUntil is
// compiled only with modal loops, which this project leaves off; JUCE's plug-in clients drive
// the message thread through this same step.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce
#endif

// Driving the message loop by hand, for tests and tools that own the message thread.

// Whether pumpUntil can run messages on this platform at all.
inline constexpr bool canPumpMessages = JUCE_LINUX || JUCE_MODAL_LOOPS_PERMITTED;

// Runs the message loop (timers and async updates included) on the calling thread, which must
// be the message thread, until `condition` holds or `timeoutMs` has passed; returns whether it
// holds.
inline bool pumpUntil(const std::function<bool()>& condition, double timeoutMs = 3000.0)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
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

inline void pumpFor(double ms)
{
    pumpUntil([] { return false; }, ms);
}
