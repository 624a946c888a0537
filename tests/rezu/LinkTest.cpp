/*
 * Drives a Link against a SimBoard, a simulated serial device, and checks two things: the link's
 * status text and the requests the board logs. The link works asynchronously, so every check polls
 * with a timeout. Tests take the link's lock to read its shared fields, or to batch several calls
 * so they land in one cycle. The tests cover the handshake order (identify, status, main read,
 * expanded read, status), split replies, merged writes, one-shot commands, read requests and
 * repeated connects. A table of faults must each drop the connection with a given text and still
 * allow a clean reconnect, and destroying the link must return promptly.
 */
#include "rezu/Link.h"
#include "rezu/Params.h"

#include "LinkTestAccess.h"
#include "SimBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace rezu;
using Request = SimBoard::Request;
using Fault = SimBoard::Fault;
using FaultKind = SimBoard::FaultKind;

namespace
{
// Polls `condition` every millisecond until it holds or `timeoutMs` has passed.
bool waitFor(const std::function<bool()>& condition, double timeoutMs = 3000.0)
{
    // The hi-res counter is in milliseconds, so the deadline and `timeoutMs` share units.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // The condition is checked before the deadline, so a condition that already holds returns true
    // even with a timeout of 0.
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        // Sleeping 1 ms keeps the poll from spinning while the link works.
        juce::Thread::sleep(1);
    }

    return true;
}

// "command/sequence ..." of every request, for failure messages.
std::string trace(const std::vector<Request>& requests)
{
    std::string text;

    // A request with command 4 and sequence 12 adds "4/12 ". The trailing space is kept.
    for (const auto& r : requests)
        text += std::to_string(r.command) + "/" + std::to_string(r.sequence) + " ";

    return text;
}

int countOf(const std::vector<Request>& requests, int command)
{
    // Counts every logged request with this command code, wherever it falls in the log.
    return (int) std::count_if(requests.begin(), requests.end(),
                               [&](const auto& r) { return r.command == command; });
}
} // namespace

// Each test gets its own SimBoard and Link. Tests read and change the link's fields directly,
// under `link->lock`.
class LinkTest : public testing::Test
{
protected:
    // Declared first, so the link lets go of the line before the board goes away.
    SimBoard board;
    // Held by unique_ptr so DestroyingReturnsPromptly can reset it, time the destructor, and then
    // make a new one.
    std::unique_ptr<Link> link = std::make_unique<Link>();

    juce::String status() const
    {
        // The link writes `status` under this lock, so reading it without the lock could race. A
        // copy is returned.
        const juce::ScopedLock sl(link->lock);
        return link->status;
    }

    // Only the prefix is matched, so any counter values pass. A "LINE-IN ON" state does not count
    // as connected here.
    bool connected() const { return status().startsWith("Connected / STOPPED / losses "); }

    void connectAndWait()
    {
        link->connect(board.path());
        ASSERT_TRUE(waitFor([this] { return connected(); })) << status();
    }

    // The writes of the next cycle that sends any, once that cycle's status poll has come.
    std::vector<Request> nextWrites()
    {
        std::vector<Request> writes;

        const bool complete = waitFor(
            [&]
            {
                // The whole log is rescanned on each poll, so the result is rebuilt from scratch
                // every time.
                writes.clear();

                for (const auto& r : board.requests())
                {
                    if (r.command == writeParam)
                        writes.push_back(r);
                    else if (r.command == readStatus && !writes.empty())
                        return true;
                }

                return false;
            });

        // EXPECT rather than ASSERT, so the partial list still goes back to the caller and its
        // size checks report what arrived.
        EXPECT_TRUE(complete);
        return writes;
    }
};

