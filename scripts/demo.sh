#!/usr/bin/env bash
# Set-up, a release build, and a run of the simulator on the bundled example program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORRIN_TESTS=OFF
cmake --build build -j "$(nproc)"
exec build/bin/simulator build/sim/frontend/example.out
