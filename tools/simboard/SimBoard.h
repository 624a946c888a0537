#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rezu
{

// A stand-in for the Rezu board, for tests and for trying the app without hardware. It owns
// the master side of a POSIX pseudo-terminal and serves on a thread of its own; the link opens
// the slave side (`path`) exactly as it would open the board's USB serial device. Each request
// frame gets one reply frame: identity, status block, register writes, line-in start/stop and
// the two register blocks, with register memory that writes change and reads report.
//
// It records every request it receives and can be told to misbehave once, in one of the ways a
// real board or line can.
class SimBoard
{
public:
    struct Request
    {
        int command = 0;
        uint32_t sequence = 0;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> bytes; // the whole frame as received
        double timeMs = 0.0;        // arrival, on juce::Time::getMillisecondCounterHiRes
    };

    enum class FaultKind
    {
        payloadSize,      // the reply's payload cut or zero-padded to `size` bytes
        badCrc,           // the CRC's bytes inverted
        badSequence,      // the previous request's sequence number
        badCommand,       // the request's own code, without the reply bit
        strayBefore,      // one byte before the frame
        strayAfter,       // one byte after the frame, in the same write
        length1025,       // only a header, announcing a payload of 1025 bytes
        noReply,          // nothing at all
        split,            // the reply in `pieces` writes, `pauseMs` apart
        hangUpMidReply,   // half the reply, then the line drops
        hangUpAfterReply, // the whole reply, then the line drops `pauseMs` later
        stopReading,      // the whole reply, then the board takes no more bytes off the line
    };

    // One misbehaviour, for the first request that matches once `skip` matching requests have
    // been answered normally. A dropped line comes back at once on a new `path`, as a board
    // that is unplugged and plugged in again.
    struct Fault
    {
        FaultKind kind = FaultKind::noReply;
        int command = 0; // the request code it hits; 0 for any
        int skip = 0;
        int size = 0;
        int pieces = 3;
        int pauseMs = 20;
    };

    static constexpr int registerCount = 96;

    // Throws std::runtime_error when no pseudo-terminal can be had.
    SimBoard();
    ~SimBoard();

    std::string path() const;

    // Whether anybody holds the device open (the link, normally).
    bool lineOpen() const;

    void setIdentity(const std::string& text);
    void setSampleRate(uint32_t rate);
    void setFirmwareTag(uint16_t tag);
    void setCounters(uint32_t losses, uint32_t errors);
    void setRegister(int index, uint16_t value);
    uint16_t getRegister(int index) const;
    bool lineInRunning() const;

    void inject(const Fault& fault);

    // Drops any fault not yet made, lets the line flow again after `stopReading`, and brings back
    // the healthy identity, sample rate and firmware tag. Register memory and counters stay.
    void heal();

    std::vector<Request> requests() const;
    void clearRequests();

    // Called on the serving thread for every request, after it has been recorded.
    void onRequest(std::function<void(const Request&)> listener);

private:
    void serve();
    void answer(const Request& request);
    std::vector<uint8_t> replyPayload(const Request& request); // with `mutex` held
    std::vector<uint8_t> statusBlock() const;                  // with `mutex` held
    void writeAll(const uint8_t* data, size_t size);
    void pause(int ms) const;
    void hangUp();
    void stopTakingBytes();

    mutable std::mutex mutex;

    // The master descriptor is replaced only by the serving thread, under `mutex`.
    int master = -1;
    std::string slavePath;
    int heldSlave = -1; // the board's own hold on the line while it refuses bytes
    bool halted = false;

    std::string identityText;
    uint32_t sampleRate = 0;
    uint16_t firmwareTag = 0;
    uint32_t losses = 0;
    uint32_t errors = 0;
    bool lineIn = false;
    std::array<uint16_t, registerCount> registers{};
    std::optional<Fault> fault;
    std::vector<Request> record;
    std::function<void(const Request&)> listener;

    std::atomic<bool> stopping{ false };
    std::thread thread;
};

} // namespace rezu
