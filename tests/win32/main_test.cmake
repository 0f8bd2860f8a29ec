# Runs the probe: arguments with spaces are quoted, the exit code is WinMain's; a bad input
# script is reported with its line number and WinMain never runs.
execute_process(COMMAND ${PROBE} FULLSCREEN "CAPTURE_DIR=/tmp/a b" WIDTH=640
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 37)
  message(FATAL_ERROR "exit code ${rc}, want 37")
endif()
if(NOT out STREQUAL "[FULLSCREEN \"CAPTURE_DIR=/tmp/a b\" WIDTH=640] 1\n")
  message(FATAL_ERROR "command line was: ${out}")
endif()

file(WRITE ${WORK}/bad_input.txt "# ok\n3 key VK_F12\n5 jump\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TABLEFOG_INPUT=${WORK}/bad_input.txt ${PROBE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 37 OR NOT out STREQUAL "")
  message(FATAL_ERROR "WinMain ran despite a bad input script (exit ${rc}, output ${out})")
endif()
if(NOT err MATCHES "line 3: unknown event \"jump\"")
  message(FATAL_ERROR "bad line not reported with its number: ${err}")
endif()
