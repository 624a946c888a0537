#pragma once

#include "Engine.h"

// A deliberately plain, sample-by-sample rendering of Engine::process, written
// straight from the chain's description: one loop per sample with both channels
// inside it, the smoothers advanced in place, floor and modulo for the delay
// reads and every sine computed where it is used. It works on an Engine's own
// (public) state, so an engine run through it can be compared bit for bit with
// one run through Engine::process.
void referenceProcess(Engine& engine, juce::AudioBuffer<float>& buffer, const Settings& s);
