#!/usr/bin/env bash
# Builds the libFuzzer targets (Clang 22, AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-fuzz) and runs all three at once, each for SECONDS seconds (default 20), from its seed
# corpus in tests/fuzz/corpus/. What they find accumulates in build-fuzz/tests/fuzz/runs/<target>/.
#
#     scripts/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}

scripts/deps.sh clang-22 libclang-rt-22-dev llvm
source scripts/sanitizer-env.sh

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
    -DRIRUDOZI_SANITIZE=address,undefined -DRIRUDOZI_FUZZ=ON \
    -DRIRUDOZI_APP=OFF -DRIRUDOZI_BENCHMARKS=OFF
cmake --build build-fuzz -j "$(nproc)" --target fuzz_reply fuzz_registers fuzz_state

RIRUDOZI_FUZZ_SECONDS=$seconds ctest --test-dir build-fuzz -L fuzz --output-on-failure -j 3 \
    --timeout $((seconds + 300))

# The execution counts reached.
for log in build-fuzz/tests/fuzz/runs/*/last-run.log; do
    echo "$(basename "$(dirname "$log")"): $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
done
