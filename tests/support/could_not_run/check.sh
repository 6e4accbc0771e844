#!/usr/bin/env bash
# CTest: support.could_not_run. Runs CTest on the project beside this script: without CI the tests
# that could not run are skipped, and the summary counts them and names what each missed; under CI
# (CI=true) those that missed a tool fail, named, the one that passed without a tool it looked for
# as well, and the test command fails; the one that does not apply here stays a skip.
#   check.sh CMAKE CTEST PROBE WORK
set -u
cmake=$1 ctest=$2 probe=$3 work=$4
fail() { echo "FAILED: $*"; exit 1; }
expect() { grep -qF -- "$1" "$2" || { cat "$2"; fail "no \"$1\" in $2"; }; }
reject() { ! grep -qF -- "$1" "$2" || { cat "$2"; fail "\"$1\" in $2"; }; }

rm -rf "$work"
"$cmake" -S "$(dirname "$0")" -B "$work" -DPROBE="$probe" > "$work.log" 2>&1 || { cat "$work.log"; fail "configure"; }

for ci in "" false 0; do
  log=$work/here${ci:+_$ci}.txt
  CI=$ci "$ctest" --test-dir "$work" > "$log" 2>&1 || { cat "$log"; fail "CI=$ci: ctest failed"; }
  expect "3 tests could not run here and were skipped" "$log"
  expect "  Probe.DoesNotApplyHere: does not apply here: a probe" "$log"
  expect "  Probe.SkipsForAMissingTool: no reason given (missing: korrin-absent-tool)" "$log"
  expect "  probe.script: a script test (missing: korrin-absent-tool)" "$log"
  expect "Probe.SkipsForAMissingTool (Skipped)" "$log"
  expect "probe.script (Skipped)" "$log"
done
echo "without CI: ctest passes, three tests skipped, counted and named"

log=$work/ci.txt
CI=true "$ctest" --test-dir "$work" --output-on-failure > "$log" 2>&1 && { cat "$log"; fail "CI=true: ctest passed"; }
expect "Could not run here, a failure under CI: no reason given (missing: korrin-absent-tool)" "$log"
expect "Passed without korrin-absent-tool, leaving out the checks that need it: a failure under CI" "$log"
expect "Could not run here, a failure under CI: a script test (missing: korrin-absent-tool)" "$log"
expect "Probe.SkipsForAMissingTool (Failed)" "$log"
expect "Probe.PassesWithoutAToolItLookedFor (Failed)" "$log"
expect "probe.script (Failed)" "$log"
expect "40% tests passed, 3 tests failed out of 5" "$log"
expect "Probe.DoesNotApplyHere (Skipped)" "$log"
expect "1 test could not run here and was skipped" "$log"
echo "CI=true: ctest fails, the three tests named; the one that does not apply here stays skipped"
