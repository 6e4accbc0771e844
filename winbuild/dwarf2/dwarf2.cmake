# The DWARF 2 objects of Varnel's library (part of kvarnel): names, abbreviations, entries,
# .debug_info units, finalization and queries, line programs and call-frame information.
target_sources(kvarnel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/abbrev_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dw_die.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dw_finalize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dw_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dw_passed_over.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dw_type_exchange.cpp)
target_link_libraries(kvarnel PUBLIC kwintypes)

# Test data: hand-written DWARF sections assembled for both byte orders; each section's bytes
# are extracted into a file of its own.
find_program(VARNEL_ARM_AS arm-none-eabi-as)
find_program(VARNEL_ARM_OBJCOPY arm-none-eabi-objcopy)

# varnel_dwarf_data(stem file comment MAKE command... SECTIONS names... DEPENDS files...)
# A custom command that makes `file` with the MAKE command and copies each of its SECTIONS (names
# without the dot) into a file of its own, <stem>.<section>.bin in the data folder; what it makes
# is appended to the caller's `outputs`.
function(varnel_dwarf_data stem file comment)
  cmake_parse_arguments(DD "" "" "SECTIONS;DEPENDS;MAKE" ${ARGN})
  set(commands COMMAND ${DD_MAKE})
  set(bins)
  foreach(section ${DD_SECTIONS})
    set(bin ${VARNEL_DWARF_DATA}/${stem}.${section}.bin)
    list(APPEND commands COMMAND ${VARNEL_ARM_OBJCOPY} -O binary --only-section=.${section}
         --set-section-flags .${section}=alloc ${file} ${bin})
    list(APPEND bins ${bin})
  endforeach()
  add_custom_command(OUTPUT ${file} ${bins}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNEL_DWARF_DATA}
    ${commands}
    DEPENDS ${DD_DEPENDS}
    COMMENT "${comment}")
  set(outputs ${outputs} ${file} ${bins} PARENT_SCOPE)
endfunction()

if(KORRIN_TESTS AND VARNEL_ARM_AS AND VARNEL_ARM_OBJCOPY)
  set(VARNEL_DWARF_DATA ${CMAKE_CURRENT_BINARY_DIR}/dwarf_data)
  set(outputs)
  set(source ${CMAKE_CURRENT_LIST_DIR}/tests/data/sample_dwarf.s)
  foreach(order EL EB)
    set(object ${VARNEL_DWARF_DATA}/sample_dwarf_${order}.o)
    varnel_dwarf_data(sample_dwarf_${order} ${object} "Assembling the DWARF test sections (${order})"
      MAKE ${VARNEL_ARM_AS} -${order} -o ${object} ${source}
      SECTIONS debug_abbrev debug_str debug_info debug_line debug_frame fixup_list
      DEPENDS ${source})
  endforeach()
  # Small programs compiled and linked at build time (code at 0x8000, data at 0x9000 as in the COFF
  # fixture), of which the tests take the code and DWARF sections: a C++ program of two units made
  # by g++, little-endian with DWARF 2 and big-endian with DWARF 3, and a C program with a union in
  # a struct made by gcc, little-endian with DWARF 3 and big-endian with DWARF 2.
  find_program(VARNEL_ARM_GXX arm-none-eabi-g++)
  find_program(VARNEL_ARM_GCC arm-none-eabi-gcc)
  set(data ${CMAKE_CURRENT_LIST_DIR}/tests/data)
  set(cxx_sources ${data}/member_functions.cpp ${data}/member_functions_more.cpp)
  set(link -O0 -nostdlib -Wl,-Ttext=0x8000 -Wl,-Tdata=0x9000 -Wl,-e,main)
  foreach(order EL EB)
    if(order STREQUAL "EL")
      set(endian -mlittle-endian)
      set(cxx_dwarf -gdwarf-2)
      set(c_dwarf -gdwarf-3)
    else()
      set(endian -mbig-endian)
      set(cxx_dwarf -gdwarf-3)
      set(c_dwarf -gdwarf-2)
    endif()
    if(VARNEL_ARM_GXX)
      set(program ${VARNEL_DWARF_DATA}/member_functions_${order}.out)
      varnel_dwarf_data(member_functions_${order} ${program} "Compiling the C++ program of the DWARF tests (${order})"
        MAKE ${VARNEL_ARM_GXX} ${endian} ${cxx_dwarf} ${link} -fno-exceptions -fno-rtti -o ${program} ${cxx_sources}
        SECTIONS text debug_abbrev debug_str debug_info debug_line debug_frame
        DEPENDS ${cxx_sources} ${data}/member_functions.h)
    endif()
    if(VARNEL_ARM_GCC)
      set(program ${VARNEL_DWARF_DATA}/unions_${order}.out)
      varnel_dwarf_data(unions_${order} ${program} "Compiling the C program with unions of the DWARF tests (${order})"
        MAKE ${VARNEL_ARM_GCC} ${endian} ${c_dwarf} ${link} -o ${program} ${data}/unions.c
        SECTIONS text debug_abbrev debug_str debug_info debug_line debug_frame
        DEPENDS ${data}/unions.c)
    endif()
  endforeach()
  add_custom_target(varnel_dwarf_data DEPENDS ${outputs})

  file(GLOB VARNEL_DWARF2_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/dw_*_test.cpp)
  korrin_test(varnel_dwarf2_tests SOURCES ${VARNEL_DWARF2_TESTS}
    ${CMAKE_CURRENT_LIST_DIR}/../loader/tests/umsg_env.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../coff/tests/sanitizer_options.cpp
    LIBS kvarnel)
  if(TARGET varnel_dwarf2_tests)
    add_dependencies(varnel_dwarf2_tests varnel_dwarf_data)
    target_compile_definitions(varnel_dwarf2_tests PRIVATE VARNEL_DWARF_DATA="${VARNEL_DWARF_DATA}")
    if(VARNEL_ARM_GXX)
      target_compile_definitions(varnel_dwarf2_tests PRIVATE VARNEL_GXX_PROGRAM=1)
    endif()
    if(VARNEL_ARM_GCC)
      target_compile_definitions(varnel_dwarf2_tests PRIVATE VARNEL_GCC_PROGRAM=1)
    endif()
    # The shared programs, converted to COFF files at test time by the object-file library's tool.
    if(TARGET elf2vxcoff)
      add_dependencies(varnel_dwarf2_tests elf2vxcoff)
      target_compile_definitions(varnel_dwarf2_tests PRIVATE KORRIN_ELF2VXCOFF="$<TARGET_FILE:elf2vxcoff>")
    endif()
  endif()
else()
  korrin_missing_tool_test(varnel.dwarf2 TOOLS arm-none-eabi-as VARNEL_ARM_AS arm-none-eabi-objcopy VARNEL_ARM_OBJCOPY
    WHY "the DWARF 2 tests of Varnel's library are not built")
endif()
