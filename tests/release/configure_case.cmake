# One configure run of the Windows build that must stop: configures the
# source tree into a fresh folder with the toolchain and the -D settings
# given after "--", and passes when the configure step fails and says
# EXPECT (a regular expression). Prints "configure-case failed" otherwise.
# With -DEXPECT_SUCCESS=ON instead, the configure step must succeed.
#   cmake -DSOURCE=dir -DBINARY=dir -DTOOLCHAIN=file -DEXPECT=regex -P configure_case.cmake -- -DVAR=value...
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/script_arguments.cmake)
arguments_after_separator(settings)

file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
          -DCMAKE_BUILD_TYPE=Release ${settings}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${BINARY}")
# The message as a person reads it: CMake wraps it, so the lines are joined
# (a line it shows as it is stands after an empty line).
string(REGEX REPLACE "\n+ +" " " joined "${err}")
message("${joined}")
if(EXPECT_SUCCESS)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configure-case failed: the configure step failed")
  endif()
  return()
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "configure-case failed: the configure step succeeded")
endif()
if(NOT joined MATCHES "${EXPECT}")
  message(FATAL_ERROR "configure-case failed: the message does not say: ${EXPECT}")
endif()
