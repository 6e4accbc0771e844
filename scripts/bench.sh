#!/usr/bin/env bash
# Simulation speed as a ratio to native code: builds the Release simulator and bench.c for this host
# (gcc -O2 -static), runs the native program, `simulator -q -fast` and `simulator -q` (the cycle loop)
# on k3000-le/bench.out in alternation, and prints the median wall time of each, the ratios to native
# and the simulated instructions per second. The ratio holds across machines; the times do not.
#
#   scripts/bench.sh [RUNS]        (default 9 rounds; KORRIN_SHARED_DIR overrides ../shared)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
shared=${KORRIN_SHARED_DIR:-$(cd .. && pwd)/shared}
program=$shared/programs/k3000-le/bench.out
source_c=$shared/programs/src/bench.c
[ -f "$program" ] || { echo "bench: $program not found" >&2; exit 1; }

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORRIN_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target simulator >/dev/null
sim=$PWD/build-bench/bin/simulator
native=$PWD/build-bench/bench-native
gcc -O2 -static -o "$native" "$source_c"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Instructions simulated (NOPs and headers included), from the cycle loop's report.
instructions=$("$sim" "$program" | awk -F: '/Insts. executed \(nops & hdrs\)/ { gsub(/ /, "", $2); print $2 }')

# Wall time of one run in seconds, output discarded.
time_run() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null
  end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

: >native.t; : >fast.t; : >cycle.t
for ((i = 0; i < runs; i++)); do
  time_run "$native" >>native.t
  time_run "$sim" -q -fast "$program" >>fast.t
  time_run "$sim" -q "$program" >>cycle.t
done

# Where the fast loop's issue walk lies (fast_cycles in sim/engine/run_loop.cpp): the handler call
# and the code after it up to the walk's backward jump run once per instruction and should lie within
# one 64-byte line. Prints that code's first and last byte as offsets in their 64-byte lines.
walk_layout() {
  local -a addr=() insn=()
  local a i line call=-1 end
  while read -r a line; do addr+=("$((16#$a))"); insn+=("$line"); done < <(
    objdump -d --no-show-raw-insn --disassemble=_ZN12_GLOBAL__N_111fast_cyclesILb0EEEvv "$sim" |
      sed -n 's/^ *\([0-9a-f]*\):[[:space:]]*\(.*\)$/\1 \2/p')
  for ((i = 0; i < ${#insn[@]} - 1; i++)); do
    if ((call < 0)); then
      [[ ${insn[i]} == "call   *0x8(%r"* ]] && call=${addr[i]}
    elif [[ ${insn[i]} =~ ^j[a-z]+\ +([0-9a-f]+) ]] && ((16#${BASH_REMATCH[1]} <= call)); then
      end=$((addr[i + 1] - 1))
      if ((call / 64 == end / 64)); then echo "within one 64-byte line (bytes $((call % 64))-$((end % 64)))"
      else echo "ACROSS two 64-byte lines (bytes $((call % 64))-$((end % 64))): expect a slower fast loop"; fi
      return
    fi
  done
  echo "not found"
}

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
n=$(median native.t); f=$(median fast.t); c=$(median cycle.t)

echo "bench.out (k3000-le), median of $runs alternating runs on $(nproc) cores:"
awk -v n="$n" -v f="$f" -v c="$c" -v insns="$instructions" 'BEGIN {
  printf "  native (gcc -O2 -static):  %8.4f s\n", n
  printf "  simulator -q -fast:        %8.4f s  %6.1fx native  %6.1f M instructions/s\n", f, f / n, insns / f / 1e6
  printf "  simulator -q (cycle loop): %8.4f s  %6.1fx native  %6.1f M instructions/s\n", c, c / n, insns / c / 1e6
  printf "  (%d instructions simulated, NOPs included)\n", insns
}'
echo "  fast loop's issue walk: $(walk_layout)"
