# Time limit of one CTest test, in seconds (generous: the sanitizer build on two loaded cores).
set(KORRIN_TEST_TIMEOUT 300 CACHE STRING "Time limit of one test in seconds")

# korrin_test(NAME SOURCES... LIBS libs... [LABELS labels...])
# One GoogleTest executable registered with CTest, test by test. Every test carries a label
# (`unit` unless LABELS says otherwise: `programs` for whole Korrin programs, `slow` for long runs),
# so `ctest -L unit` selects them.
function(korrin_test name)
  if(NOT KORRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT KT_LABELS)
    set(KT_LABELS unit)
  endif()
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KORRIN_SHARED_DIR="${KORRIN_SHARED_DIR}"
    KORRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORRIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT ${KORRIN_TEST_TIMEOUT} LABELS "${KT_LABELS}")
endfunction()
