// Loading a state block, and saving the state again where the load restored it: a state of
// ours, states right at the limits of what a readable state may hold, and hostile blocks of a
// few megabytes that must be refused without delay. Each should take a small fraction of a
// second; before the limits, some took seconds or minutes.

#include "Processor.h"
#include "StateBlock.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace
{
// Appends whole copies of part until the text reaches at least bytes, so it can run up to
// part.size() - 1 bytes over; the reserve leaves room for that overshoot.
std::string repeated(const std::string& part, size_t bytes)
{
    std::string text;
    text.reserve(bytes + part.size());
    while (text.size() < bytes)
        text += part;
    return text;
}

// Gives exactly times copies, because the byte target is a whole multiple of the part's size:
// "<X/>" three times asks for 12 bytes and stops after the third copy.
std::string repeatedTimes(const std::string& part, int times)
{
    return repeated(part, part.size() * size_t(times));
}

// Each attribute gets its own name (a0, a1, …), so one element can carry count of them without
// repeating a name; count 2 gives ` a0="1" a1="1"`.
std::string attributes(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text;
}

// Lays out a state block as the four-byte tag, the text's length as a 32-bit value in host byte
// order, the text, and one zero byte after it.
juce::MemoryBlock wrapped(const std::string& text)
{
    juce::MemoryBlock block;
    const auto length = static_cast<uint32_t>(text.size());
    block.append("VC2!", 4);
    block.append(&length, 4);
    block.append(text.data(), text.size());
    block.append("", 1);
    return block;
}

// 4 << 20 is 4,194,304 bytes.
constexpr size_t fewMegabytes = 4 << 20;

const std::string root = "<MIRANEL>";
const std::string rootEnd = "</MIRANEL>";

// Each case makes the text of its block.
struct Case
{
    const char* name;
    std::function<std::string()> text;
};

// The block each case builds is made once per benchmark run, outside the timed loop.
const Case cases[]{
    { "ours",
      []
      {
          juce::MemoryBlock block;
          Processor().getStateInformation(block);
          // Drops the 8-byte header (tag and length) and the trailing zero byte, 9 bytes in all,
          // so that wrapped() can add them back around the text.
          return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
      } },
    { "at_limit/elements", [] { return root + repeatedTimes("<X/>", maxStateElements - 58) + rootEnd; } },
    { "at_limit/attributes",
      []
      {
          return root +
                 repeatedTimes("<X" + attributes(maxElementAttributes) + "/>",
                               (maxStateAttributes - 2 * 57) / maxElementAttributes) +
                 rootEnd;
      } },
    { "at_limit/references_in_a_value",
      [] { return root + "<X v=\"" + repeatedTimes("&amp;", 65535) + "\"/>" + rootEnd; } },
    { "at_limit/depth",
      []
      {
          return root + repeatedTimes("<a>", maxStateDepth - 1) + repeatedTimes("</a>", maxStateDepth - 1) +
                 rootEnd;
      } },
    { "at_limit/long_value",
      [] { return root + "<X v=\"" + repeated("x", fewMegabytes) + "\"/>" + rootEnd; } },
    { "refused/elements", [] { return root + repeated("<a/>", fewMegabytes) + rootEnd; } },
    { "refused/attributes_in_one_element",
      [] { return root + "<P id=\"timeA\" value=\"700\"" + attributes(100000) + "/>" + rootEnd; } },
    { "refused/references_in_a_value",
      [] { return root + "<X v=\"" + repeated("&amp;", fewMegabytes) + "\"/>" + rootEnd; } },
    { "refused/characters_saved_as_references",
      [] { return root + "<X v=\"" + repeated("\xc3\xa9", fewMegabytes) + "\"/>" + rootEnd; } },
    { "refused/depth", [] { return root + repeated("<a>", fewMegabytes) + rootEnd; } },
    { "refused/unknown_references",
      [] { return root + "<X v=\"" + repeated("&e;", fewMegabytes) + "\"/>" + rootEnd; } },
    { "text_references", [] { return root + repeated("&amp;", fewMegabytes) + rootEnd; } },
};

// Each iteration loads the block and then saves whatever state that load left. The counters record
// the block's size, and whether isReadableStateBlock accepts it as 1 or 0.
void loadAndSave(benchmark::State& state, const Case& c)
{
    Processor processor;
    const auto block = wrapped(c.text());
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        processor.setStateInformation(block.getData(), int(block.getSize()));
        processor.getStateInformation(saved);
        benchmark::DoNotOptimize(saved.getData());
    }

    state.counters["bytes"] = double(block.getSize());
    state.counters["readable"] = isReadableStateBlock(block.getData(), int(block.getSize())) ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    // When DISPLAY is unset or empty, it is set to "none" before the GUI initialiser below starts.
    if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == '\0')
        setenv("DISPLAY", "none", 1);
    juce::ScopedJuceInitialiser_GUI gui;

    // The lambda holds c by reference, which stays valid because cases is a namespace-scope array
    // that outlives every run.
    for (const auto& c : cases)
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) { loadAndSave(state, c); })
            ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    // Unrecognised flags end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
