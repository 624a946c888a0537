#include "Processor.h"
#include "rezu/Params.h"
#include "rezu/Protocol.h"

#include "LinkTestAccess.h"
#include "MessagePump.h"
#include "SimBoard.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>

// The processor's private timer, so that most tests can tick the sync by hand.
struct SyncTestAccess
{
    static void tick(Processor& p) { p.timerCallback(); }
    static void stopTimer(Processor& p) { p.stopTimer(); }
    static int timerInterval(Processor& p) { return p.isTimerRunning() ? p.getTimerInterval() : 0; }
};

using rezu::params;
using Request = rezu::SimBoard::Request;

namespace
{

juce::String idOf(int index)
{
    return "rezu_" + juce::String(index);
}

size_t rowOf(int index)
{
    for (size_t row = 0; row < params.size(); ++row)
        if (params[row].index == index)
            return row;

    ADD_FAILURE() << "no row for register " << index;
    return 0;
}

int countOf(const std::vector<Request>& requests, int command)
{
    return (int) std::count_if(requests.begin(), requests.end(),
                               [&](const auto& r) { return r.command == command; });
}

// Register number to value of every write the board received; a register written twice fails.
std::map<int, int> writesIn(const std::vector<Request>& requests)
{
    std::map<int, int> written;

    for (const auto& r : requests)
    {
        if (r.command != rezu::writeParam)
            continue;

        const int index = rezu::readU16(r.payload, 0);
        EXPECT_TRUE(written.emplace(index, rezu::readU16(r.payload, 2)).second)
            << "register " << index << " written twice";
    }

    return written;
}

// Counts change gestures, which the copy of a read-back must not make.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }

    int gestures = 0;
};
} // namespace

class SyncTest : public testing::Test
{
protected:
    // Ticks come by hand here, so each test decides when the sync looks at the link.
    SyncTest() { SyncTestAccess::stopTimer(processor); }

    juce::ScopedJuceInitialiser_GUI gui;
    rezu::SimBoard board; // outlives the processor, so the link lets go of the line first
    Processor processor;

    void tick() { SyncTestAccess::tick(processor); }

    void set(int index, float plain)
    {
        auto* p = processor.apvts.getParameter(idOf(index));
        p->setValueNotifyingHost(p->convertTo0to1(plain));
    }

    float raw(int index) const { return processor.apvts.getRawParameterValue(idOf(index))->load(); }

    static juce::String status(Processor& p)
    {
        const juce::ScopedLock sl(p.link.lock);
        return p.link.status;
    }

    static bool fresh(Processor& p)
    {
        const juce::ScopedLock sl(p.link.lock);
        return p.link.valuesFresh;
    }

    static bool steady(Processor& p) { return status(p).startsWith("Connected / STOPPED / losses "); }

    // Connects and ticks once, as the 20 Hz timer would right after the handshake.
    void connect()
    {
        processor.link.connect(board.path());
        ASSERT_TRUE(pumpUntil([this] { return steady(processor); })) << status(processor);
        tick();
    }

    // Ticks once and returns what the board receives from that tick. The worker takes the queued
    // writes at the start of a cycle and polls the status after sending them; a cycle may start
    // while the tick is still queuing, and take the rest a cycle later. Once the queue is empty,
    // every write of the tick is in before the next status poll the board receives.
    std::map<int, int> tickAndCollect()
    {
        board.clearRequests();
        tick();
        EXPECT_TRUE(pumpUntil([this] { return !rezu::LinkTestAccess::writesQueued(processor.link); }))
            << status(processor);
        const int polls = countOf(board.requests(), rezu::readStatus);
        EXPECT_TRUE(pumpUntil([this, polls] { return countOf(board.requests(), rezu::readStatus) > polls; }))
            << status(processor);
        return writesIn(board.requests());
    }

    // In step, with all 44 registers sent once.
    void sendWholeSession()
    {
        processor.sendSession();
        ASSERT_EQ(tickAndCollect().size(), params.size());
    }

    void expectSentUnchanged(const std::array<int, 44>& before) const
    {
        for (size_t row = 0; row < params.size(); ++row)
            EXPECT_EQ(processor.rezuSent[row], before[row]) << params[row].name;
    }
};

