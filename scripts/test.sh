#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The worker-thread tests once more, under ThreadSanitizer (tests labelled "tsan").
tsan_targets=(test_rezu_link test_processor_sync)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DRIRUDOZI_SANITIZE=thread -DRIRUDOZI_APP=OFF -DRIRUDOZI_BENCHMARKS=OFF
cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
# ThreadSanitizer's fixed memory layout does not survive the stronger address randomisation of
# some kernels (vm.mmap_rnd_bits above 28); run without randomisation there.
tsan_prefix=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
    tsan_prefix=(setarch "$(uname -m)" -R)
fi
"${tsan_prefix[@]}" ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs"
