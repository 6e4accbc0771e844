# Time limit of one CTest test, in seconds (generous: the sanitizer build on two loaded cores).
set(KORRIN_TEST_TIMEOUT 300 CACHE STRING "Time limit of one test in seconds")

# A child a test forks ends at its exit() without the sanitizers' work at exit (see the file).
# Every test program's main reports the tests that could not run (tests/support/test_main.cpp).
include(${CMAKE_SOURCE_DIR}/tests/support/could_not_run.cmake)
if(KORRIN_TESTS)
  add_library(korrin_test_child_exit OBJECT ${CMAKE_SOURCE_DIR}/tests/support/child_exit.cpp)
  add_library(korrin_test_tools STATIC ${CMAKE_SOURCE_DIR}/tests/support/ktest.cpp)
  target_include_directories(korrin_test_tools PUBLIC ${CMAKE_SOURCE_DIR})
  add_library(korrin_test_main OBJECT ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_include_directories(korrin_test_main PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(korrin_test_main PUBLIC GTest::gtest korrin_test_tools)
  korrin_skipped_summary()
endif()

# korrin_test(NAME SOURCES... LIBS libs... [LABELS labels...] [SLOW gtest-filter])
# One GoogleTest executable registered with CTest, test by test. Every test carries a label
# (`unit` unless LABELS says otherwise: `programs` for whole Korrin programs, `slow` for long runs),
# so `ctest -L unit` selects them. The tests that SLOW's GoogleTest filter names (for example
# "*bench*") carry the label `slow` as well. Tests see the time limit as KORRIN_TEST_TIMEOUT.
function(korrin_test name)
  if(NOT KORRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(KT "" "SLOW" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT KT_LABELS)
    set(KT_LABELS unit)
  endif()
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} korrin_test_child_exit korrin_test_main GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    KORRIN_SHARED_DIR="${KORRIN_SHARED_DIR}"
    KORRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORRIN_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KORRIN_TEST_TIMEOUT=${KORRIN_TEST_TIMEOUT})
  if(KT_SLOW)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_FILTER "-${KT_SLOW}"
                         PROPERTIES TIMEOUT ${KORRIN_TEST_TIMEOUT} LABELS "${KT_LABELS}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_FILTER "${KT_SLOW}" TEST_LIST ${name}_SLOW_TESTS
                         PROPERTIES TIMEOUT ${KORRIN_TEST_TIMEOUT})
    # Discovery cannot hand a list of labels on; a script CTest reads after it gives them.
    set(_labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_slow_labels.cmake)
    file(WRITE ${_labels_script}
         "foreach(t IN LISTS ${name}_SLOW_TESTS)\n"
         "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${KT_LABELS};slow\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels_script})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT ${KORRIN_TEST_TIMEOUT} LABELS "${KT_LABELS}")
  endif()
endfunction()
