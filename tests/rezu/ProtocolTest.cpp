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
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x29B1);
    EXPECT_EQ(crc16(nullptr, 0), 0xFFFF);
}

TEST(Protocol, RequestFramesMatchTheWorkedExamples)
{
    EXPECT_EQ(encodeFrame(identify, 0, {}), (Bytes{ 0x4D, 0x49, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0x8C, 0xCE }));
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

    EXPECT_EQ(readU16(payload, 0), 0x0201);
    EXPECT_EQ(readU16(payload, 3), 0x0504);
    EXPECT_EQ(readU32(payload, 1), 0x05040302u);
    EXPECT_EQ(failureOf([&] { readU16(payload, 4); }), "Short response");
    EXPECT_EQ(failureOf([&] { readU16(payload, 99); }), "Short response");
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
    const char* failure; // nullptr: accepted or incomplete
    std::optional<Bytes> payload;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

Bytes reply(uint8_t command, uint32_t sequence, const Bytes& payload)
{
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

const Bytes good = reply(0x82, 5, { 1, 2, 3 });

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
    const auto failure = failureOf([&] { payload = parseReply(c.received, readStatus, 5); });

    EXPECT_EQ(failure, c.failure != nullptr ? c.failure : "");
    EXPECT_EQ(payload, c.payload);
}

INSTANTIATE_TEST_SUITE_P(Protocol, ReplyCheck, testing::ValuesIn(replyCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Protocol, ReplyReaderTakesTheReplyInAnyPiecesAndRefusesAByteBeyondIt)
{
    const auto frame = reply(0x82, 5, { 1, 2, 3 });

    // One byte a read, with empty reads between: complete only on the last byte.
    ReplyReader bytewise(readStatus, 5);
    for (size_t i = 0; i + 1 < frame.size(); ++i)
    {
        EXPECT_EQ(bytewise.add(frame.data() + i, 1), std::nullopt) << i;
        EXPECT_EQ(bytewise.add(nullptr, 0), std::nullopt) << i;
    }
    EXPECT_EQ(bytewise.add(&frame.back(), 1), (Bytes{ 1, 2, 3 }));

    // The last read carries one byte more than the frame.
    const auto longer = join(frame, { 0x4D });
    ReplyReader inTwo(readStatus, 5);
    EXPECT_EQ(inTwo.add(longer.data(), 4), std::nullopt);
    EXPECT_EQ(failureOf([&] { inTwo.add(longer.data() + 4, longer.size() - 4); }),
              "Response CRC/sequence/command rejected");
}

namespace
{
// A main and an expanded block in which every 16-bit field holds its own offset, plus a marker.
Bytes countingBlock(size_t size, uint16_t marker)
{
    Bytes block(size);
    for (size_t at = 0; at + 1 < size; at += 2)
    {
        block[at] = (uint8_t) (at + marker);
        block[at + 1] = (uint8_t) ((at + marker) >> 8);
    }
    return block;
}
} // namespace

TEST(Protocol, RegisterBlocksDecodeIntoOneValuePerTableRow)
{
    auto mainBlock = countingBlock(mainBlockSize, 0x1000);
    mainBlock[routesMaskOffset] = 0xAB;
    mainBlock[routesMaskOffset + 1] = 0xCD; // never read: register 32 is one byte
    const auto values = decodeRegisters(mainBlock, countingBlock(expandedBlockMinSize + 7, 0x2000));

    EXPECT_EQ(values.size(), 44u);
    EXPECT_EQ(values.at(0), 0x1000);
    EXPECT_EQ(values.at(20), 0x1000 + 40);
    EXPECT_EQ(values.at(27), 0x1000 + 54);
    EXPECT_EQ(values.at(32), 0xAB);
    EXPECT_EQ(values.at(64), 0x2000);
    EXPECT_EQ(values.at(89), 0x2000 + 50);
    EXPECT_EQ(values.count(21), 0u);

    for (const auto& [mainSize, expandedSize] :
         { std::pair<size_t, size_t>{ 109, 64 }, { 111, 64 }, { 110, 63 } })
        EXPECT_EQ(failureOf([&] { decodeRegisters(Bytes(mainSize), Bytes(expandedSize)); }),
                  "Requires expanded MIRANEL firmware")
            << mainSize << " " << expandedSize;
}
