# After every CTest run of the build (CTestCustom.cmake's CTEST_CUSTOM_POST_TEST): how many tests
# could not run here and were skipped, with what each missed, from the lines that
# tests/support/test_main.cpp and tests/support/could_not_run.sh leave in the tests' output.
#   cmake -DLOG_DIR=BUILD/Testing/Temporary -P skipped_summary.cmake
file(GLOB logs "${LOG_DIR}/LastTest*.log.tmp")
if(NOT logs)
  return()
endif()
list(GET logs 0 log)
# "N/M Testing: NAME" opens each test's part of the log.
file(STRINGS "${log}" lines REGEX "^[0-9]+/[0-9]+ Testing: |^Could not run here \\(skipped\\): ")
set(test "")
set(skipped)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Testing: (.*)$")
    set(test "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Could not run here \\(skipped\\): (.*)$")
    string(REPLACE ";" "," why "${CMAKE_MATCH_1}")
    list(APPEND skipped "  ${test}: ${why}")
  endif()
endforeach()
list(LENGTH skipped count)
list(SORT skipped)
list(JOIN skipped "\n" skipped)
if(count EQUAL 1)
  message("1 test could not run here and was skipped (under CI=true one that missed a tool fails):\n${skipped}")
elseif(count GREATER 1)
  message("${count} tests could not run here and were skipped (under CI=true those that missed a tool fail):\n${skipped}")
endif()