TEST_F(SyncTest, NothingIsSentOrCopiedUntilReadRezuOrSendSession)
{
    set(4, 12.5f);
    set(27, 2.0f);

    // Offline: SEND SESSION does nothing, a READ REZU is cancelled by the next tick, edits stay
    // in the parameters.
    processor.sendSession();
    processor.readRezu();
    EXPECT_TRUE(processor.rezuPullPending);
    tick();
    EXPECT_FALSE(processor.rezuSynced);
    EXPECT_FALSE(processor.rezuPullPending);
    expectSentUnchanged({});

    // The handshake read the board (whose registers hold other values) and the tick dropped it.
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_FALSE(fresh(processor));
    EXPECT_FLOAT_EQ(raw(4), 12.5f);
    EXPECT_FLOAT_EQ(raw(27), 2.0f);
    EXPECT_FALSE(processor.rezuSynced);

    // Out of step, edits are not sent.
    set(4, 13.0f);
    set(20, 1.0f);
    EXPECT_TRUE(tickAndCollect().empty());
    EXPECT_TRUE(tickAndCollect().empty());
    EXPECT_FLOAT_EQ(raw(4), 13.0f);
    expectSentUnchanged({});
}

TEST_F(SyncTest, ReadRezuCopiesTheNextReadBackAndWritesBackWhatWasClamped)
{
    // Register to board value; the switch rows are within range except register 88.
    const std::map<int, int> boardValues{
        { 0, 0 },      { 1, 1 },   { 2, 32768 }, { 3, 65535 }, { 4, 16384 }, { 13, 777 },
        { 20, 46220 }, { 32, 45 }, { 27, 2 },    { 64, 127 },  { 18, 3 },    { 19, 1 },
        { 22, 200 },   { 65, 5 },  { 88, 9000 }, { 89, 8191 },
    };

    for (const auto& [index, value] : boardValues)
        board.setRegister(index, (uint16_t) value);

    ASSERT_NO_FATAL_FAILURE(connect());
    GestureCounter host;
    processor.addListener(&host);

    processor.readRezu();
    EXPECT_FALSE(processor.rezuSynced);
    ASSERT_TRUE(pumpUntil([this] { return fresh(processor); }));

    // Pulled and pushed in one tick: only the clamped register goes back.
    EXPECT_EQ(tickAndCollect(), (std::map<int, int>{ { 88, 8191 } }));
    EXPECT_TRUE(processor.rezuSynced);
    EXPECT_FALSE(processor.rezuPullPending);
    EXPECT_EQ(host.gestures, 0);
    processor.removeListener(&host);

    for (size_t row = 0; row < params.size(); ++row)
    {
        const auto& reg = params[row];
        const auto found = boardValues.find(reg.index);
        const int v = found != boardValues.end() ? found->second : board.getRegister(reg.index);
        SCOPED_TRACE(reg.name);

        if (reg.index == rezu::globalBypassRegister)
        {
            EXPECT_EQ(raw(reg.index), 1.0f);
            EXPECT_EQ(processor.rezuSent[row], 1);
        }
        else if (reg.max == 65535)
        {
            EXPECT_NEAR(raw(reg.index), v * 100.0 / 65535.0, 0.0005);
            EXPECT_EQ(processor.rezuSent[row], v);
        }
        else
        {
            EXPECT_EQ(raw(reg.index), (float) std::min(v, reg.max));
            EXPECT_EQ(processor.rezuSent[row], std::min(v, reg.max));
        }
    }

    // In step: an edit goes out.
    set(4, 40.0f);
    EXPECT_EQ(tickAndCollect(), (std::map<int, int>{ { 4, 26214 } }));

    // READ REZU again: pushing stops, and the board's value replaces the edit.
    processor.readRezu();
    set(4, 41.0f);
    EXPECT_TRUE(tickAndCollect().empty());
    tick();
    EXPECT_TRUE(processor.rezuSynced);
    EXPECT_NEAR(raw(4), 40.0f, 0.0005f);
}

