// Arbitrary register blocks to the read-back's decoding.
//
// Input: a two-byte little-endian size for the main block (cut to what the input holds), that
// many bytes of main block, and the rest as the expanded block.
//
// Blocks of the wrong size must fail with "Requires expanded MIRANEL firmware" and nothing else;
// blocks of the right size must decode without failing into exactly one value per table row,
// each taken from its own place in its block.

#include "FuzzCheck.h"
#include "rezu/Params.h"
#include "rezu/Protocol.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace
{
using Bytes = std::vector<uint8_t>;

int expectedValue(int r, const Bytes& mainBlock, const Bytes& expandedBlock)
{
    if (r == 32)
        return mainBlock[72];

    const auto& block = r < 32 ? mainBlock : expandedBlock;
    const auto at = (size_t) (r < 32 ? 2 * r : 2 * (r - 64));
    return block[at] | (block[at + 1] << 8);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    const size_t mainSize = std::min((size_t) (data[0] | (data[1] << 8)), size - 2);
    const Bytes mainBlock(data + 2, data + 2 + mainSize);
    const Bytes expandedBlock(data + 2 + mainSize, data + size);
    const bool sizesFit = mainBlock.size() == 110 && expandedBlock.size() >= 64;

    std::map<int, int> values;

    try
    {
        values = rezu::decodeRegisters(mainBlock, expandedBlock);
    }
    catch (const std::runtime_error& e)
    {
        FUZZ_EXPECT(!sizesFit);
        FUZZ_EXPECT(std::string(e.what()) == "Requires expanded MIRANEL firmware");
        return 0;
    }

    FUZZ_EXPECT(sizesFit);
    FUZZ_EXPECT(values.size() == rezu::params.size());

    for (const auto& param : rezu::params)
    {
        const auto found = values.find(param.index);
        FUZZ_EXPECT(found != values.end());
        FUZZ_EXPECT(found->second == expectedValue(param.index, mainBlock, expandedBlock));
        FUZZ_EXPECT(found->second >= 0 && found->second <= (param.index == 32 ? 255 : 65535));
    }

    return 0;
}
