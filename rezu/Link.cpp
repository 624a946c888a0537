/*
 * Runs the board link on its own worker thread. The public calls only store wishes under `lock`
 * and wake the worker; each pass of `run` takes a snapshot of those wishes and then does one of
 * three things: closes the port, handshakes a fresh connection, or does one steady cycle of
 * command, writes and status poll. Every board exchange goes through `request`, which sends one
 * frame and waits for its matching reply. Any exception closes the port, cancels the connect wish
 * and leaves its message in `status`.
 */
#include "rezu/Link.h"

#include "rezu/Params.h"

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace rezu
{
namespace
{
// The stop timeout bounds the destructor, the idle and connected waits pace the loop (`notify`
// cuts either short), the reply timeout bounds each request, and the short sleep stops an empty
// read from spinning.
constexpr int stopTimeoutMs = 4000;
constexpr int idleWaitMs = 250;
constexpr int connectedWaitMs = 50;
constexpr double replyTimeoutMs = 1000.0;
constexpr int emptyReadSleepMs = 2;

// Larger than the largest valid reply (1036 bytes).
constexpr size_t readBufferSize = 1100;

// The worker catches this exception, and its text becomes `status`.
[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}
} // namespace

Link::Link()
    : juce::Thread("MIRANEL Rezu USB")
{
    // The worker starts at once; it idles in `wait(idleWaitMs)` until `connect` is called.
    startThread();
}

Link::~Link()
{
    // The exit flag is raised before `notify`, so the woken wait and any `request` in progress see
    // it. A request then fails on its next turn instead of running out its timeout.
    signalThreadShouldExit();
    notify();
    stopThread(stopTimeoutMs);
}

void Link::connect(juce::String path)
{
    const juce::ScopedLock sl(lock);

    // A second connect call while one is pending or live does not change the path.
    if (connectRequested || online)
        return;

    portPath = path.trim();
    connectRequested = true;
    status = "Connecting...";
    notify();
}

void Link::disconnect()
{
    const juce::ScopedLock sl(lock);
    connectRequested = false;
    // Clearing the command and the writes here means the worker's next snapshot has nothing to
    // send before it closes the port.
    pendingCommand = 0;
    pendingWrites.clear();
    status = "Disconnected";
    notify();
}

void Link::set(int index, int value)
{
    const juce::ScopedLock sl(lock);

    // Writes made while offline are dropped. Writing into a map key keeps only the latest value
    // per register, and the worker picks it up after its 50 ms connected wait.
    if (online)
        pendingWrites[index] = value;
}

void Link::requestRead()
{
    const juce::ScopedLock sl(lock);
    readRequested = true;
    // Any queued writes are discarded together with the read request.
    pendingWrites.clear();
    notify();
}

void Link::sendCommand(int command)
{
    const juce::ScopedLock sl(lock);

    // The worker is woken even when offline, though no command is stored.
    if (online)
        pendingCommand = command;

    notify();
}

void Link::run()
{
    bool opened = false;
    // `writes` is always empty when it is swapped (it is cleared at the end of every pass), so the
    // swap also empties `pendingWrites`.
    std::map<int, int> writes;

    while (!threadShouldExit())
    {
        int command = 0;
        bool wantConnected = false;
        bool wantRead = false;
        juce::String path;

        {
            const juce::ScopedLock sl(lock);
            // The command and the read wish are taken from the shared fields and reset, so each
            // one is handled on a single pass only.
            command = pendingCommand;
            pendingCommand = 0;
            wantConnected = connectRequested;
            path = portPath;
            wantRead = readRequested;
            readRequested = false;
            writes.swap(pendingWrites);
        }

        try
        {
            if (!wantConnected)
            {
                // The command, the read wish and the writes taken this cycle are dropped.
                if (opened)
                {
                    port.close();
                    online = false;

                    {
                        const juce::ScopedLock sl(lock);
                        status = "Disconnected";
                    }

                    opened = false;
                }

                wait(idleWaitMs);
            }
            else if (!opened)
            {
                // The handshake has just read the registers, so a read wish is dropped, and
                // writes queued before the link came up are stale.
                handshake(path);
                writes.clear();
                opened = true;
                steadyTail(command, writes);
            }
            else
            {
                if (wantRead)
                    readControls();

                steadyTail(command, writes);
            }
        }
        catch (const std::exception& e)
        {
            // Any failure from the handshake, a request or the port ends up here. Clearing
            // `connectRequested` stops automatic retries until `connect` is called again.
            port.close();
            online = false;

            {
                const juce::ScopedLock sl(lock);
                connectRequested = false;
                pendingWrites.clear();
                status = e.what();
            }

            opened = false;
        }

        writes.clear();
    }

    port.close();
    online = false;
}

void Link::handshake(const juce::String& path)
{
    port.open(path);
    // Sequence numbers restart at 0 for each new connection.
    sequence = 0;

    const auto id = request(identify, {});

    if (std::string(id.begin(), id.end()) != identity)
        fail("Not a MIRANEL device");

    // Field by field, so a reply too short for the rate fails before the rate is judged and a
    // wrong rate fails before the firmware tag is looked for.
    const auto boardStatus = request(readStatus, {});

    if (readU32(boardStatus, statusBlock::sampleRate) != requiredSampleRate)
        fail("Requires tested expanded Line-In firmware (59391)");

    if (readU16(boardStatus, statusBlock::firmwareTag) != requiredFirmwareTag)
        fail("Requires tested expanded Line-In firmware (59391)");

    readControls();

    // `online` becomes true only after identity, rate, firmware tag and both register blocks have
    // all passed.
    online = true;

    const juce::ScopedLock sl(lock);
    status = "Connected / Line-In 48 kHz / USB control";
}

void Link::steadyTail(int command, const std::map<int, int>& writes)
{
    // On each cycle the command goes out first, then the writes in ascending register order (map
    // order), then the status poll.
    if (command != 0)
        request(command, {});

    for (const auto& [index, queued] : writes)
    {
        // Any non-zero bypass value is sent as full scale: queued 1 goes out as 65535.
        const int value = index == globalBypassRegister ? (queued != 0 ? 65535 : 0) : queued;
        // The payload is the register and then the value, each in two bytes low-first. Register
        // 300 is sent as 0x2C, 0x01.
        request(writeParam,
                { (uint8_t) index, (uint8_t) (index >> 8), (uint8_t) value, (uint8_t) (value >> 8) });
    }

    const auto reply = request(readStatus, {});

    {
        const juce::ScopedLock sl(lock);

        // Tested before any field is read, so none of the reads below can throw.
        if (reply.size() < statusBlock::pollSize)
            fail("Short response");

        const auto losses = readU32(reply, statusBlock::losses);
        const auto errors = readU32(reply, statusBlock::errors);
        const bool running = readU16(reply, statusBlock::lineInRunning) != 0;

        status =
            juce::String(running ? "Connected / LINE-IN ON / losses " : "Connected / STOPPED / losses ") +
            juce::String(losses) + " / errors " + juce::String(errors);
    }

    wait(connectedWaitMs);
}

std::vector<uint8_t> Link::request(int command, const std::vector<uint8_t>& payload)
{
    // Post-increment gives each request on a connection its own sequence number, and the reply
    // must echo it.
    const uint32_t seq = sequence++;

    // The input queue is left alone: anything stale in it fails this exchange, and the worker
    // then drops the connection.
    port.write(encodeFrame((uint8_t) command, seq, payload));

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + replyTimeoutMs;
    std::vector<uint8_t> received;
    std::array<uint8_t, readBufferSize> buffer;

    for (;;)
    {
        if (threadShouldExit() || juce::Time::getMillisecondCounterHiRes() >= deadline)
            fail("Rezu response timeout");

        // The descriptor is non-blocking, so "no data yet" errors count as a read of zero bytes.
        auto n = ::read(port.fd, buffer.data(), buffer.size());

        if (n < 0)
        {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                fail("Serial read failed");

            n = 0;
        }

        received.insert(received.end(), buffer.begin(), buffer.begin() + n);

        // `parseReply` returns nothing until a whole frame has arrived, and throws on a bad
        // header, length, CRC, sequence or command.
        if (auto reply = parseReply(received, command, seq))
            return std::move(*reply);

        if (n == 0)
            juce::Thread::sleep(emptyReadSleepMs);
    }
}

void Link::readControls()
{
    // Both blocks are asked for before either is judged.
    const auto mainBlock = request(readMain, {});
    const auto expandedBlock = request(readExpanded, {});

    if (mainBlock.size() != mainBlockSize || expandedBlock.size() < expandedBlockMinSize)
        fail("Requires expanded MIRANEL firmware");

    std::map<int, int> values;

    for (const auto& param : params)
    {
        const int r = param.index;

        // The routes-mask register is a single byte. Registers below it are 16-bit words at offset
        // 2*r in the main block (r = 3 is read at 6); the rest are read from the expanded block,
        // counted from `firstExpandedRegister`.
        if (r == routesMaskRegister)
            values[r] = mainBlock[routesMaskOffset];
        else if (r < routesMaskRegister)
            values[r] = readU16(mainBlock, (size_t) (2 * r));
        else
            values[r] = readU16(expandedBlock, (size_t) (2 * (r - firstExpandedRegister)));
    }

    {
        const juce::ScopedLock sl(lock);
        // The map is replaced whole, and `valuesFresh` tells the reader a new set is ready.
        readValues.swap(values);
        valuesFresh = true;
    }
}

} // namespace rezu
