# The C/C++ type package (types_*) and the C++ name demangler (demangle*) of Varnel's library.
file(GLOB KWINTYPES_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/types_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/demangle*.cpp)
add_library(kwintypes STATIC ${KWINTYPES_SOURCES})
target_include_directories(kwintypes PUBLIC ${CMAKE_SOURCE_DIR})
# The exchange with DWARF entries reports through Varnel's message reporter.
target_link_libraries(kwintypes PUBLIC kvarnel)

file(GLOB KWINTYPES_TESTS CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/types_*_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/demangle_*_test.cpp)
if(KWINTYPES_TESTS)
  korrin_test(wintypes_tests SOURCES ${KWINTYPES_TESTS}
              ${CMAKE_CURRENT_SOURCE_DIR}/../loader/tests/umsg_env.cpp LIBS kwintypes)
endif()
