#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace rezu
{

// The board's serial device: one POSIX descriptor, opened exclusive, non-blocking and raw at
// 3,000,000 baud. It keeps no buffer and has no read of its own: the link's request loop reads
// `fd` directly. Every failure is a std::runtime_error with a fixed text.
class Port
{
public:
    Port() = default;
    ~Port();

    // Closes any open descriptor first. Throws "Port busy/unavailable", "Cannot lock port",
    // "Serial settings failed" or "3 Mbaud unavailable"; after any but the first, `fd` stays
    // open and the caller closes it.
    void open(const juce::String& path);

    // Writes every byte within 500 ms, or throws "Serial write failed" / "Serial write timeout".
    void write(const std::vector<uint8_t>& bytes);

    void close();

    int32_t fd = -1;

private:
    JUCE_DECLARE_NON_COPYABLE(Port)
};

} // namespace rezu
