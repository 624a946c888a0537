#pragma once

#include <cstdio>
#include <cstdlib>

// A broken expectation inside a fuzz target: libFuzzer treats the abort as a crash, keeps the
// input that caused it and stops.
#define FUZZ_EXPECT(condition)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #condition);         \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
