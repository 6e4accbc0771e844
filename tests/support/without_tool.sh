#!/usr/bin/env bash
# Runs tests of a GoogleTest program with a tool hidden from PATH (every other command of PATH
# stays), outside CI and under CI, and checks that each of them says what it missed: outside CI a
# skip naming the tool, the program passing; under CI a failure naming the tool, the program
# failing.
#   without_tool.sh TOOL WORK PROGRAM TEST...
set -u
tool=$1 work=$2 program=$3
shift 3
fail() { echo "FAILED: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work/bin" || fail "cannot make $work/bin"
# The first command of each name along PATH, as a link; the tool has none.
declare -A seen=()
links=()
IFS=: read -r -a dirs <<< "$PATH"
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] || continue
  for path in "$dir"/*; do
    name=${path##*/}
    [ "$name" = "$tool" ] || [ -n "${seen[$name]:-}" ] || [ -d "$path" ] || [ ! -x "$path" ] && continue
    seen[$name]=1
    links+=("$path")
  done
done
[ "${#links[@]}" = 0 ] || ln -s -t "$work/bin" "${links[@]}" || fail "cannot link the commands of PATH"
PATH=$work/bin command -v "$tool" > /dev/null && fail "$tool is still found"

filter=$(IFS=:; echo "$*")
log=$work/here.txt
env -u CI PATH="$work/bin" "$program" --gtest_filter="$filter" > "$log" 2>&1 || { cat "$log"; fail "without CI: the tests failed"; }
for test in "$@"; do
  grep -q -F -- "[  SKIPPED ] $test " "$log" || { cat "$log"; fail "without CI: $test was not skipped"; }
done
[ "$(grep -c "^Could not run here (skipped): .*(missing: $tool)" "$log")" = "$#" ] ||
  { cat "$log"; fail "without CI: not every test names $tool"; }
echo "without CI: $# tests skipped, each naming $tool"

log=$work/ci.txt
CI=true PATH="$work/bin" "$program" --gtest_filter="$filter" > "$log" 2>&1 && { cat "$log"; fail "CI=true: the tests passed"; }
for test in "$@"; do
  grep -q -F -- "[  FAILED  ] $test " "$log" || { cat "$log"; fail "CI=true: $test did not fail"; }
done
[ "$(grep -c "Could not run here, a failure under CI: .*(missing: $tool)" "$log")" = "$#" ] ||
  { cat "$log"; fail "CI=true: not every test names $tool"; }
echo "CI=true: $# tests failed, each naming $tool"
