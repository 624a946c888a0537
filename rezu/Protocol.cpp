/*
 * Builds and checks the board's serial frames. `encodeFrame` lays out magic bytes, version,
 * command, a four-byte sequence number, a two-byte length, the payload and a CRC. `parseReply`
 * reads back frames of the same layout: it waits while bytes are still missing and throws on
 * anything malformed. All multi-byte fields are little-endian and go through `readU16` and
 * `readU32`.
 */
#include "rezu/Protocol.h"

#include <algorithm>
#include <stdexcept>

namespace rezu
{

uint16_t crc16(const uint8_t* data, size_t size)
{
    // The CRC runs MSB-first with polynomial 0x1021, starts at 0xFFFF and has no final XOR.
    uint16_t crc = 0xFFFF;

    for (size_t i = 0; i < size; ++i)
    {
        crc = (uint16_t) (crc ^ (data[i] << 8));

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (uint16_t) ((crc << 1) ^ 0x1021) : (uint16_t) (crc << 1);
    }

    return crc;
}

uint16_t readU16(const std::vector<uint8_t>& payload, size_t offset)
{
    // `offset` is tested before the subtraction, so `size - offset` cannot wrap around.
    if (offset > payload.size() || payload.size() - offset < 2)
        throw std::runtime_error("Short response");

    // The low byte comes first: bytes 0x34, 0x12 give 0x1234.
    return (uint16_t) (payload[offset] + 256 * payload[offset + 1]);
}

uint32_t readU32(const std::vector<uint8_t>& payload, size_t offset)
{
    const uint32_t low = readU16(payload, offset);
    const uint32_t high = readU16(payload, offset + 2);
    return low + 65536u * high;
}

std::vector<uint8_t> encodeFrame(uint8_t command, uint32_t sequence, const std::vector<uint8_t>& payload)
{
    const size_t length = payload.size();
    std::vector<uint8_t> frame(frameOverhead + length);

    frame[0] = magic0;
    frame[1] = magic1;
    frame[2] = version;
    frame[3] = command;

    for (size_t i = 0; i < 4; ++i)
        frame[4 + i] = (uint8_t) (sequence >> (8 * i));

    frame[8] = (uint8_t) length;
    frame[9] = (uint8_t) (length >> 8);
    std::copy(payload.begin(), payload.end(), frame.begin() + (std::ptrdiff_t) headerSize);

    // The CRC covers length + 8 bytes starting at the version byte, so the two magic bytes are
    // left out.
    const auto crc = crc16(frame.data() + 2, length + 8);
    frame[headerSize + length] = (uint8_t) crc;
    frame[headerSize + length + 1] = (uint8_t) (crc >> 8);
    return frame;
}

std::optional<std::vector<uint8_t>> parseReply(const std::vector<uint8_t>& received, int command,
                                               uint32_t sequence)
{
    // Too few bytes for a header means "keep reading", not an error.
    if (received.size() < headerSize)
        return std::nullopt;

    if (received[0] != magic0 || received[1] != magic1 || received[2] != version)
        throw std::runtime_error("Invalid response header");

    const size_t length = readU16(received, 8);

    // Refused on the header alone: a reply this long could never be valid, so waiting for it is pointless.
    if (length > maxPayload)
        throw std::runtime_error("Invalid response length");

    const size_t frameSize = length + frameOverhead;

    if (received.size() < frameSize)
        return std::nullopt;

    // There is no resynchronisation: a byte past the frame means the line is out of step.
    const auto expectedCommand = (uint8_t) ((command & 0xFF) | replyBit);

    // The reply must fill exactly one frame, match its CRC, echo the sequence number, and carry
    // the request's command with `replyBit` set.
    if (received.size() != frameSize ||
        crc16(received.data() + 2, length + 8) != readU16(received, length + 10) ||
        readU32(received, 4) != sequence || received[3] != expectedCommand)
        throw std::runtime_error("Response CRC/sequence/command rejected");

    return std::vector<uint8_t>(received.begin() + (std::ptrdiff_t) headerSize,
                                received.begin() + (std::ptrdiff_t)(headerSize + length));
}

} // namespace rezu
