#!/usr/bin/env bash
# Whether a harness's memory stays flat from input to input: what one input leaves behind (objects
# of its files that outlive them) adds up over a run until libFuzzer reports an out-of-memory
# finding that is none.
#
#   steady_memory.sh HARNESS SEEDS WORK FEW MANY LIMIT_MB
#
# Runs the harness for FEW and then for MANY inputs (the same seed, a fresh corpus in WORK beside
# the SEEDS, which stay as they are) and fails when the resident size at the end of the long run
# exceeds that of the short one by more than LIMIT_MB. Freed memory is not quarantined and
# libFuzzer keeps no per-input feature frequencies (-entropic=0), so that what grows is what the
# harness keeps.
set -u
harness=$1 seeds=$2 work=$3 few=$4 many=$5 limit=$6

rss_after() {
  local runs=$1 corpus=$work/corpus-$1 log=$work/run-$1.log
  rm -rf "$corpus" && mkdir -p "$corpus" || return 1
  ASAN_OPTIONS=quarantine_size_mb=0 "$harness" -runs="$runs" -seed=1 -timeout=60 -rss_limit_mb=2560 -entropic=0 \
    -close_fd_mask=3 -artifact_prefix="$work/" "$corpus" "$seeds" > "$log" 2>&1 || {
    echo "FAILED: the run of $runs inputs ended with status $? (see $log)" >&2
    return 1
  }
  sed -n 's/^#[0-9]*[[:space:]]*DONE .* rss: \([0-9]*\)Mb.*/\1/p' "$log" | tail -n 1
}

mkdir -p "$work" || exit 1
small=$(rss_after "$few") || exit 1
large=$(rss_after "$many") || exit 1
if [ -z "$small" ] || [ -z "$large" ]; then
  echo "FAILED: no resident size in the harness's final line (see $work/run-*.log)"
  exit 1
fi
echo "resident size after $few inputs: $small MB; after $many: $large MB (at most $limit MB more)"
if [ $((large - small)) -gt "$limit" ]; then
  echo "FAILED: $((large - small)) MB more after $many inputs than after $few"
  exit 1
fi
