# Runs an ARM test program under qemu-arm and compares its standard output with a file.
execute_process(COMMAND ${QEMU} ${PROGRAM} OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 60)
file(READ ${EXPECT} expected)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${rc}:\n${out}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs\n--- got ---\n${out}\n--- expected ---\n${expected}")
endif()
