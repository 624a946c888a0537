#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rezu
{

// Request codes. A reply carries its request's code with `replyBit` set.
enum Command : int
{
    identify = 1,
    readStatus = 2,
    writeParam = 3,
    lineInStart = 5,
    lineInStop = 6,
    readMain = 9,
    readExpanded = 11,
};

// Frame layout, little-endian throughout:
// magic (2) | version (1) | command (1) | sequence (4) | length (2) | payload (length) | crc (2).
// The CRC covers version up to the last payload byte.
inline constexpr uint8_t magic0 = 0x4D;
inline constexpr uint8_t magic1 = 0x49;
inline constexpr uint8_t version = 1;
inline constexpr uint8_t replyBit = 0x80;
inline constexpr size_t headerSize = 10;
inline constexpr size_t frameOverhead = 12;
inline constexpr size_t maxPayload = 1024;

// What a board must answer at connect.
inline constexpr const char* identity = "MIRANEL/1";
inline constexpr uint32_t requiredSampleRate = 48000;
inline constexpr uint16_t requiredFirmwareTag = 59391;

// Offsets within the status block.
namespace statusBlock
{
inline constexpr size_t sampleRate = 0;
inline constexpr size_t losses = 8;
inline constexpr size_t errors = 20;
inline constexpr size_t firmwareTag = 28;
inline constexpr size_t lineInRunning = 30;
inline constexpr size_t connectSize = 30; // enough for the firmware tag
inline constexpr size_t pollSize = 32;    // enough for the line-in flag
} // namespace statusBlock

// Register blocks: registers 0..31 as u16 at 2 * r in the main block, register 32 as the
// single byte at 72; registers 64..95 as u16 at 2 * (r - 64) in the expanded block.
inline constexpr size_t mainBlockSize = 110;
inline constexpr size_t expandedBlockMinSize = 64;
inline constexpr size_t routesMaskOffset = 72;
inline constexpr int routesMaskRegister = 32;
inline constexpr int firstExpandedRegister = 64;

// Register 20 is an on/off switch that the board wants as 0 or full scale.
inline constexpr int globalBypassRegister = 20;

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
uint16_t crc16(const uint8_t* data, size_t size);

// Bounds-checked little-endian field reads; both throw std::runtime_error("Short response")
// when the field does not lie wholly inside the payload.
uint16_t readU16(const std::vector<uint8_t>& payload, size_t offset);
uint32_t readU32(const std::vector<uint8_t>& payload, size_t offset);

// One whole frame. `command` is the byte sent as is, so a reply passes its code with `replyBit`.
std::vector<uint8_t> encodeFrame(uint8_t command, uint32_t sequence, const std::vector<uint8_t>& payload);

// Tests the bytes received so far against the reply awaited for a request (command, sequence).
// Nothing while the reply is still incomplete; its payload once it is complete and valid.
// Throws std::runtime_error with "Invalid response header", "Invalid response length" or
// "Response CRC/sequence/command rejected" as soon as the bytes in hand rule the reply out.
std::optional<std::vector<uint8_t>> parseReply(const std::vector<uint8_t>& received, int command,
                                               uint32_t sequence);

} // namespace rezu
