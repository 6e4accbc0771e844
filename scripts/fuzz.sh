#!/usr/bin/env bash
# Runs the libFuzzer harnesses longer than the test suite does (there each tries a fixed, small
# number of inputs).
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
#
# SECONDS per harness (default 300); HARNESS among elf_reader, option_file, watch_file, loader and
# dwarf2 (default: all five, one after the other). The harnesses are built with clang in build-fuzz/,
# warnings as errors like every build; each keeps its corpus in build-fuzz/corpus/HARNESS/ (it grows
# from run to run, seeded from the shared programs) and writes every input that fails to
# build-fuzz/findings/HARNESS-*. The exit status is 1 when any harness found something. KORRIN_JOBS
# sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
[ $# -gt 0 ] && shift
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(elf_reader option_file watch_file loader dwarf2)
shared=${KORRIN_SHARED_DIR:-$(cd .. && pwd)/shared}
out=$(pwd)/build-fuzz

cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORRIN_FUZZ_BUILD=ON -DKORRIN_TESTS=OFF -DKORRIN_SANITIZE=OFF -DKORRIN_WERROR=ON >/dev/null
cmake --build build-fuzz --target fuzzers -j "${KORRIN_JOBS:-$(nproc)}"
python3 tests/fuzz/make_seeds.py "$shared/programs" "$out/seeds"
mkdir -p "$out/findings"

for h in "${harnesses[@]}"; do
  if [ ! -x "$out/bin/fuzz_$h" ]; then
    echo "fuzz: no harness named $h (elf_reader, option_file, watch_file, loader, dwarf2)" >&2
    exit 2
  fi
done

status=0
for h in "${harnesses[@]}"; do
  mkdir -p "$out/corpus/$h"
  echo "fuzz: $h for $seconds s"
  # The harness's own flags (tests/fuzz/HARNESS.flags: the loader's allocation limit).
  flags=()
  [ -f "tests/fuzz/$h.flags" ] && mapfile -t flags < <(grep '^-' "tests/fuzz/$h.flags")
  if ! "$out/bin/fuzz_$h" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 "${flags[@]}" -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$out/findings/$h-" "$out/corpus/$h" "$out/seeds/$h"; then
    echo "fuzz: $h found a failing input (build-fuzz/findings/$h-*)"
    status=1
  fi
done
exit $status
