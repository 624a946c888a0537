#pragma once

#include <array>
#include <cstdint>

// Accent colours (ARGB). Knob i and hardware-panel row i both take entry i & 7,
// so the colours repeat every eight positions. Entries 0 and 2 are the same blue
// on purpose: the delay time and feedback knobs read as one pair.
static constexpr std::array<uint32_t, 8> accents{ {
    0xff35a8ff,
    0xff5bcfff,
    0xff35a8ff,
    0xffffa53d,
    0xfffa66bf,
    0xffaa71ff,
    0xff00dfa2,
    0xffb9d3df,
} };
