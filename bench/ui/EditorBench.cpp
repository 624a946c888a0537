// One frame of the editor at its 30 Hz repaint, with every cable lit so that
// every dot and bright stroke is drawn.

#include "Editor.h"
#include "Processor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
struct Scene
{
    Scene()
    {
        for (auto& level : processor.engine.levels)
            level.store(0.5f);
        editor.reset(dynamic_cast<Editor*>(processor.createEditor()));
        editor->animationTime = 1.0f;
    }

    Processor processor;
    std::unique_ptr<Editor> editor;
    juce::Image image{ juce::Image::ARGB, 1180, 760, true };
};

// The picture alone: Editor::paint.
void editorPicture(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        juce::Graphics g(scene.image);
        scene.editor->paint(g);
        scene.editor->animationTime += 1.0f / 30.0f;
        benchmark::ClobberMemory();
    }
}

// The whole window: the picture and every control over it.
void editorFrame(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        juce::Graphics g(scene.image);
        scene.editor->paintEntireComponent(g, false);
        scene.editor->animationTime += 1.0f / 30.0f;
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK(editorPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(editorFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Headless unless a display is named: JUCE would otherwise try display :0.
    if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == '\0')
        setenv("DISPLAY", "none", 1);
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
