#include "Engine.h"

// Placeholder so that the tree builds; the chain itself is written separately.
Engine::Engine()
    : oversampling(2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
{
}

Engine::~Engine() = default;

void Engine::prepare(double newSampleRate) { sampleRate = newSampleRate; }

void Engine::set(const Settings&, bool) {}

void Engine::reset() {}

void Engine::process(juce::AudioBuffer<float>&, const Settings&) {}