TEST_F(LinkTest, HandshakeReadsTheBoardAndShowsItsCounters)
{
    // These counters show up in the status as "losses 3 / errors 7".
    board.setCounters(3, 7);

    // Asked for while offline: the connection reads the registers once, in its handshake.
    link->requestRead();
    // The path is padded with spaces and a newline. Reaching "Connected" proves that connect
    // accepts it.
    link->connect("  " + juce::String(board.path()) + "\n");
    // Connect sets this text at once, before any exchange with the board.
    EXPECT_EQ(status(), "Connecting...");

    ASSERT_TRUE(waitFor([this] { return status() == "Connected / STOPPED / losses 3 / errors 7"; }))
        << status();
    EXPECT_TRUE(link->online);

    const auto requests = board.requests();
    ASSERT_GE(requests.size(), 5u);
    const int expected[] = { identify, readStatus, readMain, readExpanded, readStatus };

    // The first five requests must match `expected` in order, with sequences 0 to 4.
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(requests[i].command, expected[i]) << i;
        EXPECT_EQ(requests[i].sequence, i);
    }

    // The identify request is byte-exact: sequence 0 and an empty payload.
    EXPECT_EQ(requests[0].bytes, encodeFrame(identify, 0, {}));
    // The read asked for while offline is served by the handshake's read, not by a second one.
    EXPECT_EQ(countOf(board.requests(), readMain), 1);

    {
        const juce::ScopedLock sl(link->lock);
        EXPECT_TRUE(link->valuesFresh);
        EXPECT_EQ(link->readValues.size(), params.size());

        // Raw board values: register 32 is one byte, register 20 is not reduced to 0 or 1.
        for (const auto& p : params)
        {
            const int raw = board.getRegister(p.index);
            // For register 32, only the low byte is kept. For example, a raw 0x1234 would read
            // back as 0x34.
            EXPECT_EQ(link->readValues[p.index], p.index == 32 ? (raw & 0xFF) : raw) << p.name;
        }
    }

    // The middle field of the status follows the line-in command. The counters stay as they were.
    link->sendCommand(lineInStart);
    EXPECT_TRUE(waitFor([this] { return status() == "Connected / LINE-IN ON / losses 3 / errors 7"; }))
        << status();
    EXPECT_TRUE(board.lineInRunning());

    link->sendCommand(lineInStop);
    EXPECT_TRUE(waitFor([this] { return status() == "Connected / STOPPED / losses 3 / errors 7"; }))
        << status();

    link->disconnect();
    // Disconnect updates the status at once. Going offline and closing the line follow later.
    EXPECT_EQ(status(), "Disconnected");
    EXPECT_TRUE(waitFor([this] { return !link->online && !board.lineOpen(); }));
    // No late cycle may overwrite the text after the line is gone.
    EXPECT_TRUE(waitFor([this] { return status() == "Disconnected"; }));
}

TEST_F(LinkTest, ReplyInPiecesIsPutTogether)
{
    // The board sends its readMain reply in pieces. The values only arrive if the link joins them.
    board.inject({ FaultKind::split, readMain, 0, 0, 4, 30 });
    connectAndWait();

    const juce::ScopedLock sl(link->lock);
    EXPECT_EQ(link->readValues.size(), params.size());
}

TEST_F(LinkTest, QueuedWritesMergeAndGoOutInRegisterOrder)
{
    // Offline, nothing is queued.
    link->set(4, 1);
    // A set while offline is dropped rather than kept for later.
    EXPECT_FALSE(LinkTestAccess::writesQueued(*link));

    connectAndWait();
    board.clearRequests();

    {
        // Held so that all of them land in one cycle.
        const juce::ScopedLock sl(link->lock);
        // Five sets become four writes. Register 4 keeps only its last value, 200. The writes go
        // out sorted by register: 4, 5, 20, 27.
        link->set(27, 2);
        link->set(4, 100);
        link->set(20, 1);
        link->set(4, 200);
        link->set(5, 0x12345);
    }

    auto writes = nextWrites();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].payload, (std::vector<uint8_t>{ 4, 0, 200, 0 }));
    // 0x12345 goes out as its low 16 bits, little-endian: 0x45, 0x23.
    EXPECT_EQ(writes[1].payload, (std::vector<uint8_t>{ 5, 0, 0x45, 0x23 }));
    // A 1 for register 20 goes out as 0xFFFF, and the board then holds 65535.
    EXPECT_EQ(writes[2].payload, (std::vector<uint8_t>{ 20, 0, 0xFF, 0xFF }));
    EXPECT_EQ(writes[3].payload, (std::vector<uint8_t>{ 27, 0, 2, 0 }));
    // A frame is 12 bytes plus its payload, so a 4-byte payload gives 16.
    EXPECT_EQ(writes[3].bytes.size(), 16u);
    EXPECT_EQ(board.getRegister(20), 65535);

    for (size_t i = 1; i < writes.size(); ++i)
        EXPECT_EQ(writes[i].sequence, writes[i - 1].sequence + 1);

    board.clearRequests();
    link->set(20, 0);
    writes = nextWrites();
    ASSERT_EQ(writes.size(), 1u);
    // A 0 for register 20 goes out as zero, unlike the 1 above.
    EXPECT_EQ(writes[0].payload, (std::vector<uint8_t>{ 20, 0, 0, 0 }));
}

