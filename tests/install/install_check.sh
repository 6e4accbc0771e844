#!/usr/bin/env bash
# CTest: install.prefix. Installs the build into a fresh prefix and checks what a user of it gets:
# the programs in bin/ (the simulator runs the example program, also converted to VX-COFF by the
# installed elf2vxcoff), and the object-file library with its headers and CMake package (version
# 0.1.0: find_package(korrin 0.1) takes it, a request for 1.0 does not), used by a program built
# outside the tree whose sections agree with readelf's.
#   install_check.sh SOURCE BUILD WORK CMAKE GENERATOR CXX [PROGRAM...]
# The consumer reads the example program and each PROGRAM that exists.
set -u
source=$1 build=$2 work=$3 cmake=$4 generator=$5 cxx=$6
shift 6
fail() { echo "FAILED: $*"; exit 1; }
greeting="Hello from a Korrin program, printed through C I/O."

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
for p in simulator Varnel elf2vxcoff; do
  [ -x "$prefix/bin/$p" ] || fail "no bin/$p"
done
echo "bin/: $(ls "$prefix/bin" | tr '\n' ' ')"

example=$build/sim/frontend/example.out
"$prefix/bin/simulator" -q "$example" > "$work/run.txt" 2>&1 || { cat "$work/run.txt"; fail "simulator example.out"; }
grep -qF "$greeting" "$work/run.txt" || { cat "$work/run.txt"; fail "no greeting from example.out"; }
"$prefix/bin/elf2vxcoff" "$example" "$work/example_vxcoff.out" || fail "elf2vxcoff"
"$prefix/bin/simulator" -q "$work/example_vxcoff.out" > "$work/run_vxcoff.txt" 2>&1 ||
  { cat "$work/run_vxcoff.txt"; fail "simulator on the VX-COFF example"; }
grep -qF "$greeting" "$work/run_vxcoff.txt" || { cat "$work/run_vxcoff.txt"; fail "no greeting from the VX-COFF example"; }

"$cmake" -S "$source/tests/install/consumer" -B "$work/consumer" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$prefix" > "$work/consumer.log" 2>&1 &&
  "$cmake" --build "$work/consumer" >> "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "building against the installed library"; }
grep -qF "korrin 0.1.0 found" "$work/consumer.log" || { cat "$work/consumer.log"; fail "find_package(korrin 0.1) found no version 0.1.0"; }
# Another major version is not this one.
mkdir -p "$work/major1"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(major1 NONE)\nfind_package(korrin 1.0 REQUIRED)\n' > "$work/major1/CMakeLists.txt"
if "$cmake" -S "$work/major1" -B "$work/major1/build" -DCMAKE_PREFIX_PATH="$prefix" > "$work/major1.log" 2>&1; then
  cat "$work/major1.log"; fail "find_package(korrin 1.0) accepted version 0.1.0"
fi
grep -qF "0.1.0" "$work/major1.log" || { cat "$work/major1.log"; fail "find_package(korrin 1.0) did not name the version it refused"; }
for program in "$example" "$@"; do
  [ -f "$program" ] || continue
  "$work/consumer/sections" "$program" > "$work/sections.txt" || fail "sections $program"
  # readelf's section names (index 0, the null section, has none), and its .debug_info count.
  readelf -SW "$program" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p' | grep -v '^$' > "$work/readelf.txt"
  echo "debug_info sections: $(grep -cx '\.debug_info' "$work/readelf.txt")" >> "$work/readelf.txt"
  grep -v '^$' "$work/sections.txt" | diff "$work/readelf.txt" - || fail "sections of $program differ from readelf's"
  echo "$program: $(wc -l < "$work/readelf.txt") lines as readelf"
done
