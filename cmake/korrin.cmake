# korrin_test(NAME SOURCES... LIBS libs...)
# One GoogleTest executable registered with CTest, test by test.
function(korrin_test name)
  if(NOT KORRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KORRIN_SHARED_DIR="${KORRIN_SHARED_DIR}"
    KORRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORRIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
