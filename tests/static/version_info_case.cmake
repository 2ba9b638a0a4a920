# One case of the version-info check against strings the launcher was not
# built with, made when the test runs (the build writes its version-info.txt,
# SourceCommit included): the build's file with the lines that match LINE (a
# regular expression) replaced by REPLACEMENT ("\n" for a line break, \1 for
# a group), written to FIXTURE; then runs the command given after "--" with
# the fixture, which must fail (exit status 1). Prints
# "version-info-case failed" otherwise.
#   cmake -DBUILT=file -DLINE=regex -DREPLACEMENT=text -DFIXTURE=file -P version_info_case.cmake -- command...
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/script_arguments.cmake)
arguments_after_separator(command)
file(READ "${BUILT}" built)
string(REPLACE "\\n" "\n" replacement "${REPLACEMENT}")
string(REGEX REPLACE "${LINE}" "${replacement}" other "${built}")
if(other STREQUAL built)
  message(FATAL_ERROR "version-info-case failed: ${LINE} changes nothing in ${BUILT}")
endif()
file(WRITE "${FIXTURE}" "${other}")
execute_process(COMMAND ${command} "${FIXTURE}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "version-info-case failed: exit status ${status}, expected 1")
endif()
