#pragma once

#include <juce_graphics/juce_graphics.h>

// A plain font of the given height with the legacy typeface metrics, so the
// editor's texts sit the same on JUCE 7 and 8.
inline juce::Font plainFont(float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(
        juce::FontOptions{}.withHeight(height).withMetricsKind(juce::TypefaceMetricsKind::legacy));
#else
    return juce::Font(height);
#endif
}
