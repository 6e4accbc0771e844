# Tests that could not run here, most often because a tool they need is missing: a skip on a
# developer's machine, which says what it missed and which CTest's summary counts, and a failure
# under CI (CI set to anything but empty, 0 or false; .ci/run sets CI=true). The GoogleTest
# programs report theirs from their main (test_main.cpp), scripts through could_not_run.sh.
# (Also included by the CTest project of tests/support/could_not_run/, which tests all this.)

set(KORRIN_COULD_NOT_RUN_DIR ${CMAKE_CURRENT_LIST_DIR})

# korrin_skipped_summary()
# After each CTest run of the build: how many tests were skipped, and what each missed
# (skipped_summary.cmake, from CTestCustom.cmake in the build folder).
function(korrin_skipped_summary)
  file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
       "set(CTEST_CUSTOM_POST_TEST [=[\"${CMAKE_COMMAND}\" \"-DLOG_DIR=${CMAKE_BINARY_DIR}/Testing/Temporary\" "
       "-P \"${KORRIN_COULD_NOT_RUN_DIR}/skipped_summary.cmake\"]=])\n")
endfunction()

# korrin_missing_tool_test(NAME TOOLS tool variable [tool variable...] WHY text [LABELS labels...])
# Stands in for the tests that a tool missing at configure time keeps out of the build. TOOLS: the
# tools they need, each with the variable that holds where it was found; those not found are named.
function(korrin_missing_tool_test name)
  if(NOT KORRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(MT "" "WHY" "TOOLS;LABELS" ${ARGN})
  if(NOT MT_LABELS)
    set(MT_LABELS unit)
  endif()
  set(missing)
  while(MT_TOOLS)
    list(POP_FRONT MT_TOOLS tool variable)
    if(NOT ${variable})
      list(APPEND missing "${tool}")
    endif()
  endwhile()
  list(JOIN missing ", " missing)
  message(STATUS "${MT_WHY} (missing: ${missing}); test ${name} reports it")
  add_test(NAME ${name} COMMAND bash ${KORRIN_COULD_NOT_RUN_DIR}/could_not_run.sh "${missing}" "${MT_WHY}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS "${MT_LABELS}")
endfunction()
