// Built only with clang's -fsanitize=realtime. Every call made from inside a [[clang::nonblocking]]
// function is watched by RealtimeSanitizer, JUCE's code included: an allocation, a free, a lock or
// a blocking system call there aborts the process with a report that names the call and its stack.

#include "ProcessorFixture.h"

#include <cstdlib>
#include <mutex>

namespace
{
// The audio thread's view of one callback: processBlock and nothing else.
void audioCallback(Processor& processor, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
    [[clang::nonblocking]]
{
    processor.processBlock(block, midi);
}

// Block sizes from one sample up to 4096: the edges of the engine's 512-sample chunks, odd
// sizes and both ends. Random sizes are added between them.
constexpr int edgeSizes[]{ 1,   2,    3,    17,   64,   127,  128,  129,  480,  511, 512,
                           513, 1000, 1023, 1024, 1025, 2047, 2048, 2049, 4095, 4096 };
constexpr int maximumBlock = 4096;
} // namespace

class RealtimeSanitizerTest : public ProcessorTest
{
protected:
    // Moves every parameter to a new value, outside the real-time section. "bypass" and
    // "controllerOnly" follow their own patterns so that all four combinations occur, each
    // for runs of a few blocks, and the engine's bypass crossfade gets to run.
    void moveEveryParameter(int block)
    {
        const auto& params = processor.getParameters();

        for (int i = 0; i < params.size(); ++i)
        {
            auto* p = params[i];
            float value = float((block * 37 + i * 11) % 101) / 100.0f;

            if (p == processor.apvts.getParameter("bypass"))
                value = (block / 3) % 2 == 0 ? 0.0f : 1.0f;
            else if (p == processor.apvts.getParameter("controllerOnly"))
                value = (block / 7) % 3 == 2 ? 1.0f : 0.0f;

            p->setValueNotifyingHost(value);
        }
    }

    juce::AudioBuffer<float> buffer{ 2, maximumBlock };
    juce::MidiBuffer midi;
};

TEST_F(RealtimeSanitizerTest, ProcessBlockMakesNoUnsafeCallAtAnyBlockSizeWhileEverythingMoves)
{
    juce::Random random(11);
    int block = 0;

    for (const double rate : { 48000.0, 44100.0, 96000.0 })
    {
        processor.prepareToPlay(rate, maximumBlock);

        for (int pass = 0; pass < 120; ++pass)
        {
            const int size = pass % 2 == 0 ? edgeSizes[(pass / 2) % std::size(edgeSizes)]
                                           : random.nextInt({ 1, maximumBlock + 1 });

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                    buffer.setSample(ch, i, random.nextFloat() - 0.5f);

            moveEveryParameter(block++);

            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, size);
            audioCallback(processor, view, midi);
        }
    }

    // The engine ran and its output is sound (a sanitizer report would have ended the test).
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < maximumBlock; ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
}

// The sanitizer has to be live for the test above to prove anything: an allocation and a lock
// inside a nonblocking function must each end the process with its report.
namespace
{
void allocateInRealtime() [[clang::nonblocking]]
{
    // The volatile pointer keeps the compiler from eliding the allocation pair.
    void* volatile p = std::malloc(16);
    std::free(p);
}

std::mutex mutex;

void lockInRealtime() [[clang::nonblocking]]
{
    mutex.lock();
    mutex.unlock();
}
} // namespace

TEST(RealtimeSanitizerDeathTest, ReportsAnAllocationAndALock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(allocateInRealtime(), "RealtimeSanitizer.*malloc");
    EXPECT_DEATH(lockInRealtime(), "RealtimeSanitizer.*pthread_mutex_lock");
}
