# Runs the command given after "--" (pecheck and its arguments) and checks its
# exit status: -DEXPECT_EXIT=<status>. Its output is passed through for the
# test's PASS_REGULAR_EXPRESSION; a wrong status prints "pecheck-status
# failed", which the test matches with FAIL_REGULAR_EXPRESSION.
set(command)
set(after_separator OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 0 ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_separator ON)
  endif()
endforeach()
if(NOT command OR NOT DEFINED EXPECT_EXIT)
  message(FATAL_ERROR "pecheck-status failed: usage: cmake -DEXPECT_EXIT=n -P ${CMAKE_SCRIPT_MODE_FILE} -- command...")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT "${status}" STREQUAL "${EXPECT_EXIT}")
  message(FATAL_ERROR "pecheck-status failed: exit status ${status}, expected ${EXPECT_EXIT}")
endif()
