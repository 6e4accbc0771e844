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
  ${CMAKE_CURRENT_LIST_DIR}/dw_type_exchange.cpp)
target_link_libraries(kvarnel PUBLIC kwintypes)

# Test data: hand-written DWARF sections assembled for both byte orders; each section's bytes
# are extracted into a file of its own.
find_program(VARNEL_ARM_AS arm-none-eabi-as)
find_program(VARNEL_ARM_OBJCOPY arm-none-eabi-objcopy)
if(KORRIN_TESTS AND VARNEL_ARM_AS AND VARNEL_ARM_OBJCOPY)
  set(VARNEL_DWARF_DATA ${CMAKE_CURRENT_BINARY_DIR}/dwarf_data)
  set(source ${CMAKE_CURRENT_LIST_DIR}/tests/data/sample_dwarf.s)
  set(outputs)
  foreach(order EL EB)
    set(object ${VARNEL_DWARF_DATA}/sample_dwarf_${order}.o)
    set(commands COMMAND ${VARNEL_ARM_AS} -${order} -o ${object} ${source})
    set(bins)
    foreach(section debug_abbrev debug_str debug_info debug_line debug_frame fixup_list)
      set(bin ${VARNEL_DWARF_DATA}/sample_dwarf_${order}.${section}.bin)
      list(APPEND commands COMMAND ${VARNEL_ARM_OBJCOPY} -O binary --only-section=.${section}
           --set-section-flags .${section}=alloc ${object} ${bin})
      list(APPEND bins ${bin})
    endforeach()
    list(APPEND outputs ${bins})
    add_custom_command(OUTPUT ${object} ${bins}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNEL_DWARF_DATA}
      ${commands}
      DEPENDS ${source}
      COMMENT "Assembling the DWARF test sections (${order})")
    list(APPEND outputs ${object})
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
  endif()
else()
  korrin_missing_tool_test(varnel.dwarf2 TOOLS arm-none-eabi-as VARNEL_ARM_AS arm-none-eabi-objcopy VARNEL_ARM_OBJCOPY
    WHY "the DWARF 2 tests of Varnel's library are not built")
endif()
