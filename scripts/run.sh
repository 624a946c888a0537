#!/usr/bin/env bash
# Installs what is missing, builds the standalone app and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target Rirudozi_Standalone
exec "build/app/Rirudozi_artefacts/Release/Standalone/MIRANEL Rirudozi" "$@"
