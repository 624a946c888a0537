// rirudozi-soak: the processor and its board link against the simulated board for a few
// minutes, as a long session with a flaky board would go. The message thread runs the
// processor's 20 Hz sync with hardware parameters changing on every tick, another thread feeds
// audio blocks through processBlock, and every few seconds the board misbehaves in the next of
// its ways; the soak waits for the failure text, puts the board right and connects again (on
// the new device path when the line was dropped), then gets back in step, alternating SEND
// SESSION and READ REZU.
//
// It checks that every fault ends in one of the status texts that it can end in (or, for a reply
// that only comes in pieces, in none), that the board holds the parameters' values before each
// fault once the link has sent the last edits, that the audio stays finite, that no thread
// outlives the run and that the resident memory does not grow after the warm-up. The exit status
// is 1 when any check failed.
//
//   rirudozi-soak [--minutes M | --seconds S] [--fault-every S] [--seed N]
//
// Linux only: threads and memory are read from /proc/self.

#include "MessagePump.h"
#include "Processor.h"
#include "SimBoard.h"
#include "rezu/Params.h"
#include "rezu/Protocol.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using rezu::SimBoard;
using FaultKind = SimBoard::FaultKind;

constexpr double connectTimeoutMs = 5000.0;
constexpr double inStepTimeoutMs = 3000.0;
// The longest failure takes the link's reply timeout (1 s) or its write budget to show.
constexpr double faultTimeoutMs = 6000.0;
// For the sync to hand over the last edits and the link to send them; generous, since only a
// run that goes wrong waits that long.
constexpr double settleTimeoutMs = 10000.0;
constexpr double memoryLimitMiB = 1.0;
constexpr int continuousMax = 65535;

const char* const rejected = "Response CRC/sequence/command rejected";
const char* const firmware = "Requires tested expanded Line-In firmware (59391)";
const char* const timeout = "Rezu response timeout";
const char* const readFailed = "Serial read failed";

// ---------------------------------------------------------------------------------------------
// What the process looks like from /proc.

