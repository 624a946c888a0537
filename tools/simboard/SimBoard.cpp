#include "SimBoard.h"

#include "rezu/Protocol.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace rezu
{
namespace
{
// Bytes of the blocks that carry no register or counter, so a reader that looks in the wrong
// place sees something other than a plausible value.
constexpr uint8_t filler = 0xA5;

// Distinct, recognisable power-on values for every register.
uint16_t initialValue(int index)
{
    return (uint16_t) (40000 + 311 * index);
}

struct Terminal
{
    int master = -1;
    std::string path;
};

Terminal openTerminal()
{
    Terminal t;
    t.master = posix_openpt(O_RDWR | O_NOCTTY);

    if (t.master < 0)
        return {};

    char name[256] = {};
    termios settings{};

#ifdef __linux__
    const bool named = ptsname_r(t.master, name, sizeof name) == 0;
#else
    const char* shared = ptsname(t.master);
    const bool named = shared != nullptr;

    if (named)
        std::snprintf(name, sizeof name, "%s", shared);
#endif

    if (grantpt(t.master) != 0 || unlockpt(t.master) != 0 || !named || tcgetattr(t.master, &settings) != 0)
    {
        ::close(t.master);
        return {};
    }

    // Until somebody has opened and closed the slave side once, the master reports no hang-up,
    // so `lineOpen` would take a line that was never used for one in use.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);

    if (slave >= 0)
        ::close(slave);

    // Raw, so that nothing the link sends is echoed back or translated on the way in.
    cfmakeraw(&settings);
    tcsetattr(t.master, TCSANOW, &settings);
    fcntl(t.master, F_SETFL, fcntl(t.master, F_GETFL) | O_NONBLOCK);
    t.path = name;
    return t;
}

void putU16(std::vector<uint8_t>& block, size_t offset, uint32_t value)
{
    block[offset] = (uint8_t) value;
    block[offset + 1] = (uint8_t) (value >> 8);
}

void putU32(std::vector<uint8_t>& block, size_t offset, uint32_t value)
{
    putU16(block, offset, value & 0xFFFF);
    putU16(block, offset + 2, value >> 16);
}

// Takes the first whole, valid request frame off the front of `pending`. Bytes that cannot
// start one (leftovers of a request the link gave up on, say) are skipped.
std::optional<SimBoard::Request> takeRequest(std::vector<uint8_t>& pending)
{
    while (pending.size() >= headerSize)
    {
        const size_t length = readU16(pending, 8);
        const bool plausible =
            pending[0] == magic0 && pending[1] == magic1 && pending[2] == version && length <= maxPayload;

        if (plausible && pending.size() < length + frameOverhead)
            return std::nullopt;

        if (plausible && crc16(pending.data() + 2, length + 8) == readU16(pending, length + 10))
        {
            SimBoard::Request r;
            r.command = pending[3];
            r.sequence = readU32(pending, 4);
            r.payload.assign(pending.begin() + (std::ptrdiff_t) headerSize,
                             pending.begin() + (std::ptrdiff_t)(headerSize + length));
            r.bytes.assign(pending.begin(), pending.begin() + (std::ptrdiff_t)(length + frameOverhead));
            r.timeMs = juce::Time::getMillisecondCounterHiRes();
            pending.erase(pending.begin(), pending.begin() + (std::ptrdiff_t)(length + frameOverhead));
            return r;
        }

        pending.erase(pending.begin());
    }

    return std::nullopt;
}
} // namespace

SimBoard::SimBoard()
{
    const auto terminal = openTerminal();

    if (terminal.master < 0)
        throw std::runtime_error("No pseudo-terminal available");

    master = terminal.master;
    slavePath = terminal.path;

    for (int i = 0; i < registerCount; ++i)
        registers[(size_t) i] = initialValue(i);

    heal();
    thread = std::thread([this] { serve(); });
}

SimBoard::~SimBoard()
{
    stopping = true;
    thread.join();

    if (heldSlave >= 0)
        ::close(heldSlave);

    if (master >= 0)
        ::close(master);
}

std::string SimBoard::path() const
{
    const std::lock_guard<std::mutex> g(mutex);
    return slavePath;
}

bool SimBoard::lineOpen() const
{
    const std::lock_guard<std::mutex> g(mutex);

    if (master < 0)
        return false;

    pollfd p{ master, 0, 0 };
    return ::poll(&p, 1, 0) >= 0 && (p.revents & (POLLHUP | POLLNVAL)) == 0;
}

void SimBoard::setIdentity(const std::string& text)
{
    const std::lock_guard<std::mutex> g(mutex);
    identityText = text;
}

void SimBoard::setSampleRate(uint32_t rate)
{
    const std::lock_guard<std::mutex> g(mutex);
    sampleRate = rate;
}

void SimBoard::setFirmwareTag(uint16_t tag)
{
    const std::lock_guard<std::mutex> g(mutex);
    firmwareTag = tag;
}

void SimBoard::setCounters(uint32_t newLosses, uint32_t newErrors)
{
    const std::lock_guard<std::mutex> g(mutex);
    losses = newLosses;
    errors = newErrors;
}

void SimBoard::setRegister(int index, uint16_t value)
{
    const std::lock_guard<std::mutex> g(mutex);
    registers.at((size_t) index) = value;
}

uint16_t SimBoard::getRegister(int index) const
{
    const std::lock_guard<std::mutex> g(mutex);
    return registers.at((size_t) index);
}

bool SimBoard::lineInRunning() const
{
    const std::lock_guard<std::mutex> g(mutex);
    return lineIn;
}

void SimBoard::inject(const Fault& newFault)
{
    const std::lock_guard<std::mutex> g(mutex);
    fault = newFault;
}

void SimBoard::heal()
{
    const std::lock_guard<std::mutex> g(mutex);
    fault.reset();
    identityText = identity;
    sampleRate = requiredSampleRate;
    firmwareTag = requiredFirmwareTag;

    if (heldSlave >= 0)
    {
        tcflow(heldSlave, TCOON);
        ::close(heldSlave);
        heldSlave = -1;
    }

    halted = false;
}

std::vector<SimBoard::Request> SimBoard::requests() const
{
    const std::lock_guard<std::mutex> g(mutex);
    return record;
}

void SimBoard::clearRequests()
{
    const std::lock_guard<std::mutex> g(mutex);
    record.clear();
}

void SimBoard::onRequest(std::function<void(const Request&)> newListener)
{
    const std::lock_guard<std::mutex> g(mutex);
    listener = std::move(newListener);
}

void SimBoard::serve()
{
    std::vector<uint8_t> pending;
    std::array<uint8_t, 4096> buffer;

    while (!stopping)
    {
        bool idle = false;

        {
            const std::lock_guard<std::mutex> g(mutex);
            idle = halted || master < 0;
        }

        if (idle)
        {
            pause(1);
            continue;
        }

        pollfd p{ master, POLLIN, 0 };

        if (::poll(&p, 1, 5) <= 0)
            continue;

        // With nobody on the slave side, the master reports a hang-up (and reads fail) until
        // somebody opens it again.
        const auto n = (p.revents & POLLIN) != 0 ? ::read(master, buffer.data(), buffer.size()) : -1;

        if (n <= 0)
        {
            pause(1);
            continue;
        }

        pending.insert(pending.end(), buffer.begin(), buffer.begin() + n);

        while (auto request = takeRequest(pending))
        {
            const int before = master;
            answer(*request);

            // A new line carries nothing of the old one.
            if (master != before)
                pending.clear();
        }
    }
}

void SimBoard::answer(const Request& request)
{
    std::vector<uint8_t> payload;
    std::optional<Fault> made;
    std::function<void(const Request&)> notifyListener;

    {
        const std::lock_guard<std::mutex> g(mutex);
        record.push_back(request);
        notifyListener = listener;
        payload = replyPayload(request);

        if (fault && (fault->command == 0 || fault->command == request.command))
        {
            if (fault->skip > 0)
                --fault->skip;
            else
                made = std::exchange(fault, std::nullopt);
        }
    }

    if (notifyListener)
        notifyListener(request);

    const auto kind = made ? std::optional<FaultKind>(made->kind) : std::nullopt;

    if (kind == FaultKind::noReply)
        return;

    if (kind == FaultKind::payloadSize)
        payload.resize((size_t) made->size, 0);

    auto command = (uint8_t) (request.command | replyBit);
    auto sequence = request.sequence;

    if (kind == FaultKind::badCommand)
        command = (uint8_t) request.command;

    if (kind == FaultKind::badSequence)
        sequence -= 1;

    auto frame = encodeFrame(command, sequence, payload);

    switch (kind.value_or(FaultKind::noReply))
    {
    case FaultKind::badCrc:
        frame[frame.size() - 1] ^= 0xFF;
        frame[frame.size() - 2] ^= 0xFF;
        break;
    case FaultKind::strayBefore:
        frame.insert(frame.begin(), 0x00);
        break;
    case FaultKind::strayAfter:
        frame.push_back(0x00);
        break;
    case FaultKind::length1025:
        frame.resize(headerSize);
        frame[8] = 1025 & 0xFF;
        frame[9] = 1025 >> 8;
        break;
    default:
        break;
    }

    if (kind == FaultKind::split)
    {
        const size_t pieces = (size_t) std::max(1, made->pieces);
        const size_t step = (frame.size() + pieces - 1) / pieces;

        for (size_t at = 0; at < frame.size(); at += step)
        {
            if (at > 0)
                pause(made->pauseMs);

            writeAll(frame.data() + at, std::min(step, frame.size() - at));
        }

        return;
    }

    if (kind == FaultKind::hangUpMidReply)
    {
        writeAll(frame.data(), frame.size() / 2);
        hangUp();
        return;
    }

    // The line stops before the reply goes out. Stopped after it, a board thread running late on
    // a busy machine would let the link's next request through; healed, the board would then
    // answer a request the link has given up on, behind the next connection's back.
    if (kind == FaultKind::stopReading)
        stopTakingBytes();

    writeAll(frame.data(), frame.size());

    if (kind == FaultKind::hangUpAfterReply)
    {
        pause(made->pauseMs);
        hangUp();
    }
}

std::vector<uint8_t> SimBoard::replyPayload(const Request& request)
{
    switch (request.command)
    {
    case identify:
        return { identityText.begin(), identityText.end() };

    case readStatus:
        return statusBlock();

    case writeParam:
        if (request.payload.size() == 4)
        {
            const auto index = readU16(request.payload, 0);

            if (index < registerCount)
                registers[index] = readU16(request.payload, 2);
        }
        return {};

    case lineInStart:
        lineIn = true;
        return {};

    case lineInStop:
        lineIn = false;
        return {};

    case readMain:
    {
        std::vector<uint8_t> block(mainBlockSize, filler);

        for (int r = 0; r < routesMaskRegister; ++r)
            putU16(block, (size_t) (2 * r), registers[(size_t) r]);

        block[routesMaskOffset] = (uint8_t) registers[routesMaskRegister];
        return block;
    }

    case readExpanded:
    {
        std::vector<uint8_t> block(expandedBlockMinSize, filler);

        for (int r = firstExpandedRegister; r < registerCount; ++r)
            putU16(block, (size_t) (2 * (r - firstExpandedRegister)), registers[(size_t) r]);

        return block;
    }

    default:
        return {};
    }
}

std::vector<uint8_t> SimBoard::statusBlock() const
{
    std::vector<uint8_t> block(statusBlock::pollSize, filler);
    putU32(block, statusBlock::sampleRate, sampleRate);
    putU32(block, statusBlock::losses, losses);
    putU32(block, statusBlock::errors, errors);
    putU16(block, statusBlock::firmwareTag, firmwareTag);
    putU16(block, statusBlock::lineInRunning, lineIn ? 1 : 0);
    return block;
}

void SimBoard::writeAll(const uint8_t* data, size_t size)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0;

    while (size > 0 && !stopping && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto n = ::write(master, data, size);

        if (n > 0)
        {
            data += n;
            size -= (size_t) n;
        }
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
        {
            return;
        }
        else
        {
            pause(1);
        }
    }
}

void SimBoard::pause(int ms) const
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;

    while (!stopping && juce::Time::getMillisecondCounterHiRes() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

void SimBoard::hangUp()
{
    const auto terminal = openTerminal();
    const std::lock_guard<std::mutex> g(mutex);
    ::close(master);
    master = terminal.master;
    slavePath = terminal.path;
}

void SimBoard::stopTakingBytes()
{
    const std::lock_guard<std::mutex> g(mutex);
    halted = true;

    // A pseudo-terminal buffers some 20 KiB before a writer meets a full queue, far more than a
    // link that sends one short frame at a time and then waits will ever put out. So the board
    // also holds the slave side's output, which leaves the link's writes exactly where a board
    // that stopped draining its USB endpoint would.
    if (heldSlave < 0)
        heldSlave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);

    if (heldSlave >= 0)
        tcflow(heldSlave, TCOOFF);
}

} // namespace rezu
