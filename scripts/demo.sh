#!/usr/bin/env bash
# Set-up, a release build, and a run of the simulator on the bundled example program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORRIN_TESTS=OFF
cmake --build build -j "$(nproc)"
if [ -x build/bin/simulator ] && [ -f build/sim/frontend/example.out ]; then
  exec build/bin/simulator build/sim/frontend/example.out
fi
# Until the simulator runs whole programs, show the base library at work.
exec build/base/base_demo