TEST_F(LinkTest, OneShotCommandsKeepOnlyTheLastPress)
{
    link->sendCommand(lineInStart);
    // As with writes, a command pressed while offline is not kept (0 pending).
    EXPECT_EQ(LinkTestAccess::pendingCommand(*link), 0);

    connectAndWait();
    board.clearRequests();

    {
        const juce::ScopedLock sl(link->lock);
        // Two presses in one cycle go out as a single lineInStart.
        link->sendCommand(lineInStart);
        link->sendCommand(lineInStart);
    }

    ASSERT_TRUE(waitFor([this] { return status().startsWith("Connected / LINE-IN ON"); })) << status();

    {
        const juce::ScopedLock sl(link->lock);
        // Start then stop in one cycle: only the stop goes out. The total is then one of each,
        // counting the earlier start.
        link->sendCommand(lineInStart);
        link->sendCommand(lineInStop);
    }

    ASSERT_TRUE(waitFor([this] { return connected(); })) << status();
    const auto requests = board.requests();
    EXPECT_EQ(countOf(requests, lineInStart), 1);
    EXPECT_EQ(countOf(requests, lineInStop), 1);
}

TEST_F(LinkTest, RequestReadDropsQueuedWritesAndReadsFirst)
{
    connectAndWait();
    // The register is changed behind the link's back, so the read must fetch 777 from the board.
    board.setRegister(4, 777);
    board.clearRequests();

    {
        const juce::ScopedLock sl(link->lock);
        // Cleared by the test, so the wait below sees the new read set it again.
        link->valuesFresh = false;
        link->set(13, 5);
        link->sendCommand(lineInStart);
        link->requestRead();
        // requestRead throws away the queued write to register 13 at once. The pending command
        // survives it.
        EXPECT_FALSE(LinkTestAccess::writesQueued(*link));
    }

    ASSERT_TRUE(waitFor(
        [this]
        {
            const juce::ScopedLock sl(link->lock);
            return link->valuesFresh;
        }));

    {
        const juce::ScopedLock sl(link->lock);
        EXPECT_EQ(link->readValues[4], 777);
    }

    ASSERT_TRUE(waitFor([this] { return status().startsWith("Connected / LINE-IN ON"); })) << status();

    // A status poll of the cycle already under way may come first.
    auto requests = board.requests();
    // Skips any leading status polls to find the first request of the new cycle.
    const auto first =
        std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.command != readStatus; });
    ASSERT_GE(requests.end() - first, 4);
    // Order: main block, expanded block, then the kept command, then the cycle's status poll.
    EXPECT_EQ(first[0].command, readMain);
    EXPECT_EQ(first[1].command, readExpanded);
    EXPECT_EQ(first[2].command, lineInStart);
    EXPECT_EQ(first[3].command, readStatus);
    // The dropped write to register 13 never reaches the board.
    EXPECT_EQ(countOf(requests, writeParam), 0);
}

TEST_F(LinkTest, ConnectWhileConnectingOrOnlineChangesNothing)
{
    // A slow identify keeps the handshake under way.
    board.inject({ FaultKind::split, identify, 0, 0, 2, 150 });
    link->connect(board.path());
    // Waits until identify has gone out, so the handshake is under way.
    ASSERT_TRUE(waitFor([this] { return !board.requests().empty(); }));

    // A second connect to a bad path is ignored while connecting. The handshake goes on with the
    // board.
    link->connect("/dev/no-such-rezu");
    EXPECT_EQ(status(), "Connecting...");
    ASSERT_TRUE(waitFor([this] { return connected(); })) << status();

    const auto before = status();
    link->connect("/dev/no-such-rezu");
    EXPECT_EQ(status(), before);
    // Gives an ignored connect time to show any effect before checking.
    juce::Thread::sleep(150);
    EXPECT_TRUE(link->online);
    // Only one identify, so no second handshake started.
    EXPECT_EQ(countOf(board.requests(), identify), 1);
}

