# Runs COMMAND (a ;-list) and fails unless it ends with status EXPECTED.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status)
if(NOT status EQUAL EXPECTED)
  message(FATAL_ERROR "${COMMAND} ended with ${status}, expected ${EXPECTED}")
endif()
