# Runs the command given after "--" and checks its exit status, for tests of
# command-line tools (pecheck, formc) that must fail or refuse as they should:
#   -DEXPECT_EXIT=<status>  the exit status the command must return
#   -DOUT_DIR=<dir>         optional: where the command's outputs go; emptied
#                           first, and it must still be empty afterwards (no
#                           output and no temporary left by a failed run)
# The command's own output is passed through for the test's
# PASS_REGULAR_EXPRESSION. Every failure of this check prints
# "expect-status failed", which the test matches with FAIL_REGULAR_EXPRESSION.
include(${CMAKE_CURRENT_LIST_DIR}/script_arguments.cmake)
arguments_after_separator(command)
if(NOT command OR NOT DEFINED EXPECT_EXIT)
  message(FATAL_ERROR
    "expect-status failed: usage: cmake -DEXPECT_EXIT=n [-DOUT_DIR=dir] -P ${CMAKE_SCRIPT_MODE_FILE} -- command...")
endif()

if(DEFINED OUT_DIR)
  file(REMOVE_RECURSE "${OUT_DIR}")
  file(MAKE_DIRECTORY "${OUT_DIR}")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT "${status}" STREQUAL "${EXPECT_EXIT}")
  message(FATAL_ERROR "expect-status failed: exit status ${status}, expected ${EXPECT_EXIT}")
endif()
if(DEFINED OUT_DIR)
  file(GLOB_RECURSE left_behind "${OUT_DIR}/*")
  if(left_behind)
    message(FATAL_ERROR "expect-status failed: files written by a failed run: ${left_behind}")
  endif()
endif()
