#!/usr/bin/env bash
# Ends a test that could not run here, as tests/support/test_main.cpp does for the GoogleTest ones:
#   could_not_run.sh MISSING WHY...
# MISSING names what is missing (a tool), WHY says what could not run. Outside CI a skip (exit
# status 77, the test's SKIP_RETURN_CODE), with a line that CTest's summary counts; under CI
# (CI set to anything but empty, 0 or false) a failure.
missing=$1
shift
case "$(printf '%s' "${CI:-}" | tr '[:upper:]' '[:lower:]')" in
  "" | 0 | false)
    echo "Could not run here (skipped): $* (missing: $missing)"
    exit 77 ;;
  *)
    echo "Could not run here, a failure under CI: $* (missing: $missing)"
    exit 1 ;;
esac