namespace
{
// One fault scenario: an optional board setup, the status text the link must end in, and the last
// command the board must have logged.
struct FaultCase
{
    const char* name;
    std::function<void(SimBoard&)> setUp;
    // Compared with the whole status text once the link gives up.
    const char* failure;
    int lastCommand = 0;        // the last request the board saw; 0: none at all
    const char* path = nullptr; // another device than the board
    // Texts the fault may end in as well, where which side runs first decides: a line dropped
    // around a reply fails the link's next write, or leaves its read without the reply.
    std::vector<const char*> orElse{};
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

// Fields left out keep the defaults of Fault. `pauseMs` is set separately where it is needed.
Fault fault(FaultKind kind, int command, int skip = 0, int size = 0)
{
    Fault f;
    f.kind = kind;
    f.command = command;
    f.skip = skip;
    f.size = size;
    return f;
}

std::function<void(SimBoard&)> inject(Fault f)
{
    // Captures a copy of `f`, so the function can sit in the static table.
    return [f](SimBoard& b) { b.inject(f); };
}

std::function<void(SimBoard&)> resize(int command, int size, int skip = 0)
{
    // The board answers `command` with a payload of `size` bytes, after passing over `skip`
    // replies.
    return inject(fault(FaultKind::payloadSize, command, skip, size));
}

// Texts shared by several cases.
const char* const firmware = "Requires tested expanded Line-In firmware (59391)";
const char* const blocks = "Requires expanded MIRANEL firmware";
const char* const rejected = "Response CRC/sequence/command rejected";

// A `skip` of 1 on readStatus hits the first connected cycle's poll, 2 the second's. A fault
// that must land while the link waits between cycles hits the second: the wake-up of `connect`
// may cut the first cycle's wait short.
const FaultCase faultCases[] = {
    { "NoSuchDevice", nullptr, "Port busy/unavailable", 0, "/dev/no-such-rezu" },
    { "NotATerminal", nullptr, "Cannot lock port", 0, "/dev/null" },
    { "AnotherIdentity", [](SimBoard& b) { b.setIdentity("MIRANEL/2"); }, "Not a MIRANEL device", identify },
    { "IdentityCut", resize(identify, 8), "Not a MIRANEL device", identify },
    { "IdentityOneByteLong", resize(identify, 10), "Not a MIRANEL device", identify },
    { "StatusOf3Bytes", resize(readStatus, 3), "Short response", readStatus },
    { "StatusOf4Bytes", resize(readStatus, 4), "Short response", readStatus },
    { "StatusOf29Bytes", resize(readStatus, 29), "Short response", readStatus },
    { "SampleRate44100In4Bytes",
      [](SimBoard& b)
      {
          b.setSampleRate(44100);
          // The 44100 sample rate with a 4-byte status payload must fail with the firmware text,
          // not as a short response.
          b.inject(fault(FaultKind::payloadSize, readStatus, 0, 4));
      },
      firmware, readStatus },
    { "FirmwareTag59390",
      [](SimBoard& b)
      {
          b.setFirmwareTag(59390);
          // With a 30-byte status payload, this tag fails with the firmware text rather than
          // "Short response".
          b.inject(fault(FaultKind::payloadSize, readStatus, 0, 30));
      },
      firmware, readStatus },
    { "PollOf31Bytes", resize(readStatus, 31, 1), "Short response", readStatus },
    { "MainBlockOf109Bytes", resize(readMain, 109), blocks, readExpanded },
    { "MainBlockOf111Bytes", resize(readMain, 111), blocks, readExpanded },
    { "ExpandedBlockOf63Bytes", resize(readExpanded, 63), blocks, readExpanded },
    { "WrongCrc", inject(fault(FaultKind::badCrc, identify)), rejected, identify },
    { "WrongSequence", inject(fault(FaultKind::badSequence, readStatus, 2)), rejected, readStatus },
    { "WrongCommand", inject(fault(FaultKind::badCommand, readMain)), rejected, readMain },
    { "StrayByteAfter", inject(fault(FaultKind::strayAfter, identify)), rejected, identify },
    { "StrayByteBefore", inject(fault(FaultKind::strayBefore, readExpanded)), "Invalid response header",
      readExpanded },
    { "Length1025", inject(fault(FaultKind::length1025, readStatus)), "Invalid response length", readStatus },
    { "NoReply", inject(fault(FaultKind::noReply, readStatus, 1)), "Rezu response timeout", readStatus },
    { "HangUpMidReply",
      inject(fault(FaultKind::hangUpMidReply, readMain)),
      "Rezu response timeout",
      readMain,
      nullptr,
      { "Serial read failed" } },
    { "HangUpBetweenCycles",
      inject(
          []
          {
              auto f = fault(FaultKind::hangUpAfterReply, readStatus, 2);
              // A 10 ms pause after the second poll's reply before the line drops. Which side acts
              // first then picks the text.
              f.pauseMs = 10;
              return f;
          }()),
      "Serial write failed",
      readStatus,
      nullptr,
      { "Rezu response timeout", "Serial read failed" } },
    { "BoardStopsReading", inject(fault(FaultKind::stopReading, readStatus, 2)), "Serial write timeout",
      readStatus },
};
} // namespace

// Runs the fixture once per FaultCase.
class LinkFault : public LinkTest, public testing::WithParamInterface<FaultCase>
{
};

TEST_P(LinkFault, DropsTheConnectionAndReportsTheFailure)
{
    const auto& c = GetParam();

    // Setup runs before connect, so the injected fault is waiting when its command arrives.
    if (c.setUp)
        c.setUp(board);

    // Cases with a `path` never reach the board, so their log stays empty.
    link->connect(c.path != nullptr ? juce::String(c.path) : juce::String(board.path()));

    const auto isFailure = [&c](const juce::String& text)
    {
        // The expected text, or any of the alternatives the case allows.
        return text == c.failure ||
               std::any_of(c.orElse.begin(), c.orElse.end(), [&text](const char* t) { return text == t; });
    };

    // Writes keep being queued while the link is up; the failure must drop them with it.
    ASSERT_TRUE(waitFor(
        [&]
        {
            // The wait runs up to 4000 ms, since some faults only show after a response or write
            // timeout.
            link->set(4, 1);
            return isFailure(status());
        },
        4000.0))
        << status() << "; requests " << trace(board.requests());
    // Kept to show that later idle cycles leave it alone.
    const auto failure = status();

    EXPECT_FALSE(link->online);
    // The link has no connect pending, so it will not retry by itself.
    EXPECT_FALSE(LinkTestAccess::connectRequested(*link));
    EXPECT_FALSE(LinkTestAccess::writesQueued(*link));

    const auto requests = board.requests();

    if (c.lastCommand == 0)
    {
        EXPECT_TRUE(requests.empty());
    }
    else
    {
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().command, c.lastCommand);
    }

