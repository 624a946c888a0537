// Arbitrary reply bytes, delivered in arbitrary pieces, to the request loop's reply reader.
//
// Input: one byte choosing the request's command, four bytes of its sequence number
// (little-endian), then pieces: a two-byte little-endian size (taken modulo 1101, so from an
// empty read up to a full 1100-byte read buffer) followed by that many bytes, fewer at the end.
//
// Each piece goes to ReplyReader::add as one read would. The reader must stay quiet until the
// bytes decide the reply, then either hand over the payload of exactly the awaited frame or fail
// with one of the protocol's texts, and only where that text's rule holds.

#include "FuzzCheck.h"
#include "rezu/Protocol.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace
{
using Bytes = std::vector<uint8_t>;

constexpr int commands[]{ rezu::identify,   rezu::readStatus, rezu::writeParam,  rezu::lineInStart,
                          rezu::lineInStop, rezu::readMain,   rezu::readExpanded };
constexpr size_t readBufferSize = 1100;

bool headerIsValid(const Bytes& r)
{
    return r[0] == rezu::magic0 && r[1] == rezu::magic1 && r[2] == rezu::version;
}

size_t lengthField(const Bytes& r)
{
    return (size_t) (r[8] | (r[9] << 8));
}

// The bytes received are exactly the frame the board owes for (command, sequence).
bool isTheAwaitedFrame(const Bytes& received, int command, uint32_t sequence)
{
    if (received.size() < rezu::frameOverhead)
        return false;

    const Bytes payload(received.begin() + (std::ptrdiff_t) rezu::headerSize, received.end() - 2);
    return rezu::encodeFrame((uint8_t) (command | rezu::replyBit), sequence, payload) == received;
}

void checkIncomplete(const Bytes& received)
{
    if (received.size() < rezu::headerSize)
        return;

    FUZZ_EXPECT(headerIsValid(received));
    FUZZ_EXPECT(lengthField(received) <= rezu::maxPayload);
    FUZZ_EXPECT(received.size() < lengthField(received) + rezu::frameOverhead);
}

void checkFailure(const std::string& text, const Bytes& received, int command, uint32_t sequence)
{
    FUZZ_EXPECT(received.size() >= rezu::headerSize);

    if (text == "Invalid response header")
    {
        FUZZ_EXPECT(!headerIsValid(received));
        return;
    }

    FUZZ_EXPECT(headerIsValid(received));

    if (text == "Invalid response length")
    {
        FUZZ_EXPECT(lengthField(received) > rezu::maxPayload);
        return;
    }

    FUZZ_EXPECT(text == "Response CRC/sequence/command rejected");
    FUZZ_EXPECT(lengthField(received) <= rezu::maxPayload);
    FUZZ_EXPECT(received.size() >= lengthField(received) + rezu::frameOverhead);
    FUZZ_EXPECT(!isTheAwaitedFrame(received, command, sequence));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;

    const int command = commands[data[0] % std::size(commands)];
    const uint32_t sequence = (uint32_t) data[1] | ((uint32_t) data[2] << 8) | ((uint32_t) data[3] << 16) |
                              ((uint32_t) data[4] << 24);
    size_t at = 5;

    rezu::ReplyReader reader(command, sequence);
    Bytes received;

    while (at + 2 <= size)
    {
        const size_t wanted = (size_t) (data[at] | (data[at + 1] << 8)) % (readBufferSize + 1);
        at += 2;
        const size_t piece = std::min(wanted, size - at);

        // A copy of just this piece, so that a read past it is caught.
        const Bytes bytes(data + at, data + at + piece);
        at += piece;
        received.insert(received.end(), bytes.begin(), bytes.end());

        std::optional<Bytes> payload;

        try
        {
            payload = reader.add(bytes.data(), bytes.size());
        }
        catch (const std::runtime_error& e)
        {
            checkFailure(e.what(), received, command, sequence);
            return 0;
        }

        if (payload)
        {
            // The bytes received are exactly the awaited frame around the payload handed over.
            FUZZ_EXPECT(rezu::encodeFrame((uint8_t) (command | rezu::replyBit), sequence, *payload) ==
                        received);
            return 0;
        }

        checkIncomplete(received);
    }

    return 0;
}
