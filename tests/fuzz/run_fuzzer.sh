#!/usr/bin/env bash
# Runs one fuzz target for a bounded time on a copy of its seed corpus in the build tree, so
# that what a run finds grows that copy (and serves the next run) but never the repository.
#
# Usage: run_fuzzer.sh TARGET SEED_DIR WORK_DIR [libFuzzer options...]
# The run lasts RIRUDOZI_FUZZ_SECONDS seconds (default 20). A crash, a leak, a hang (an input
# taking over 10 s) or a broken expectation fails it; the input that did so is kept in
# WORK_DIR/artifacts/ and the end of the log is shown.
set -euo pipefail

target=$1
seeds=$2
work=$3
shift 3
seconds=${RIRUDOZI_FUZZ_SECONDS:-20}

mkdir -p "$work/corpus" "$work/artifacts"
cp -n "$seeds"/* "$work/corpus/"

log="$work/last-run.log"
status=0
"$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" >"$log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    exit "$status"
fi

# libFuzzer's closing line, e.g. "Done 268469 runs in 21 second(s)".
echo "$(basename "$target"): $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