    // heal clears the board's faults. The link must already have closed the line.
    board.heal();
    EXPECT_FALSE(board.lineOpen());

    // Idle cycles leave the failure text alone.
    juce::Thread::sleep(300);
    EXPECT_EQ(status(), failure);

    board.clearRequests();
    link->connect(board.path());
    EXPECT_EQ(status(), "Connecting...");
    ASSERT_TRUE(waitFor([this] { return connected(); })) << status();

    const auto fresh = board.requests();
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh[0].command, identify);
    // A fresh connect starts over from identify with sequence 0.
    EXPECT_EQ(fresh[0].sequence, 0u);
}

INSTANTIATE_TEST_SUITE_P(Link, LinkFault, testing::ValuesIn(faultCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LinkTest, DestroyingReturnsPromptly)
{
    // Destroys the link and returns how many milliseconds the destructor took.
    const auto timeDestruction = [this]
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        link.reset();
        return juce::Time::getMillisecondCounterHiRes() - start;
    };

    {
        SCOPED_TRACE("waiting between connected cycles");
        // Measured while the link idles between connected cycles. The destructor must return
        // within 500 ms and close the line.
        connectAndWait();
        EXPECT_LT(timeDestruction(), 500.0);
        EXPECT_FALSE(board.lineOpen());
    }

    {
        SCOPED_TRACE("waiting for a reply that never comes");
        // The reset above left `link` empty, so each scenario makes a new one.
        link = std::make_unique<Link>();
        board.clearRequests();
        board.inject(fault(FaultKind::noReply, readStatus, 2));
        connectAndWait();
        // Destruction waits until three status polls are logged, with the unanswered poll
        // injected.
        ASSERT_TRUE(waitFor([this] { return countOf(board.requests(), readStatus) == 3; }));
        EXPECT_LT(timeDestruction(), 500.0);
        EXPECT_FALSE(board.lineOpen());
    }

    {
        SCOPED_TRACE("while connecting");
        link = std::make_unique<Link>();
        board.clearRequests();
        // A slow identify reply keeps the handshake going while the link is destroyed.
        board.inject({ FaultKind::split, identify, 0, 0, 2, 2000 });
        link->connect(board.path());
        ASSERT_TRUE(waitFor([this] { return !board.requests().empty(); }));
        EXPECT_LT(timeDestruction(), 500.0);
        EXPECT_FALSE(board.lineOpen());
    }
}
