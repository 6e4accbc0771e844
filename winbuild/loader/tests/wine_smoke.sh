#!/usr/bin/env bash
# Smoke tests of Varnel.exe under wine (CTest: varnel.wine.*). Without wine they could not run:
# skipped (exit status 77), a failure under CI (tests/support/could_not_run.sh).
#   wine_smoke.sh prefix  WINE DIR                      makes the wine prefix the runs share
#   wine_smoke.sh program WINE DIR EXE PROGRAM          greeting program: output, summary, .fprof
#   wine_smoke.sh plugin  WINE DIR EXE PROGRAM DLL      a plug-in DLL loaded through -efi1
#   wine_smoke.sh programs WINE DIR EXE ELF2VXCOFF SHARED FOLDER/NAME...
#                                                       shared Korrin programs, converted to COFF
#                                                       files: exactly their expected output
set -u
mode=$1 wine=$2 dir=$3
if [ ! -x "$wine" ]; then
  exec bash "$(dirname "$0")/../../../tests/support/could_not_run.sh" "$wine" \
    "the wine smoke tests of Varnel.exe need wine64 (scripts/setup.sh installs it)"
fi
export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
fail() { echo "FAILED: $*"; exit 1; }

if [ "$mode" = prefix ]; then
  mkdir -p "$dir"
  "$wine" wineboot --init > "$dir/wineboot.log" 2>&1 || fail "wineboot --init (see $dir/wineboot.log)"
  exit 0
fi

if [ "$mode" = programs ]; then
  exe=$4 convert=$5 shared=$6
  shift 6
  [ -f "$exe" ] || fail "$exe was not built"
  work=$dir/programs
  rm -rf "$work" && mkdir -p "$work" && cd "$work" || fail "cannot make $work"
  cp "$exe" Varnel.exe || fail "cannot copy $exe"
  for item in "$@"; do
    folder=${item%/*} name=${item#*/}
    "$convert" -v 3 -coff-names "$shared/$folder/$name.out" "$name.out" || fail "cannot convert $item"
    "$wine" Varnel.exe -q "$name.out" > out.raw 2> err.txt
    status=$?
    tr -d '\r' < out.raw > out.txt
    echo "Varnel.exe -q $item -> exit status $status"
    [ "$status" -eq 0 ] || { cat out.txt err.txt; fail "$item: exit status $status"; }
    cmp -s out.txt "$shared/expected/$name.stdout" || { diff out.txt "$shared/expected/$name.stdout"; fail "$item: not its expected output"; }
    rm -f "$name.out"
  done
  echo "PASSED: $mode"
  exit 0
fi

exe=$4 program=$5
[ -f "$exe" ] || fail "$exe was not built"
work=$dir/$mode
rm -rf "$work" && mkdir -p "$work" && cd "$work" || fail "cannot make $work"
cp "$exe" Varnel.exe && cp "$program" hello.out || fail "cannot copy the program files"

# Runs Varnel.exe with the arguments; its standard output (line ends as on Unix) goes to out.txt.
run() {
  "$wine" Varnel.exe "$@" > out.raw 2> err.txt
  local status=$?
  tr -d '\r' < out.raw > out.txt
  echo "Varnel.exe $* -> exit status $status"
  cat out.txt
  [ "$status" -eq 0 ] || { cat err.txt; fail "exit status $status"; }
}
expect() { grep -qF -- "$1" "${2:-out.txt}" || fail "no \"$1\" in ${2:-out.txt}"; }
# What the folder holds, file by file (hidden files too; not what the runs printed).
folder() { for f in $(ls -A | grep -v '^\(out\|err\)\.'); do echo "$f $(md5sum < "$f")"; done; }
# No temporary of an output is left beside it.
no_temporaries() { ! ls -A | grep -q '\.tmp$' || fail "a temporary was left: $(ls -A)"; }
# Varnel.exe refuses the command line with status 1 and the one line "Error: $1", having written
# nothing: every file of the folder is as it was.
refused() {
  local message=$1 before
  shift
  before=$(folder)
  "$wine" Varnel.exe "$@" > out.raw 2> err.raw
  local status=$?
  tr -d '\r' < err.raw > err.txt
  echo "Varnel.exe $* -> exit status $status: $(cat err.txt)"
  [ "$status" -eq 1 ] || fail "exit status $status, not 1"
  [ "$(cat err.txt)" = "Error: $message" ] || fail "not the line \"Error: $message\""
  [ "$(folder)" = "$before" ] || fail "the folder changed"
}

case $mode in
  program)
    # A profile that is there is replaced by the new one (written beside it, renamed over it).
    echo "the profile of an earlier run" > run.fprof
    run -prof -prefix run hello.out
    expect "simulating Korrin-3 ISA"
    expect "Hello from a Korrin COFF program, printed through C I/O."
    expect "Simulation done:"
    expect "  Functional unit utilization: "
    expect "  Interrupt Statistics:"
    [ -f run.fprof ] || fail "no run.fprof"
    tr -d '\r' < run.fprof > fprof.txt
    cat fprof.txt
    expect "FUNCTION	FILE	SIZE (B)	% OF TOTAL	#CALLED" fprof.txt
    expect "_main	hello.c	32	66.67%	1	" fprof.txt
    expect "_helper	hello.c	16	33.33%	0	0	" fprof.txt
    [ "$(tail -n 1 fprof.txt | cut -f 1,2)" = "UNKNOWN	UNKNOWN" ] || fail "the last .fprof line is not the UNKNOWN line"
    rm -f fprof.txt
    no_temporaries
    # No output may be the program (by file identity: Windows names ignore case) or another
    # output of the run (two names of one file that does not exist yet).
    refused "-sim_stdout file hello.out is the program file of this run: it is not overwritten" -sim_stdout hello.out hello.out
    refused "-sim_stdout file .\\HELLO.OUT is the program file of this run: it is not overwritten" -sim_stdout '.\HELLO.OUT' hello.out
    refused "-sim_stdout file DUP.tprof and profile dup.tprof are one file: neither is written" -q -sim_stdout DUP.tprof -prof -prefix dup hello.out
    # A write that fails (files of at most 8 KiB: the instruction-mix profile is larger) fails the
    # run with one line naming the file; that file keeps what it held and no temporary is left.
    # The wine server is started first without the limit (one the run started would inherit it).
    server=${wine%/*}/wineserver
    "$server" -w && "$server" -p5 || fail "cannot start $server"
    cp run.dprof dprof.before
    (trap '' XFSZ; ulimit -f 8; "$wine" Varnel.exe -q -prof -prefix run hello.out > out.raw 2> err.raw)
    status=$?
    "$server" -k
    tr -d '\r' < err.raw > err.txt
    echo "Varnel.exe -q -prof -prefix run hello.out, files of at most 8 KiB -> exit status $status: $(cat err.txt)"
    [ "$status" -eq 1 ] || fail "exit status $status, not 1"
    [ "$(wc -l < err.txt)" -eq 1 ] && grep -q '^Error: could not write profile run.dprof: ' err.txt || fail "not one line naming run.dprof"
    cmp -s run.dprof dprof.before || fail "run.dprof changed"
    no_temporaries
    ;;
  plugin)
    cp "$6" varnel_test_plugin.dll || fail "cannot copy the plug-in"
    run -efi1 varnel_test_plugin.dll 1 hello.out
    expect "test plug-in: efinit(6)"
    expect "test plug-in: efexit"
    expect "Simulation done:"
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "PASSED: $mode"