TEST_F(SyncTest, SendSessionSendsEverythingOnceThenOnlyChanges)
{
    set(5, 10.0f); // 6553.5, a tie: to the even 6554
    set(20, 1.0f);
    set(64, 99.0f);
    ASSERT_NO_FATAL_FAILURE(connect());

    // SEND SESSION also cancels a READ REZU still waiting.
    processor.readRezu();
    processor.sendSession();
    EXPECT_TRUE(processor.rezuSynced);
    EXPECT_FALSE(processor.rezuPullPending);
    expectSentUnchanged(
        []
        {
            std::array<int, 44> all;
            all.fill(-1);
            return all;
        }());

    const auto session = tickAndCollect();
    ASSERT_EQ(session.size(), params.size());

    for (const auto& reg : params)
    {
        const int expected = reg.index == 5 ? 6554 : reg.index == 20 ? 65535 : reg.index == 64 ? 99 : 0;
        EXPECT_EQ(session.at(reg.index), expected) << reg.name;
        EXPECT_EQ(board.getRegister(reg.index), expected) << reg.name;
    }

    EXPECT_EQ(processor.rezuSent[rowOf(20)], 1);
    EXPECT_TRUE(tickAndCollect().empty());

    // One edit a tick, in order; what the board receives, or nothing. 70 % holds exactly
    // 45874.5, a tie, which goes to the even 45874.
    struct Step
    {
        int index;
        float plain;
        std::optional<int> received;
    };

    const Step steps[] = {
        { 0, 100.0f, 65535 }, { 1, 0.001f, 1 },     { 2, 50.0f, 32768 },   { 3, 25.0f, 16384 },
        { 2, 50.001f, {} },   { 11, 70.0f, 45874 }, { 2, 50.002f, 32769 }, { 20, 0.0f, 0 },
        { 20, 1.0f, 65535 },  { 27, 3.0f, 3 },      { 89, 8191.0f, 8191 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE(idOf(s.index) + " = " + juce::String(s.plain, 3));
        set(s.index, s.plain);
        const auto written = tickAndCollect();

        if (s.received)
            EXPECT_EQ(written, (std::map<int, int>{ { s.index, *s.received } }));
        else
            EXPECT_TRUE(written.empty());
    }

    EXPECT_EQ(processor.rezuSent[rowOf(20)], 1);
}

TEST_F(SyncTest, LoadedStateSendsWhatDiffersAndPresetsSendNothing)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(sendWholeSession());

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    set(5, 10.0f);
    set(89, 100.0f);
    EXPECT_EQ(tickAndCollect(), (std::map<int, int>{ { 5, 6554 }, { 89, 100 } }));

    processor.setStateInformation(saved.getData(), (int) saved.getSize());
    EXPECT_EQ(tickAndCollect(), (std::map<int, int>{ { 5, 0 }, { 89, 0 } }));

    for (int p = 0; p < (int) presetNames.size(); ++p)
    {
        processor.preset(p);
        EXPECT_TRUE(tickAndCollect().empty()) << presetNames[(size_t) p];
    }
}

// A value that is not finite, which a host can still give a parameter, goes out as the
// parameter's default, 0.
TEST_F(SyncTest, NonFiniteValuesGoOutAsTheDefault)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const struct
    {
        int index;
        float good;
        float bad;
    } cases[] = { { 5, 10.0f, std::numeric_limits<float>::quiet_NaN() },
                  { 5, 10.0f, inf },
                  { 27, 3.0f, -inf } };

    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(sendWholeSession());

    for (const auto& c : cases)
    {
        SCOPED_TRACE(idOf(c.index) + " = " + juce::String(c.bad));
        set(c.index, c.good);
        tickAndCollect();

        processor.apvts.getRawParameterValue(idOf(c.index))->store(c.bad);
        EXPECT_EQ(tickAndCollect(), (std::map<int, int>{ { c.index, 0 } }));
        EXPECT_EQ(processor.rezuSent[rowOf(c.index)], 0);
    }
}

