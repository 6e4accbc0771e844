# Varnel.exe, the Windows build: the native build builds this tree a second time with the
# MinGW-w64 cross tool chain (cmake/mingw-w64-x86_64.cmake, KORRIN_VARNEL_ONLY=ON, in
# build/varnel-windows), then runs a few smoke tests of the program under wine: the greeting
# program through C I/O with its summary and function profile, and a plug-in DLL through -efi1.
# Without the tool chain Varnel.exe is not built and without wine the smoke tests cannot run: each
# is a test that could not run (a skip here, a failure under CI).
if(NOT KORRIN_TESTS OR KORRIN_VARNEL_ONLY OR WIN32)
  return()
endif()

option(KORRIN_VARNEL_WINDOWS "Build Varnel.exe with the MinGW-w64 cross tool chain and run its smoke tests under wine" ON)
set(KORRIN_VARNEL_WINDOWS_JOBS 2 CACHE STRING "Parallel jobs of the Windows sub-build of Varnel.exe")
set(KORRIN_WINE "/usr/lib/wine/wine64" CACHE FILEPATH "The wine loader that runs 64-bit Windows programs")
if(NOT KORRIN_VARNEL_WINDOWS)
  return()
endif()
find_program(KORRIN_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(NOT KORRIN_MINGW_CXX)
  korrin_missing_tool_test(varnel.wine TOOLS x86_64-w64-mingw32-g++ KORRIN_MINGW_CXX
    WHY "Varnel.exe is not built (g++-mingw-w64-x86-64), so its wine tests cannot run")
  return()
endif()

include(ExternalProject)
set(VARNEL_WINDOWS_DIR ${CMAKE_BINARY_DIR}/varnel-windows)
# Optimised lightly: the smoke tests run a few hundred instructions and the build stays quick.
# Not in the console pool: ninja runs one console job at a time, and the fuzzing sub-build
# (tests/fuzz) is one; the two sub-builds run side by side.
ExternalProject_Add(varnel_windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${VARNEL_WINDOWS_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake -DKORRIN_VARNEL_ONLY=ON
             -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O1 -DKORRIN_WERROR=${KORRIN_WERROR} -DKORRIN_SANITIZE=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${VARNEL_WINDOWS_DIR} --target Varnel varnel_test_plugin
                -j ${KORRIN_VARNEL_WINDOWS_JOBS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# The smoke tests: few wine runs of a few seconds each, sharing one wine prefix in the build tree
# that the first test (varnel.wine.prefix) makes.
set(VARNEL_WINE_DIR ${CMAKE_BINARY_DIR}/winbuild/wine)
set(VARNEL_EXE ${VARNEL_WINDOWS_DIR}/bin/Varnel.exe)
set(VARNEL_DLL ${VARNEL_WINDOWS_DIR}/bin/varnel_test_plugin.dll)
set(VARNEL_SMOKE ${CMAKE_CURRENT_LIST_DIR}/loader/tests/wine_smoke.sh)
set(VARNEL_EXAMPLE_OUT ${CMAKE_BINARY_DIR}/winbuild/loader/varnel_example.out)
# The greeting program is made by the native build (winbuild/loader): building Varnel.exe makes it
# too, so that the smoke tests need no more than this target.
add_dependencies(varnel_windows varnel_example)
add_test(NAME varnel.wine.prefix COMMAND bash ${VARNEL_SMOKE} prefix ${KORRIN_WINE} ${VARNEL_WINE_DIR})
add_test(NAME varnel.wine.program
  COMMAND bash ${VARNEL_SMOKE} program ${KORRIN_WINE} ${VARNEL_WINE_DIR} ${VARNEL_EXE}
          ${VARNEL_EXAMPLE_OUT})
add_test(NAME varnel.wine.plugin
  COMMAND bash ${VARNEL_SMOKE} plugin ${KORRIN_WINE} ${VARNEL_WINE_DIR} ${VARNEL_EXE}
          ${VARNEL_EXAMPLE_OUT} ${VARNEL_DLL})
set_tests_properties(varnel.wine.prefix PROPERTIES FIXTURES_SETUP varnel_wine LABELS unit
                     TIMEOUT ${KORRIN_TEST_TIMEOUT} SKIP_RETURN_CODE 77)
set_tests_properties(varnel.wine.program varnel.wine.plugin PROPERTIES FIXTURES_REQUIRED varnel_wine LABELS unit
                     TIMEOUT ${KORRIN_TEST_TIMEOUT} SKIP_RETURN_CODE 77 RESOURCE_LOCK varnel_wine)
