#!/usr/bin/env bash
# Simulation speed as a ratio to native code: builds the Release simulator and bench.c for this host
# (gcc -O2 -static), runs the native program, `simulator -q -fast` and `simulator -q` (the cycle loop)
# on k3000-le/bench.out in alternation, each round on one CPU, and prints the median wall time of
# each, the median of the rounds' ratios to native and the simulated instructions per second. The
# ratio carries across machines far better than the times, though it still moves with the processor
# (the same build measured about 30x on one machine and 38x on another).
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

# The CPUs this script may run on, one per line (from its affinity list, e.g. "0-3,6"); none
# without taskset.
allowed_cpus() {
  command -v taskset >/dev/null || return 0
  taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' |
    awk -F- '{ last = (NF > 1) ? $2 : $1; for (c = $1; c <= last; c++) print c }'
}
mapfile -t cpus < <(allowed_cpus)
cores=$(nproc)

# Each round runs the three on one CPU (the rounds take the CPUs in turn), so each round's ratios
# compare runs made under the same conditions: on a virtual machine one CPU can run this code up to
# half as fast again as another, and which CPU is slow changes over time. The shell itself moves to
# the CPU, so no extra process starts within a timed run.
: >native.t; : >fast.t; : >cycle.t; : >fast.r; : >cycle.r
for ((i = 0; i < runs; i++)); do
  ((${#cpus[@]} == 0)) || taskset -pc "${cpus[i % ${#cpus[@]}]}" $$ >/dev/null || true
  tn=$(time_run "$native"); tf=$(time_run "$sim" -q -fast "$program"); tc=$(time_run "$sim" -q "$program")
  echo "$tn" >>native.t; echo "$tf" >>fast.t; echo "$tc" >>cycle.t
  awk -v n="$tn" -v f="$tf" -v c="$tc" 'BEGIN { print f / n >>"fast.r"; print c / n >>"cycle.r" }'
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
rf=$(median fast.r); rc=$(median cycle.r)

pinning="one CPU a round"; ((${#cpus[@]} > 0)) || pinning="unpinned"
echo "bench.out (k3000-le), median of $runs alternating runs on $cores cores ($pinning):"
awk -v n="$n" -v f="$f" -v c="$c" -v rf="$rf" -v rc="$rc" -v insns="$instructions" 'BEGIN {
  printf "  native (gcc -O2 -static):  %8.4f s\n", n
  printf "  simulator -q -fast:        %8.4f s  %6.1fx native  %6.1f M instructions/s\n", f, rf, insns / f / 1e6
  printf "  simulator -q (cycle loop): %8.4f s  %6.1fx native  %6.1f M instructions/s\n", c, rc, insns / c / 1e6
  printf "  (%d instructions simulated, NOPs included; a ratio is the median of the rounds\x27)\n", insns
}'
echo "  fast loop's issue walk: $(walk_layout)"
