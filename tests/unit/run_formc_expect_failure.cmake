# Runs the command given after "--" (formc and its arguments) and checks that
# it fails as it should:
#   -DEXPECT_EXIT=<status>  the exit status formc must return
#   -DOUT_DIR=<dir>         where its outputs go; emptied first, and it must
#                           still be empty afterwards (no output, no temporary)
# formc's own messages are passed through for the test's regular expression.
# Every failure of this check prints "formc-check failed", which the test
# matches with FAIL_REGULAR_EXPRESSION.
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
if(NOT command OR NOT DEFINED EXPECT_EXIT OR NOT DEFINED OUT_DIR)
  message(FATAL_ERROR "formc-check failed: usage: cmake -DEXPECT_EXIT=n -DOUT_DIR=dir -P ${CMAKE_SCRIPT_MODE_FILE} -- command...")
endif()

file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT "${status}" STREQUAL "${EXPECT_EXIT}")
  message(FATAL_ERROR "formc-check failed: exit status ${status}, expected ${EXPECT_EXIT}")
endif()
file(GLOB_RECURSE left_behind "${OUT_DIR}/*")
if(left_behind)
  message(FATAL_ERROR "formc-check failed: files written by a failed run: ${left_behind}")
endif()
