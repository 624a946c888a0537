#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorFixture.h"

#include <atomic>
#include <thread>

using RealtimeTest = ProcessorTest;

// The counters see their own thread only, so they sit on the audio thread while the
// message thread moves every parameter, switches included, as fast as it can.
TEST_F(RealtimeTest, ProcessBlockNeitherAllocatesNorLocksOnceWhileParametersMove)
{
    processor.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 2048);
    juce::MidiBuffer midi;
    std::atomic<bool> done{ false };
    std::atomic<int> moves{ 0 };
    std::size_t allocations = 0;
    std::size_t locks = 0;
    int blocks = 0;
    const int passes = 20 * processor.getParameters().size();

    // Runs until it has seen both enough blocks and enough moves, however the two threads
    // happen to be scheduled.
    std::thread audio(
        [&]
        {
            juce::Random random(3);
            const int sizes[]{ 512, 1, 64, 511, 513, 2048, 480 };
            for (int n = 0; n < 600 || moves < passes; ++n)
            {
                const int size = sizes[n % 7];
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                        buffer.setSample(ch, i, random.nextFloat() - 0.5f);
                juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, size);

                AllocationCounter allocationCounter;
                LockCounter lockCounter;
                processor.processBlock(block, midi);
                allocations += allocationCounter.count();
                locks += lockCounter.count();
                ++blocks;
            }
            done = true;
        });

    auto& params = processor.getParameters();
    while (!done)
    {
        const int m = moves;
        auto* p = params[m % params.size()];
        // controllerOnly stays mostly off so that the engine does run.
        const auto value = p == processor.apvts.getParameter("controllerOnly")
                               ? (m % 40 == 0 ? 1.0f : 0.0f)
                               : float((m * 37) % 101) / 100.0f;
        p->setValueNotifyingHost(value);
        moves = m + 1;
    }
    audio.join();

    EXPECT_GE(blocks, 600);
    EXPECT_GE(moves, passes);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}

// The counters themselves must see what they are meant to see, or the test above proves nothing.
TEST(RealtimeCounters, SeeAnAllocationAndALock)
{
    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        AllocationCounter allocationCounter;
        LockCounter lockCounter;
        juce::CriticalSection section;
        {
            const juce::ScopedLock lock(section);
        }
        const auto text = juce::String(juce::Random::getSystemRandom().nextInt()) + " allocates";
        EXPECT_FALSE(text.isEmpty());
        allocations = allocationCounter.count();
        locks = lockCounter.count();
    }
    EXPECT_GE(allocations, 1u);
    EXPECT_GE(locks, 1u);
}