int threadCount()
{
    int count = 0;

    if (auto* dir = opendir("/proc/self/task"))
    {
        while (auto* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;

        closedir(dir);
    }

    return count;
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return (double) resident * (double) sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String hardwareId(const rezu::Param& reg)
{
    return "rezu_" + juce::String(reg.index);
}

juce::String statusOf(rezu::Link& link)
{
    const juce::ScopedLock sl(link.lock);
    return link.status;
}

// The link has given up: offline, neither connecting nor connected.
bool failed(rezu::Link& link)
{
    return !link.online && !statusOf(link).startsWith("Connect");
}

// ---------------------------------------------------------------------------------------------
// The faults, made in turn. Most hit the connected link's next request of one kind; those
// marked `onReconnect` are a different board (or firmware) met by the next handshake.

struct FaultCase
{
    const char* name;
    std::function<void(SimBoard&, Processor&)> make;
    // The statuses the link may end in, more than one where the outcome depends on which of the
    // link and the board gets there first; none: it must stay connected.
    std::vector<const char*> messages;
    bool onReconnect = false;
};

SimBoard::Fault fault(FaultKind kind, int command, int size = 0)
{
    SimBoard::Fault f;
    f.kind = kind;
    f.command = command;
    f.size = size;
    return f;
}

std::function<void(SimBoard&, Processor&)> inject(SimBoard::Fault f, bool readBack = false)
{
    return [f, readBack](SimBoard& board, Processor& processor)
    {
        board.inject(f);

        if (readBack)
            processor.readRezu();
    };
}

const std::vector<FaultCase>& faultCases()
{
    using namespace rezu;

    static const std::vector<FaultCase> cases{
        { "PollCut", inject(fault(FaultKind::payloadSize, readStatus, 31)), { "Short response" } },
        { "BadCrc", inject(fault(FaultKind::badCrc, readStatus)), { rejected } },
        { "BadSequence", inject(fault(FaultKind::badSequence, writeParam)), { rejected } },
        { "BadCommand", inject(fault(FaultKind::badCommand, readStatus)), { rejected } },
        { "StrayBefore", inject(fault(FaultKind::strayBefore, writeParam)), { "Invalid response header" } },
        // The stray byte normally comes in the same read as the reply; read on its own, it is
        // left over and fails the next reply.
        { "StrayAfter",
          inject(fault(FaultKind::strayAfter, readStatus)),
          { rejected, "Invalid response header" } },
        { "Length1025", inject(fault(FaultKind::length1025, readStatus)), { "Invalid response length" } },
        { "NoReply", inject(fault(FaultKind::noReply, writeParam)), { timeout } },
        { "SplitBlock",
          inject(
              []
              {
                  auto f = fault(FaultKind::split, readMain);
                  f.pieces = 4;
                  f.pauseMs = 30;
                  return f;
              }(),
              true),
          {} },
        // While the link waits for the rest of the reply, a read on the dropped line fails, or
        // finds nothing until the reply timeout, depending on how far the drop has got.
        { "HangUpMidReply", inject(fault(FaultKind::hangUpMidReply, readStatus)), { timeout, readFailed } },
        // Normally the line is gone by the next cycle's first request, whose write fails. On a
        // busy machine the link may read the reply only after the drop, or send that request
        // before it; the board never answers it.
        { "HangUpAfterReply",
          inject(
              []
              {
                  auto f = fault(FaultKind::hangUpAfterReply, readStatus);
                  f.pauseMs = 10;
                  return f;
              }()),
          { "Serial write failed", timeout, readFailed } },
        { "StopReading", inject(fault(FaultKind::stopReading, readStatus)), { "Serial write timeout" } },
        { "ShortMainBlock",
          inject(fault(FaultKind::payloadSize, readMain, 109), true),
          { "Requires expanded MIRANEL firmware" } },
        { "AnotherDevice",
          [](SimBoard& b, Processor&) { b.setIdentity("MIRANEL/2"); },
          { "Not a MIRANEL device" },
          true },
        { "OldFirmware", [](SimBoard& b, Processor&) { b.setFirmwareTag(59390); }, { firmware }, true },
        { "WrongSampleRate", [](SimBoard& b, Processor&) { b.setSampleRate(44100); }, { firmware }, true },
    };

    return cases;
}

// ---------------------------------------------------------------------------------------------

// Feeds audio through processBlock at the pace of a 48 kHz device, in blocks of changing size.
class AudioFeeder
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int maxBlock = 4096;

    explicit AudioFeeder(Processor& p)
        : processor(p)
    {
        processor.prepareToPlay(sampleRate, maxBlock);
        thread = std::thread([this] { run(); });
    }

    ~AudioFeeder()
    {
        stopping = true;
        thread.join();
    }

    std::atomic<long long> blocks{ 0 };
    std::atomic<long long> samples{ 0 };
    std::atomic<long long> nonFinite{ 0 };

private:
    void run()
    {
        static constexpr int sizes[] = { 1, 17, 64, 128, 256, 441, 512, 1024, 2048, 4096 };

        juce::AudioBuffer<float> buffer(2, maxBlock);
        juce::MidiBuffer midi;
        juce::Random random(7);
        size_t next = 0;
        double audioSeconds = 0.0;
        const auto start = std::chrono::steady_clock::now();

        while (!stopping)
        {
            const int n = sizes[next++ % std::size(sizes)];
            buffer.setSize(2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
            {
                auto* data = buffer.getWritePointer(ch);

                for (int i = 0; i < n; ++i)
                    data[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
            }

            processor.processBlock(buffer, midi);

            long long bad = 0;

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* data = buffer.getReadPointer(ch);

                for (int i = 0; i < n; ++i)
                    bad += std::isfinite(data[i]) ? 0 : 1;
            }

            nonFinite += bad;
            ++blocks;
            samples += n;

            audioSeconds += n / sampleRate;
            std::this_thread::sleep_until(start + std::chrono::duration<double>(audioSeconds));
        }
    }

    Processor& processor;
    std::atomic<bool> stopping{ false };
    std::thread thread;
};

// Changes hardware parameters on every 20 Hz tick while `moving` (connected or not), and now and
// then the native ones, bypass and controller-only too, all as the panel and the editor would.
class Mover : private juce::Timer
{
public:
    explicit Mover(Processor& p, int seed)
        : processor(p)
        , random(seed)
    {
        startTimerHz(20);
    }

    ~Mover() override { stopTimer(); }

    bool moving = false;
    long long changes = 0;

private:
    void timerCallback() override
    {
        if (!moving)
            return;

        for (int k = 0; k < 4; ++k)
        {
            const auto& reg = rezu::params[(size_t) random.nextInt((int) rezu::params.size())];
            const float value =
                reg.max == continuousMax ? random.nextFloat() * 100.0f : (float) random.nextInt(reg.max + 1);
            set(hardwareId(reg), value);
        }

        set(ids[(size_t) random.nextInt((int) ids.size())], std::nullopt);

        if (++ticks % 37 == 0)
            set("bypass", (float) random.nextInt(2));

        if (ticks % 53 == 0)
            set("controllerOnly", (float) random.nextInt(2));
    }

    // A plain value, or anywhere in the range when none is given.
    void set(const juce::String& id, std::optional<float> plain)
    {
        auto* p = processor.apvts.getParameter(id);
        p->beginChangeGesture();
        p->setValueNotifyingHost(plain ? p->convertTo0to1(*plain) : random.nextFloat());
        p->endChangeGesture();
        ++changes;
    }

    Processor& processor;
    juce::Random random;
    long long ticks = 0;
};

// Samples threads and resident memory once a second.
class Sampler : private juce::Timer
{
public:
    Sampler() { startTimer(1000); }
    ~Sampler() override { stopTimer(); }

    struct Sample
    {
        double seconds;
        double rssMiB;
    };

    std::vector<Sample> samples;
    int maxThreads = 0;
    double startMs = nowMs();

private:
    void timerCallback() override
    {
        samples.push_back({ (nowMs() - startMs) / 1000.0, residentMiB() });
        maxThreads = std::max(maxThreads, threadCount());
    }
};

struct Options
{
    double seconds = 180.0;
    double faultEverySeconds = 3.0;
    int seed = 1;
};

struct Counts
{
    std::atomic<long long> requests{ 0 };
    std::atomic<long long> writes{ 0 };
    std::atomic<long long> polls{ 0 };
    std::atomic<long long> blockReads{ 0 };
    std::atomic<long long> handshakes{ 0 };
    std::atomic<long long> lineIn{ 0 };
};

struct Tally
{
    int injected = 0;
    int shown = 0;
    std::vector<int> byMessage; // how often each of the case's messages was the one shown
};

struct Report
{
    std::vector<std::string> failures;
    std::vector<Tally> tallies;
    int faults = 0;
    int reconnects = 0;
    int pathChanges = 0;
    int inStepChecks = 0;
    int pushes = 0;
    int pulls = 0;
    long long changes = 0;
    long long blocks = 0;
    long long samples = 0;
    long long nonFinite = 0;
    long long requests = 0;
    long long writes = 0;
    long long polls = 0;
    long long blockReads = 0;
    long long handshakes = 0;
    long long lineIn = 0;
    int threadsWhileRunning = 0;
    int maxThreads = 0;
    double maxReconnectMs = 0.0;
    double teardownMs = 0.0;
    double seconds = 0.0;
    std::vector<Sampler::Sample> rss;

    void fail(std::string text)
    {
        std::printf("  FAIL: %s\n", text.c_str());
        failures.push_back(std::move(text));
    }
};

// The register value that the sync hands to the link for `reg`, from its parameter.
int registerValue(Processor& processor, const rezu::Param& reg)
{
    auto w = processor.apvts.getRawParameterValue(hardwareId(reg))->load();

    if (reg.max == continuousMax)
        w = (w * (float) continuousMax) / 100.0f;

    return (int) std::nearbyint((double) w);
}

// The value the board must hold for `reg` once the link has sent it.
int expectedRegister(Processor& processor, const rezu::Param& reg)
{
    const int n = registerValue(processor, reg);
    return reg.index == rezu::globalBypassRegister ? (n != 0 ? 65535 : 0) : n;
}

// Every parameter's value has been handed to the link.
bool handedOver(Processor& processor)
{
    for (size_t row = 0; row < rezu::params.size(); ++row)
        if (processor.rezuSent[row] != registerValue(processor, rezu::params[row]))
            return false;

    return true;
}

std::string quoted(const std::vector<const char*>& texts)
{
    std::string list;

    for (size_t i = 0; i < texts.size(); ++i)
        list += (i == 0 ? "" : " or ") + ("\"" + std::string(texts[i]) + "\"");

    return list;
}

class Soak
{
public:
    Soak(const Options& o, Report& r)
        : options(o)
        , report(r)
    {
    }

    void run()
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        auto board = std::make_unique<SimBoard>();
        board->onRequest([this](const SimBoard::Request& q) { count(q); });

        auto processor = std::make_unique<Processor>();
        auto sampler = std::make_unique<Sampler>();
        auto mover = std::make_unique<Mover>(*processor, options.seed);
        mover->moving = true;
        auto audio = std::make_unique<AudioFeeder>(*processor);

        const auto& cases = faultCases();
        report.tallies.assign(cases.size(), {});

        for (size_t i = 0; i < cases.size(); ++i)
            report.tallies[i].byMessage.assign(cases[i].messages.size(), 0);

        const auto start = nowMs();
        const auto end = start + options.seconds * 1000.0;
        std::string path = board->path();
        bool firstConnect = true;

        for (;;)
        {
            const auto t0 = nowMs();

            if (!connect(*processor, *board))
                break;

            if (!firstConnect)
            {
                ++report.reconnects;
                report.maxReconnectMs = std::max(report.maxReconnectMs, nowMs() - t0);
            }

            firstConnect = false;

            if (!getInStep(*processor))
                break;

            // Connected and in step: the parameters keep moving for a while, then stand still
            // so that the board can be compared with them. They move again while the fault is
            // made, so that faults aimed at register writes meet some.
            const bool dropped =
                pumpUntil([&] { return !processor->link.online; }, options.faultEverySeconds * 1000.0);

            if (dropped)
            {
                report.fail("the link dropped with no fault made: \"" +
                            statusOf(processor->link).toStdString() + "\"");
                break;
            }

            mover->moving = false;

            if (!settle(*processor))
                break;

            checkBoardInStep(*processor, *board);
            mover->moving = true;

            if (nowMs() >= end)
                break;

            const auto index = (size_t) report.faults % cases.size();
            makeFault(cases[index], report.tallies[index], *processor, *board, (nowMs() - start) / 1000.0);
            ++report.faults;

            board->heal();
            board->clearRequests();

            if (board->path() != path)
            {
                ++report.pathChanges;
                path = board->path();
            }
        }

        report.seconds = (nowMs() - start) / 1000.0;
        report.threadsWhileRunning = threadCount();
        report.maxThreads = sampler->maxThreads;
        report.rss = sampler->samples;
        report.rss.push_back({ report.seconds, residentMiB() });
        report.changes = mover->changes;
        report.blocks = audio->blocks;
        report.samples = audio->samples;
        report.nonFinite = audio->nonFinite;

        const auto t0 = nowMs();
        audio.reset();
        mover.reset();
        sampler.reset();
        processor.reset();
        report.teardownMs = nowMs() - t0;
        board.reset();

        report.requests = counts.requests;
        report.writes = counts.writes;
        report.polls = counts.polls;
        report.blockReads = counts.blockReads;
        report.handshakes = counts.handshakes;
        report.lineIn = counts.lineIn;
    }

private:
    void count(const SimBoard::Request& q)
    {
        ++counts.requests;

        switch (q.command)
        {
        case rezu::writeParam:
            ++counts.writes;
            break;
        case rezu::readStatus:
            ++counts.polls;
            break;
        case rezu::readMain:
            ++counts.blockReads;
            break;
        case rezu::readExpanded:
            ++counts.blockReads;
            break;
        case rezu::identify:
            ++counts.handshakes;
            break;
        case rezu::lineInStart:
        case rezu::lineInStop:
            ++counts.lineIn;
            break;
        default:
            break;
        }
    }

    bool connect(Processor& processor, SimBoard& board)
    {
        processor.link.connect(board.path());

        if (pumpUntil([&] { return processor.link.online.load(); }, connectTimeoutMs))
        {
            // Now and then the board's line-in is switched, as a user would after connecting.
            if (report.reconnects % 5 == 4)
                processor.link.sendCommand(board.lineInRunning() ? rezu::lineInStop : rezu::lineInStart);

            return true;
        }

        report.fail("no connection to " + board.path() + " within 5 s: \"" +
                    statusOf(processor.link).toStdString() + "\"");
        return false;
    }

    // SEND SESSION and READ REZU in turn, until the sync is in step.
    bool getInStep(Processor& processor)
    {
        const bool push = (report.pushes + report.pulls) % 2 == 0;

        if (push)
        {
            processor.sendSession();
            ++report.pushes;
        }
        else
        {
            processor.readRezu();
            ++report.pulls;
        }

        if (pumpUntil([&] { return processor.rezuSynced; }, inStepTimeoutMs))
            return true;

        report.fail(std::string(push ? "SEND SESSION" : "READ REZU") + " did not get in step: \"" +
                    statusOf(processor.link).toStdString() + "\"");
        return false;
    }

    // Waits, with the edits stopped, until the board has had every register write that the
    // parameters call for: the sync has handed every value to the link, and then the link has
    // polled the board's status twice. The cycle of the first poll may have taken its writes
    // before the last hand-over; the cycle of the second took them after it, and its writes
    // reached the board before its poll did.
    bool settle(Processor& processor)
    {
        auto& link = processor.link;

        if (!pumpUntil([&] { return handedOver(processor) || !link.online; }, settleTimeoutMs) ||
            !link.online)
        {
            report.fail("the sync did not hand the last edits to the link: \"" +
                        statusOf(link).toStdString() + "\"");
            return false;
        }

        if (!sawPolls(link, 2, settleTimeoutMs))
        {
            report.fail("the link did not poll the board after the last edits: \"" +
                        statusOf(link).toStdString() + "\"");
            return false;
        }

        return true;
    }

    // Whether the board gets `polls` more status polls while the link stays online.
    bool sawPolls(rezu::Link& link, long long polls, double timeoutMs)
    {
        const auto until = counts.polls + polls;
        return pumpUntil([&] { return counts.polls >= until || !link.online; }, timeoutMs) && link.online;
    }

    void checkBoardInStep(Processor& processor, SimBoard& board)
    {
        int wrong = 0;
        std::string first;

        for (const auto& reg : rezu::params)
        {
            const int expected = expectedRegister(processor, reg);
            const int held = board.getRegister(reg.index);

            if (held != expected && wrong++ == 0)
                first = std::string(reg.name) + " holds " + std::to_string(held) + ", the parameter gives " +
                        std::to_string(expected);
        }

        if (wrong == 0)
            ++report.inStepChecks;
        else
            report.fail(std::to_string(wrong) + " board registers out of step; " + first);
    }

    void makeFault(const FaultCase& c, Tally& tally, Processor& processor, SimBoard& board, double atSeconds)
    {
        ++tally.injected;
        auto& link = processor.link;
        const auto t0 = nowMs();

        if (c.onReconnect)
        {
            link.disconnect();

            if (!pumpUntil([&] { return failed(link); }, faultTimeoutMs))
                report.fail(std::string(c.name) + ": no disconnection");

            c.make(board, processor);
            link.connect(board.path());
        }
        else
        {
            c.make(board, processor);
        }

        std::string seen;

        if (c.messages.empty())
        {
            // The read-back must arrive whole and be taken, and the link stay up: two more polls
            // mean that the exchange after the pieces passed too.
            const bool pulled =
                pumpUntil([&] { return processor.rezuSynced || !link.online; }, faultTimeoutMs);
            const bool rode = pulled && sawPolls(link, 2, faultTimeoutMs);
            seen = statusOf(link).toStdString();

            if (rode && processor.rezuSynced && link.online)
                ++tally.shown;
            else
                report.fail(std::string(c.name) + ": the link did not ride it out: \"" + seen + "\"");
        }
        else
        {
            pumpUntil([&] { return failed(link); }, faultTimeoutMs);
            seen = statusOf(link).toStdString();
            const auto shown = std::find(c.messages.begin(), c.messages.end(), seen);

            if (shown != c.messages.end() && !link.online)
            {
                ++tally.shown;
                ++tally.byMessage[(size_t) (shown - c.messages.begin())];
            }
            else
            {
                report.fail(std::string(c.name) + ": status \"" + seen + "\", expected " +
                            quoted(c.messages));
            }
        }

        std::printf("[%6.1f s] %-16s \"%s\" in %.0f ms\n", atSeconds, c.name, seen.c_str(), nowMs() - t0);
        std::fflush(stdout);
    }

    const Options& options;
    Report& report;
    Counts counts;
};

double rssAt(const std::vector<Sampler::Sample>& samples, double seconds)
{
    for (const auto& s : samples)
        if (s.seconds >= seconds)
            return s.rssMiB;

    return samples.empty() ? 0.0 : samples.back().rssMiB;
}

int usage()
{
    std::fprintf(stderr, "usage: rirudozi-soak [--minutes M | --seconds S] [--fault-every S] [--seed N]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const auto is = [&](const char* name) { return std::strcmp(argv[i], name) == 0 && i + 1 < argc; };

        if (is("--minutes"))
            options.seconds = 60.0 * std::atof(argv[++i]);
        else if (is("--seconds"))
            options.seconds = std::atof(argv[++i]);
        else if (is("--fault-every"))
            options.faultEverySeconds = std::atof(argv[++i]);
        else if (is("--seed"))
            options.seed = std::atoi(argv[++i]);
        else
            return usage();
    }

    if (!(options.seconds > 0.0) || !(options.faultEverySeconds > 0.0))
        return usage();

    std::printf("rirudozi-soak: %.0f s, a fault every %.1f s, seed %d\n", options.seconds,
                options.faultEverySeconds, options.seed);

    const int threadsBefore = threadCount();
    Report report;

    try
    {
        Soak(options, report).run();
    }
    catch (const std::exception& e)
    {
        report.fail(std::string("exception: ") + e.what());
    }

    const int threadsAfter = threadCount();

    if (threadsAfter != threadsBefore)
        report.fail("threads: " + std::to_string(threadsBefore) + " before, " + std::to_string(threadsAfter) +
                    " after");

    if (report.nonFinite != 0)
        report.fail(std::to_string(report.nonFinite) + " output samples not finite");

    // Memory after the warm-up (the first sixth of the run, 10 s at least), in the middle of
    // what is left and at the end.
    const double warmUp = std::max(10.0, report.seconds / 6.0);
    const double rssWarm = rssAt(report.rss, warmUp);
    const double rssMiddle = rssAt(report.rss, (warmUp + report.seconds) / 2.0);
    const double rssEnd = report.rss.empty() ? 0.0 : report.rss.back().rssMiB;
    double rssMax = 0.0;

    for (const auto& s : report.rss)
        if (s.seconds >= warmUp)
            rssMax = std::max(rssMax, s.rssMiB);

    if (report.seconds < 2.0 * warmUp)
        std::printf("  (run too short for a memory verdict)\n");
    else if (rssEnd - rssWarm > memoryLimitMiB || rssMax - rssWarm > memoryLimitMiB)
        report.fail("resident memory grew from " + std::to_string(rssWarm) + " MiB to " +
                    std::to_string(rssEnd) + " MiB (peak " + std::to_string(rssMax) + ")");

    std::printf("\nran %.1f s\n", report.seconds);
    std::printf("faults %d, reconnects %d (new device path %d times, longest %.0f ms)\n", report.faults,
                report.reconnects, report.pathChanges, report.maxReconnectMs);

    const auto& cases = faultCases();

    for (size_t i = 0; i < cases.size() && i < report.tallies.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& tally = report.tallies[i];
        std::string shown;

        for (size_t m = 0; m < c.messages.size(); ++m)
        {
            shown += (m == 0 ? "" : ", ") + std::string(c.messages[m]);

            if (c.messages.size() > 1)
                shown += " (" + std::to_string(tally.byMessage[m]) + ")";
        }

        std::printf("  %-16s %d/%d  %s\n", c.name, tally.shown, tally.injected,
                    c.messages.empty() ? "(stays connected, read-back taken)" : shown.c_str());
    }

    std::printf("in step: %d SEND SESSION, %d READ REZU; board matched the parameters %d times\n",
                report.pushes, report.pulls, report.inStepChecks);
    std::printf(
        "parameter changes %lld; board requests %lld: writes %lld, status polls %lld, block reads %lld, "
        "handshakes %lld, line-in commands %lld\n",
        report.changes, report.requests, report.writes, report.polls, report.blockReads, report.handshakes,
        report.lineIn);
    std::printf("audio: %lld blocks, %lld samples (%.1f s at 48 kHz), %lld not finite\n", report.blocks,
                report.samples, (double) report.samples / AudioFeeder::sampleRate, report.nonFinite);
    std::printf("threads: %d before, %d while running (peak %d), %d after; teardown %.0f ms\n", threadsBefore,
                report.threadsWhileRunning, report.maxThreads, threadsAfter, report.teardownMs);
    std::printf("resident memory: %.2f MiB at %.0f s (after warm-up), %.2f MiB mid-run, %.2f MiB at the end, "
                "peak after warm-up %.2f MiB (limit +%.1f MiB)\n",
                rssWarm, warmUp, rssMiddle, rssEnd, rssMax, memoryLimitMiB);

    if (report.failures.empty())
    {
        std::printf("PASS\n");
        return 0;
    }

    std::printf("FAIL: %zu check(s)\n", report.failures.size());

    for (const auto& f : report.failures)
        std::printf("  %s\n", f.c_str());

    return 1;
}
