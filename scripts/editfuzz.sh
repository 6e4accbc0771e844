#!/usr/bin/env bash
# Runs the edit fuzzers longer than the test suite does (there each runs a fixed number of
# sequences on seed 1).
#
#   scripts/editfuzz.sh [SEQUENCES] [SEED] [HARNESS...]
#
# SEQUENCES per harness (default 2000), SEED any number (default: one from the clock, printed);
# HARNESS among those of tests/editfuzz (elf, vxcoff, ...; default: all, one after the other). They are built
# with ASan and UBSan in build-editfuzz/ (KORRIN_JOBS sets the build's parallel jobs) and run
# KORRIN_EDITFUZZ_JOBS sequences at a time (default: the processors here). Each failing sequence
# is printed as a one-line reproducer and kept, with its output and files, in
# build-editfuzz/findings/; replay one with build-editfuzz/bin/editfuzz_HARNESS --replay 'LINE'.
# The exit status is 1 when any harness found something or could not run.
set -euo pipefail
cd "$(dirname "$0")/.."

sequences=${1:-2000}
[ $# -gt 0 ] && shift
seed=${1:-$(date +%s)}
[ $# -gt 0 ] && shift
harnesses=("$@")
out=$(pwd)/build-editfuzz

cmake -S . -B build-editfuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORRIN_SANITIZE=ON -DKORRIN_WERROR=ON \
  -DKORRIN_VARNEL_WINDOWS=OFF -DKORRIN_FUZZ=OFF >/dev/null
if [ ${#harnesses[@]} -eq 0 ]; then
  # One harness per tests/editfuzz/NAME_main.cpp.
  mapfile -t harnesses < <(cd tests/editfuzz && ls ./*_main.cpp | sed 's|^\./\(.*\)_main\.cpp$|\1|')
fi
for h in "${harnesses[@]}"; do
  if [ ! -f "tests/editfuzz/${h}_main.cpp" ]; then
    echo "editfuzz: no harness named $h ($(cd tests/editfuzz && ls ./*_main.cpp | sed 's|^\./\(.*\)_main\.cpp$|\1|' | xargs))" >&2
    exit 2
  fi
done
targets=()
for h in "${harnesses[@]}"; do targets+=("editfuzz_$h"); done
cmake --build build-editfuzz --target "${targets[@]}" -j "${KORRIN_JOBS:-$(nproc)}"
mkdir -p "$out/findings"

status=0
for h in "${harnesses[@]}"; do
  echo "editfuzz: $h, $sequences sequences, seed $seed"
  rc=0
  "$out/bin/editfuzz_$h" "$sequences" "$seed" --jobs "${KORRIN_EDITFUZZ_JOBS:-$(nproc)}" --findings "$out/findings" || rc=$?
  if [ $rc -eq 77 ]; then
    echo "editfuzz: $h could not run here (a tool of its judges or corpus is missing, or an input could not be made)"
    status=1
  elif [ $rc -ne 0 ]; then
    echo "editfuzz: $h found something (build-editfuzz/findings/$h-*)"
    status=1
  fi
done
exit $status
