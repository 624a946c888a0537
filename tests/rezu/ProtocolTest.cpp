/*
 * Checks the rezu frame codec: the CRC, the encoding of request frames, the little-endian field
 * readers and their bounds checks, and parseReply. The table cases are bytes received while
 * awaiting the readStatus reply with sequence 5. Each case expects either a failure text, or no
 * failure with a payload, where nullopt means the frame is still incomplete. A frame is a 10-byte
 * header, the payload, then a 2-byte CRC, so it is 12 bytes plus its payload.
 */
#include "rezu/Protocol.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace rezu;

namespace
{
using Bytes = std::vector<uint8_t>;

// The failure text of `f`, or "" when it does not throw.
template <typename F>
std::string failureOf(F&& f)
{
    // Only std::runtime_error is caught. Any other exception passes through to gtest.
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }

    return {};
}
} // namespace

TEST(Protocol, Crc16IsCcittFalse)
{
    const std::string digits = "123456789";
    // The nine ASCII digits must give 0x29B1.
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x29B1);
    // The empty input returns the initial value, 0xFFFF, unchanged.
    EXPECT_EQ(crc16(nullptr, 0), 0xFFFF);
}

TEST(Protocol, RequestFramesMatchTheWorkedExamples)
{
    // Identify with sequence 0 and no payload is just the header and the CRC: 12 bytes.
    EXPECT_EQ(encodeFrame(identify, 0, {}), (Bytes{ 0x4D, 0x49, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0x8C, 0xCE }));
    // Byte 3 carries the command, 4 to 7 the sequence, and 8 to 9 the payload length (4 here).
    EXPECT_EQ(
        encodeFrame(writeParam, 7, { 0x14, 0x00, 0xFF, 0xFF }),
        (Bytes{ 0x4D, 0x49, 0x01, 0x03, 0x07, 0, 0, 0, 0x04, 0x00, 0x14, 0x00, 0xFF, 0xFF, 0x74, 0x29 }));

    // Sequence and length are little-endian over their whole width.
    const auto frame = encodeFrame(readStatus, 0x12345678, Bytes(0x0102, 0));
    EXPECT_EQ(frame.size(), 12u + 0x0102u);
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 10), (Bytes{ 0x78, 0x56, 0x34, 0x12, 0x02, 0x01 }));
}

TEST(Protocol, FieldReadsAreLittleEndianAndBoundsChecked)
{
    const Bytes payload{ 0x01, 0x02, 0x03, 0x04, 0x05 };

    // Offset 3 reads bytes 3 and 4, the last pair that fits. Offset 4 would need a sixth byte.
    EXPECT_EQ(readU16(payload, 0), 0x0201);
    EXPECT_EQ(readU16(payload, 3), 0x0504);
    EXPECT_EQ(readU32(payload, 1), 0x05040302u);
    EXPECT_EQ(failureOf([&] { readU16(payload, 4); }), "Short response");
    EXPECT_EQ(failureOf([&] { readU16(payload, 99); }), "Short response");
    // Offset 2 needs bytes 2 to 5, one past the end, so the whole read fails.
    EXPECT_EQ(failureOf([&] { readU32(payload, 2); }), "Short response"); // its low half fits
    EXPECT_EQ(failureOf([&] { readU16({}, 0); }), "Short response");
}

namespace
{
// Bytes received while awaiting the reply to readStatus with sequence 5.
struct ReplyCase
{
    const char* name;
    Bytes received;
    // With nullptr, `payload` tells the outcome: the bytes if accepted, nullopt if still
    // incomplete.
    const char* failure; // nullptr: accepted or incomplete
    std::optional<Bytes> payload;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

Bytes reply(uint8_t command, uint32_t sequence, const Bytes& payload)
{
    // Replies use the same frame layout as requests, so encodeFrame builds them.
    return encodeFrame(command, sequence, payload);
}

Bytes withByte(Bytes bytes, size_t at, uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

Bytes join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// 0x82 is accepted as readStatus's reply, while 0x02 and 0x81 are rejected.
const Bytes good = reply(0x82, 5, { 1, 2, 3 });

// Nine stray bytes are fewer than a header, so nothing is judged yet. One stray byte before the
// frame makes the first 10 bytes a bad header. Setting bytes 8 and 9 to 0x01 and 0x04 gives a
// length of 0x0401 = 1025, which is rejected from the header alone. A single byte after a complete
// frame fails the CRC check.
const ReplyCase replyCases[] = {
    { "Valid", good, nullptr, Bytes{ 1, 2, 3 } },
    { "EmptyPayload", reply(0x82, 5, {}), nullptr, Bytes{} },
    { "LongestPayload", reply(0x82, 5, Bytes(1024, 7)), nullptr, Bytes(1024, 7) },
    { "HeaderNotYetIn", cut(good, 9), nullptr, std::nullopt },
    { "LastByteMissing", cut(good, good.size() - 1), nullptr, std::nullopt },
    { "StrayBytesShorterThanAHeader", Bytes(9, 0), nullptr, std::nullopt },
    { "StrayByteBefore", cut(join({ 0x00 }, good), 10), "Invalid response header", std::nullopt },
    { "WrongMagic", withByte(good, 1, 0x4A), "Invalid response header", std::nullopt },
    { "WrongVersion", withByte(good, 2, 2), "Invalid response header", std::nullopt },
    { "Length1025FromHeaderAlone", cut(withByte(withByte(good, 8, 0x01), 9, 0x04), 10),
      "Invalid response length", std::nullopt },
    { "StrayByteAfter", join(good, { 0x00 }), "Response CRC/sequence/command rejected", std::nullopt },
    { "WrongCrc", withByte(good, good.size() - 1, good.back() ^ 1), "Response CRC/sequence/command rejected",
      std::nullopt },
    { "PreviousSequence", reply(0x82, 4, { 1, 2, 3 }), "Response CRC/sequence/command rejected",
      std::nullopt },
    { "CodeWithoutReplyBit", reply(0x02, 5, { 1, 2, 3 }), "Response CRC/sequence/command rejected",
      std::nullopt },
    { "AnotherCommand", reply(0x81, 5, { 1, 2, 3 }), "Response CRC/sequence/command rejected", std::nullopt },
};
} // namespace

class ReplyCheck : public testing::TestWithParam<ReplyCase>
{
};

TEST_P(ReplyCheck, AcceptsOnlyTheAwaitedReply)
{
    const auto& c = GetParam();
    std::optional<Bytes> payload;
    // `payload` stays nullopt when parseReply throws.
    const auto failure = failureOf([&] { payload = parseReply(c.received, readStatus, 5); });

    EXPECT_EQ(failure, c.failure != nullptr ? c.failure : "");
    EXPECT_EQ(payload, c.payload);
}

INSTANTIATE_TEST_SUITE_P(Protocol, ReplyCheck, testing::ValuesIn(replyCases),
                         [](const auto& test) { return std::string(test.param.name); });
