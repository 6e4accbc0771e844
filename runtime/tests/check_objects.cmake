# Checks that every runtime module is an ARM EABI (version 5) little-endian
# ELF32 relocatable object that keeps the stack 8-byte aligned at its calls,
# and that none refers to the test layer.
foreach(obj ${OBJECTS})
  execute_process(COMMAND ${READELF} -h -A -s ${obj} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${obj}: readelf failed")
  endif()
  foreach(want
      "Class:[ ]+ELF32"
      "Data:[ ]+2's complement, little endian"
      "Type:[ ]+REL \\(Relocatable file\\)"
      "Machine:[ ]+ARM"
      "Flags:[ ]+0x5000000, Version5 EABI"
      "Attribute Section: aeabi"
      "Tag_ARM_ISA_use: Yes"
      "Tag_ABI_align_preserved: 8-byte")
    if(NOT out MATCHES "${want}")
      message(FATAL_ERROR "${obj}: readelf output lacks /${want}/:\n${out}")
    endif()
  endforeach()
  if(out MATCHES " tl_[A-Za-z_]+")
    message(FATAL_ERROR "${obj}: refers to the test layer (${CMAKE_MATCH_0})")
  endif()
endforeach()
list(LENGTH OBJECTS n)
message(STATUS "${n} ARM EABI objects checked")
