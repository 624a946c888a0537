#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite, then checks the
# code again under the sanitizers, each stage in a build tree of its own:
#   build        the plain Release build, app and benchmarks included, and all its tests
#   build-asan   every test again under AddressSanitizer and UndefinedBehaviorSanitizer
#   build-tsan   the worker-thread tests (label "tsan") under ThreadSanitizer
#   build-rtsan  the audio callback under Clang's RealtimeSanitizer (label "rtsan")
#   build-fuzz   each libFuzzer target for a short while (scripts/fuzz.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

# Clang 22 brings RealtimeSanitizer and libFuzzer; llvm brings the symbolizer for their reports.
scripts/deps.sh clang-22 libclang-rt-22-dev llvm
source scripts/sanitizer-env.sh

jobs=$(nproc)
fuzz_seconds=20

# configure DIR [cmake options...]: a Release tree of the project in DIR.
configure()
{
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

# A sanitized tree needs neither the app nor the benchmarks.
without_app=(-DRIRUDOZI_APP=OFF -DRIRUDOZI_BENCHMARKS=OFF)
with_clang=(-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22)

plain_stage()
{
    configure build
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs"
}

# Every test but those of the app, which is not built here.
asan_stage()
{
    configure build-asan -DRIRUDOZI_SANITIZE=address,undefined "${without_app[@]}"
    cmake --build build-asan -j "$jobs"
    ctest --test-dir build-asan -LE "app|e2e" --output-on-failure -j "$jobs"
}

tsan_stage()
{
    local tsan_targets=(test_rezu_link test_processor_sync test_ui_panel)
    configure build-tsan -DRIRUDOZI_SANITIZE=thread "${without_app[@]}"
    cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"

    # ThreadSanitizer's fixed memory layout does not survive the stronger address randomisation
    # of some kernels (vm.mmap_rnd_bits above 28); run without randomisation there.
    local tsan_prefix=()
    if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
        tsan_prefix=(setarch "$(uname -m)" -R)
    fi
    "${tsan_prefix[@]}" ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs"
}

rtsan_stage()
{
    configure build-rtsan -DRIRUDOZI_SANITIZE=realtime "${with_clang[@]}" "${without_app[@]}"
    cmake --build build-rtsan -j "$jobs" --target processor_rtsan_tests
    ctest --test-dir build-rtsan -L rtsan --output-on-failure -j "$jobs"
}

fuzz_stage()
{
    scripts/fuzz.sh "$fuzz_seconds"
}

# run STAGE: runs it and reports its wall time.
run()
{
    local start=$SECONDS
    echo "=== $1"
    "$1"
    echo "=== $1 took $((SECONDS - start)) s"
}

start=$SECONDS
run plain_stage
run asan_stage
run tsan_stage
run rtsan_stage
run fuzz_stage
echo "=== all stages took $((SECONDS - start)) s"
