#pragma once

#include "rezu/Port.h"
#include "rezu/Protocol.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace rezu
{

// The connection to the Rezu board. A worker thread of its own owns the serial port and runs
// the board protocol; the message thread never waits for the board. It states what it wants in
// the fields guarded by `lock` and wakes the worker, and reads the answers back from `status`,
// `readValues`/`valuesFresh` (under `lock`) and `online` (without it).
class Link : private juce::Thread
{
public:
    // Starts the worker.
    Link();

    // Stops the worker (a wait or a request in progress ends at once) and closes the port.
    ~Link() override;

    // Asks for the link to come up on the device at `path` (trimmed). Ignored while a connect
    // is already asked for or the link is online.
    void connect(juce::String path);

    // Drops the link: the worker closes the port on its next cycle.
    void disconnect();

    // Queues a write of `value` to board register `index` for the next cycle; nothing while
    // offline. The last value queued for a register wins. Does not wake the worker.
    void set(int index, int value);

    // Asks for both register blocks to be read back next cycle, dropping the queued writes.
    void requestRead();

    // Queues the one-shot command `lineInStart` or `lineInStop` (the later call wins); nothing
    // is stored while offline.
    void sendCommand(int command);

private:
    void run() override;

    // One request frame, one reply; returns the reply's payload. Worker thread only.
    std::vector<uint8_t> request(int command, const std::vector<uint8_t>& payload);

    // Reads both register blocks and publishes them in `readValues`. Worker thread only.
    void readControls();

    void handshake(const juce::String& path);
    void steadyTail(int command, const std::map<int, int>& writes);

    // Lets the tests see the queue state that the public interface does not show.
    friend struct LinkTestAccess;

    // Worker thread only (and the destructor once the worker has ended).
    Port port;
    uint32_t sequence = 0;

public:
    // Guards every field declared below it except `online`. Held only for short copies and
    // updates, never across a request, a port operation or a wait.
    juce::CriticalSection lock;

private:
    juce::String portPath;

public:
    juce::String status{ "Disconnected" };

private:
    bool connectRequested = false;
    bool readRequested = false;
    int pendingCommand = 0;
    std::map<int, int> pendingWrites;

public:
    // Register number to raw board value, replaced whole by every read-back.
    std::map<int, int> readValues;
    bool valuesFresh = false;

    // The port is open and the handshake has passed. Stored by the worker only.
    std::atomic<bool> online{ false };

private:
    JUCE_DECLARE_NON_COPYABLE(Link)
};

} // namespace rezu
