# What `cmake --install BUILD --prefix DIR` installs.
#
# The programs go to DIR/bin: `simulator`, `Varnel` (the build for this host, or Varnel.exe in the
# Windows build) and `elf2vxcoff`.
#
# The object-file library is installed for use by other programs: the base library, the ELF and
# VX-COFF object-file library and the DWARF editor (static libraries in DIR/lib, their headers in
# DIR/include/korrin with the paths they have here, so "objfile/OBJEDIT04/object_file.h"), with a
# CMake package: find_package(korrin) gives korrin::kbase, korrin::kobjfile and korrin::kdwarf. The
# package carries the project's version: a request for a version is met by this one when the major
# numbers agree and it is no older (find_package(korrin 0.1)).
# They are built position-independent so that any program or shared library can link them.
# The simulator's libraries (engine, instruction set, memory system, front end) are not installed:
# they are the layers of one program, keep their state in process-wide records and end the
# process on errors. Neither are Varnel's older library (its own program's) nor the ARM runtime
# modules, which link only with the configuration-generated modules and front ends that are not
# part of this tree.
include(GNUInstallDirs)

foreach(program simulator Varnel elf2vxcoff)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(NOT TARGET kobjfile)
  return()
endif()

set(KORRIN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/korrin)
set(KORRIN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/korrin)
set(_korrin_libraries kbase kobjfile kdwarf)
set_target_properties(${_korrin_libraries} PROPERTIES POSITION_INDEPENDENT_CODE ON)
foreach(library ${_korrin_libraries})
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${KORRIN_INSTALL_INCLUDEDIR}>)
endforeach()
# The headers are C++17; a sanitizer build's libraries need the sanitizers' run-time libraries.
target_compile_features(kbase INTERFACE cxx_std_17)
if(KORRIN_SANITIZE)
  target_link_options(kbase INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()

install(TARGETS ${_korrin_libraries} EXPORT korrin ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(dir base objfile dwarf)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} DESTINATION ${KORRIN_INSTALL_INCLUDEDIR}
          FILES_MATCHING PATTERN "*.h"
          PATTERN tests EXCLUDE PATTERN tools EXCLUDE PATTERN demo EXCLUDE)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/generated/objfile/OBJEDIT04/of_xmltag_ids.h DESTINATION ${KORRIN_INSTALL_INCLUDEDIR}/objfile/OBJEDIT04)
install(EXPORT korrin NAMESPACE korrin:: FILE korrinTargets.cmake DESTINATION ${KORRIN_INSTALL_CMAKEDIR})
file(WRITE ${CMAKE_BINARY_DIR}/korrinConfig.cmake "include(\${CMAKE_CURRENT_LIST_DIR}/korrinTargets.cmake)\n")
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/korrinConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/korrinConfig.cmake ${CMAKE_BINARY_DIR}/korrinConfigVersion.cmake
        DESTINATION ${KORRIN_INSTALL_CMAKEDIR})
