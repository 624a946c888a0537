#pragma once

#include "rezu/Link.h"

namespace rezu
{
// The link's private queue state, which the public interface cannot show.
struct LinkTestAccess
{
    static bool connectRequested(Link& link)
    {
        const juce::ScopedLock sl(link.lock);
        return link.connectRequested;
    }

    static bool writesQueued(Link& link)
    {
        const juce::ScopedLock sl(link.lock);
        return !link.pendingWrites.empty();
    }

    static int pendingCommand(Link& link)
    {
        const juce::ScopedLock sl(link.lock);
        return link.pendingCommand;
    }
};
} // namespace rezu
