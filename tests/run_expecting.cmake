# Runs PROGRAM with ARGS (arguments separated by '|') and fails unless it exits with status 0 and
# its standard output matches the regular expression PATTERN. CTest ignores the exit status of a
# test that has PASS_REGULAR_EXPRESSION, so tests that care about both go through this script.
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${arguments}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ${arguments}: exit status ${status}\n${output}\n${errors}")
endif()
if(NOT output MATCHES "${PATTERN}")
  message(FATAL_ERROR "${PROGRAM} ${arguments}: output does not match '${PATTERN}'\n${output}\n${errors}")
endif()
message(STATUS "${output}")