namespace
{
struct DropCase
{
    const char* name;
    std::function<void(Processor&, rezu::SimBoard&)> drop;
};

const DropCase dropCases[] = {
    { "Disconnect", [](Processor& p, rezu::SimBoard&) { p.link.disconnect(); } },
    { "Failure",
      [](Processor&, rezu::SimBoard& b)
      {
          rezu::SimBoard::Fault f;
          f.kind = rezu::SimBoard::FaultKind::badCrc;
          f.command = rezu::readStatus;
          b.inject(f);
      } },
};

void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

class SyncDrop : public SyncTest, public testing::WithParamInterface<DropCase>
{
};

TEST_P(SyncDrop, LeadsThroughOfflineAndTheNextConnectionStartsOutOfStep)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(sendWholeSession());

    GetParam().drop(processor, board);
    ASSERT_TRUE(pumpUntil([this] { return !processor.link.online; }));

    const auto before = processor.rezuSent;
    set(4, 70.0f);
    tick();
    EXPECT_FALSE(processor.rezuSynced);
    EXPECT_FALSE(processor.rezuPullPending);
    expectSentUnchanged(before);

    board.heal();
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_FALSE(processor.rezuSynced);
    set(4, 71.0f);
    EXPECT_TRUE(tickAndCollect().empty());
    expectSentUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncDrop, testing::ValuesIn(dropCases),
                         [](const auto& test) { return std::string(test.param.name); });

// For every register value, the parameter value a pull makes of it (snapped to the 0.001 step)
// converts back to the same value, so a push in the same tick sends nothing.
TEST_F(SyncTest, EveryRegisterValueSurvivesPullAndPush)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    constexpr int continuousRows = rezu::firstSwitchRow;

    for (int first = 0; first < 65536; first += continuousRows)
    {
        std::map<int, int> values;

        for (int row = 0; row < continuousRows; ++row)
            values[params[(size_t) row].index] = std::min(first + row, 65535);

        {
            const juce::ScopedLock sl(processor.link.lock);
            processor.link.readValues = values;
            processor.link.valuesFresh = true;
        }

        processor.rezuPullPending = true;
        tick();
        ASSERT_TRUE(processor.rezuSynced);

        for (int row = 0; row < continuousRows; ++row)
            ASSERT_EQ(processor.rezuSent[(size_t) row], values[params[(size_t) row].index])
                << params[(size_t) row].name;
    }
}

TEST_F(SyncTest, TwentyHertzTimerDrivesTheSyncAndStopsBeforeTheLink)
{
    if (!canPumpMessages)
        GTEST_SKIP() << "no way to run the message loop here";

    auto live = std::make_unique<Processor>();
    EXPECT_EQ(SyncTestAccess::timerInterval(*live), 50);

    live->link.connect(board.path());
    ASSERT_TRUE(pumpUntil([&] { return steady(*live); })) << status(*live);
    pumpFor(200.0);
    EXPECT_FALSE(fresh(*live)); // the handshake's read-back, taken and dropped
    EXPECT_FALSE(live->rezuSynced);
    EXPECT_EQ(countOf(board.requests(), rezu::writeParam), 0);

    live->sendSession();
    ASSERT_TRUE(pumpUntil([this] { return writesIn(board.requests()).size() == params.size(); }));

    auto* p = live->apvts.getParameter("rezu_4");
    p->setValueNotifyingHost(p->convertTo0to1(33.0f)); // 21626.55
    EXPECT_TRUE(pumpUntil([this] { return board.getRegister(4) == 21627; }));

    live->readRezu();
    EXPECT_TRUE(pumpUntil([&] { return live->rezuSynced; }));

    live->link.disconnect();
    EXPECT_TRUE(pumpUntil([&] { return !live->link.online && !live->rezuSynced; }));

    // Destroyed while connected and in step, with the board being written to.
    live->link.connect(board.path());
    ASSERT_TRUE(pumpUntil([&] { return steady(*live); })) << status(*live);
    live->sendSession();
    p = live->apvts.getParameter("rezu_5");

    for (int i = 0; i < 5; ++i)
    {
        p->setValueNotifyingHost(p->convertTo0to1(float(i)));
        pumpFor(30.0);
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    live.reset();
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 500.0);
    EXPECT_FALSE(board.lineOpen());

    // No tick of the destroyed processor is left in the queue.
    pumpFor(150.0);
}
