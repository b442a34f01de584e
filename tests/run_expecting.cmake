# Runs PROGRAM with ARGS (arguments separated by '|') and fails unless it exits with status STATUS
# (default 0), its standard output matches the regular expression PATTERN and, when
# ERROR_PATTERN is given, its standard error matches that. CTest ignores the exit status of a
# test that has PASS_REGULAR_EXPRESSION, so tests that care about both go through this script.
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${arguments}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "${PROGRAM} ${arguments}: exit status ${status}, expected ${STATUS}\n"
                      "${output}\n${errors}")
endif()
if(DEFINED PATTERN AND NOT output MATCHES "${PATTERN}")
  message(FATAL_ERROR "${PROGRAM} ${arguments}: output does not match '${PATTERN}'\n${output}\n${errors}")
endif()
if(DEFINED ERROR_PATTERN AND NOT errors MATCHES "${ERROR_PATTERN}")
  message(FATAL_ERROR "${PROGRAM} ${arguments}: standard error does not match '${ERROR_PATTERN}'\n"
                      "${output}\n${errors}")
endif()
message(STATUS "${output}${errors}")
