// One connected worker cycle against the simulated board: all 44 register writes and the status
// poll, as SEND SESSION makes it. The iteration time is the cycle's period, from the status poll
// of the cycle before to its own (the 50 ms wait included); "exchanges_ms" is the part spent on
// the 45 request/reply exchanges alone.

#include "rezu/Link.h"
#include "rezu/Params.h"

#include "SimBoard.h"

#include <benchmark/benchmark.h>

namespace
{
using rezu::SimBoard;

// Waits for the board's next status poll and returns every request up to it, or nothing after
// two seconds.
std::vector<SimBoard::Request> untilNextPoll(SimBoard& board)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        auto requests = board.requests();

        if (!requests.empty() && requests.back().command == rezu::readStatus)
            return requests;

        juce::Thread::sleep(1);
    }

    return {};
}

void CycleWithAllWrites(benchmark::State& state)
{
    SimBoard board;
    rezu::Link link;
    link.connect(board.path());

    // A few cycles first, so the connecting cycle's shortened wait is out of the way.
    for (int i = 0; i < 3; ++i)
    {
        board.clearRequests();
        untilNextPoll(board);
    }

    if (!link.online)
    {
        state.SkipWithError("the link did not come up");
        return;
    }

    int round = 0;
    double exchangesMs = 0.0;

    for (auto _ : state)
    {
        board.clearRequests();
        const auto before = untilNextPoll(board);
        board.clearRequests();

        {
            const juce::ScopedLock sl(link.lock);
            ++round;

            for (const auto& p : rezu::params)
                link.set(p.index, (round * 977 + p.index) % (p.max + 1));
        }

        const auto cycle = untilNextPoll(board);

        if (before.empty() || cycle.size() != rezu::params.size() + 1)
        {
            state.SkipWithError("the cycle did not carry exactly the 44 writes and the poll");
            return;
        }

        state.SetIterationTime((cycle.back().timeMs - before.back().timeMs) / 1000.0);
        exchangesMs += cycle.back().timeMs - cycle.front().timeMs;
    }

    state.counters["exchanges_ms"] = benchmark::Counter(exchangesMs / (double) state.iterations());
}
} // namespace

BENCHMARK(CycleWithAllWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
