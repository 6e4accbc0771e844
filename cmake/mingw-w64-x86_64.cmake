# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 tool chain (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKORRIN_VARNEL_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORRIN_MINGW_PREFIX x86_64-w64-mingw32)

# The POSIX thread model's compilers where they exist (Debian installs both); either works.
foreach(lang C CXX)
  if(lang STREQUAL "C")
    set(_tool gcc)
  else()
    set(_tool g++)
  endif()
  find_program(KORRIN_MINGW_${lang} NAMES ${KORRIN_MINGW_PREFIX}-${_tool}-posix ${KORRIN_MINGW_PREFIX}-${_tool} REQUIRED)
  set(CMAKE_${lang}_COMPILER ${KORRIN_MINGW_${lang}})
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${KORRIN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KORRIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained program: the language run-times linked in, so that it needs only the
# system's own libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
