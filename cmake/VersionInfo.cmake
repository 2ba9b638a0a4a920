# The program file's version information (its VERSIONINFO resource, shown on
# Explorer's Details tab): cache variables a vendor sets when configuring,
# checked here so that a bad value stops the configure step with what is
# wrong rather than a resource compiler error or a silently odd resource.
#
#   LAUNCHER_FILE_VERSION      four numbers 0-65535, like 1.0.0.0
#   LAUNCHER_PRODUCT_VERSION   four numbers 0-65535
#   LAUNCHER_PRODUCT_NAME      ProductName
#   LAUNCHER_COMPANY_NAME      CompanyName
#   LAUNCHER_FILE_DESCRIPTION  FileDescription
#   LAUNCHER_COPYRIGHT         LegalCopyright
# OriginalFilename and InternalName come from LAUNCHER_OUTPUT_NAME.
#
# Sets <VERSION VARIABLE>_COMMAS (1,0,0,0) and RC_<FIELD> for the resource
# script, LAUNCHER_VERSION_VALUES_FILE (these values, one Name=Value a line)
# and LAUNCHER_VERSION_INFO_FILE, which the build writes: these values and
# SourceCommit, the commit the program is built from (cmake/SourceCommit.cmake).

# The project's version, as four numbers (1.0 -> 1.0.0.0).
set(_project_version "")
foreach(_part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${_part}}" STREQUAL "")
    list(APPEND _project_version 0)
  else()
    list(APPEND _project_version ${PROJECT_VERSION_${_part}})
  endif()
endforeach()
list(JOIN _project_version "." _project_version)

set(LAUNCHER_FILE_VERSION "${_project_version}" CACHE STRING "FileVersion: four numbers 0-65535, like 1.0.0.0")
set(LAUNCHER_PRODUCT_VERSION "${_project_version}" CACHE STRING "ProductVersion: four numbers 0-65535")
set(LAUNCHER_PRODUCT_NAME "Quorvane Driver" CACHE STRING "ProductName of the version information")
set(LAUNCHER_COMPANY_NAME "Quorvane" CACHE STRING "CompanyName of the version information")
set(LAUNCHER_FILE_DESCRIPTION "Quorvane Driver Setup" CACHE STRING "FileDescription of the version information")
set(LAUNCHER_COPYRIGHT "Copyright (C) Quorvane" CACHE STRING "LegalCopyright of the version information")

function(_launcher_check_version variable)
  set(value "${${variable}}")
  # No leading zeros and at most five digits: "01" and "1.00" are not what
  # Explorer would show back.
  set(number "(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)")
  if(NOT value MATCHES "^${number}\\.${number}\\.${number}\\.${number}$")
    message(FATAL_ERROR "${variable} must be four numbers 0-65535 separated by dots, like 1.0.0.0; found \"${value}\"")
  endif()
  string(REPLACE "." ";" parts "${value}")
  foreach(part IN LISTS parts)
    if(part GREATER 65535)
      message(FATAL_ERROR
        "${variable} must be four numbers 0-65535 separated by dots, like 1.0.0.0; found \"${value}\" (${part} > 65535)")
    endif()
  endforeach()
  string(REPLACE "." "," commas "${value}")
  set(${variable}_COMMAS "${commas}" PARENT_SCOPE)
endfunction()

# A required text: not empty, not only blanks, no control characters (a line
# break in Explorer's Details tab is never what was meant).
function(_launcher_check_text variable)
  set(value "${${variable}}")
  string(STRIP "${value}" stripped)
  if(stripped STREQUAL "")
    message(FATAL_ERROR "${variable} must be a non-empty text; found \"${value}\"")
  endif()
  string(LENGTH "${value}" length)
  if(length GREATER 255)
    message(FATAL_ERROR "${variable} must be a text of at most 255 characters; found ${length} characters")
  endif()
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127 controls)
  if(value MATCHES "[${controls}]")
    string(REGEX REPLACE "[${controls}]" "?" shown "${value}")
    message(FATAL_ERROR "${variable} must be a text without control characters (line breaks, tabs); found \"${shown}\"")
  endif()
endfunction()

# The program's file name (without .exe): a name Windows keeps as written and
# a disc can carry, checked one rule at a time so that the message names the
# rule. The rules Windows has for every file name (the kinds of
# tests/release/windows_names.tsv, as the release scripts apply them in
# scripts/releasing/names.py):
#   characters      <>:"/\|?* and control characters: Windows refuses them
#   trailing-dot, trailing-blank
#                   Windows strips them and opens another name
#   device          CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 and COM/LPT with
#                   a superscript 1, 2 or 3, in any letter case, alone or with
#                   an extension ("con.setup", "con .txt"): the device opens,
#                   not a file
#   alias-8.3       the shape of a short (8.3) alias, in <name>.exe or in
#                   <name>: at most 8 characters before the last dot ending in
#                   "~" and digits, and at most 3 after it ("SETUP~1.exe"):
#                   Windows may give that name to another file of the folder
# And the rules of this project's release:
#   ";"        CMake would take the name for a list of names
#   non-ASCII  autorun.inf stays an ANSI file, which Windows reads in the
#              system's code page: a name outside ASCII would reach it as
#              another name on some systems. (Checked before the alias shape,
#              whose lengths count characters: CMake counts bytes.)
#   a blank    autorun.inf's open= line would cut the name there
#   longer than 60 characters: <name>.exe must fit a Joliet file name (64
#              UTF-16 units) on the disc, which would otherwise cut it
function(_launcher_check_file_name variable)
  set(value "${${variable}}")
  if(value STREQUAL "")
    return()  # the text check says it is empty
  endif()
  # The name as found, on a line of its own: CMake reflows the message's
  # other lines, and would put two blanks after a dot and a blank of it.
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127 controls)
  string(REGEX REPLACE "[${controls}]" "?" shown "${value}")
  set(found "found\n \"${shown}\"")
  if(value MATCHES "[${controls}<>:\"/\\|?*]")
    message(FATAL_ERROR "${variable} must be a Windows file name: no <>:\"/\\|?*, no control characters; ${found}")
  endif()
  if(value MATCHES "\\.$")
    message(FATAL_ERROR "${variable} must not end in a dot: Windows strips a trailing dot from a file name and "
      "opens another file; ${found}")
  endif()
  if(value MATCHES " $")
    message(FATAL_ERROR "${variable} must not end in a blank: Windows strips a trailing blank from a file name "
      "and opens another file; ${found}")
  endif()
  # The part before the first dot, without the blanks at its end ("con .txt"
  # opens the console too); <name>.exe has the same.
  string(FIND "${value}" "." dot)
  string(SUBSTRING "${value}" 0 ${dot} base)
  string(REGEX REPLACE " +$" "" base "${base}")
  string(TOUPPER "${base}" base)
  if(base MATCHES "^(CON|PRN|AUX|NUL|(COM|LPT)([0-9]|¹|²|³))$")
    message(FATAL_ERROR "${variable} must not be a device name: CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 and COM "
      "or LPT with ¹, ² or ³ open the device on Windows, with an extension too; ${found}")
  endif()
  if(value MATCHES ";")
    message(FATAL_ERROR "${variable} must be a file name without \";\" (CMake reads it as a list of names); "
      "${found}")
  endif()
  if(NOT value MATCHES "^[ -~]*$")
    message(FATAL_ERROR "${variable} must be a file name of plain ASCII characters: autorun.inf is an ANSI file, "
      "which Windows reads in the system's code page; ${found}")
  endif()
  foreach(name "${value}.exe" "${value}")
    if(name MATCHES "^([^.]+~[0-9]+)(\\.[^.]*)?$")
      string(LENGTH "${CMAKE_MATCH_1}" before)
      string(LENGTH "${CMAKE_MATCH_2}" after)
      if(before LESS_EQUAL 8 AND after LESS_EQUAL 4)
        message(FATAL_ERROR "${variable} must not give a name with the shape of a short (8.3) name, at most 8 "
          "characters ending in \"~\" and digits before the dot and at most 3 after it, which Windows may give "
          "to another file of the folder; ${found} (\"${name}\" has that shape)")
      endif()
    endif()
  endforeach()
  if(value MATCHES " ")
    message(FATAL_ERROR "${variable} must be a file name without blanks: autorun.inf's open= line would cut the "
      "name at a blank; ${found}")
  endif()
  string(LENGTH "${value}" length)
  if(length GREATER 60)
    message(FATAL_ERROR "${variable} must be a file name of at most 60 characters: ${value}.exe must fit a "
      "Joliet file name (64 characters) on the disc; ${found} (${length} characters)")
  endif()
endfunction()

_launcher_check_version(LAUNCHER_FILE_VERSION)
_launcher_check_version(LAUNCHER_PRODUCT_VERSION)
_launcher_check_file_name(LAUNCHER_OUTPUT_NAME)
foreach(_variable LAUNCHER_PRODUCT_NAME LAUNCHER_COMPANY_NAME LAUNCHER_FILE_DESCRIPTION LAUNCHER_COPYRIGHT
                  LAUNCHER_OUTPUT_NAME)
  _launcher_check_text(${_variable})
endforeach()

# The fields as the resource holds them, for the resource script (RC_<FIELD>:
# a backslash starts an escape there and a quote is doubled) and for the
# static check that reads them back (version-info.txt: one Name=Value a line,
# UTF-8, sorted by name, so that no value passes through a command line or a
# CMake list; the build adds SourceCommit, which sorts last).
set(_fields
  CompanyName LAUNCHER_COMPANY_NAME
  FileDescription LAUNCHER_FILE_DESCRIPTION
  FileVersion LAUNCHER_FILE_VERSION
  InternalName LAUNCHER_OUTPUT_NAME
  LegalCopyright LAUNCHER_COPYRIGHT
  OriginalFilename LAUNCHER_OUTPUT_NAME
  ProductName LAUNCHER_PRODUCT_NAME
  ProductVersion LAUNCHER_PRODUCT_VERSION)
set(LAUNCHER_VERSION_VALUES_FILE ${CMAKE_BINARY_DIR}/version-values.txt)
set(LAUNCHER_VERSION_INFO_FILE ${CMAKE_BINARY_DIR}/version-info.txt)
set(_text "")
list(LENGTH _fields _count)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _fields ${_i} _name)
  list(GET _fields ${_j} _variable)
  set(_value "${${_variable}}")
  if(_name STREQUAL "OriginalFilename")
    string(APPEND _value ".exe")
  endif()
  string(APPEND _text "${_name}=${_value}\n")
  string(REPLACE "\\" "\\\\" _value "${_value}")
  string(REPLACE "\"" "\"\"" _value "${_value}")
  string(TOUPPER "${_name}" _name)
  set(RC_${_name} "${_value}")
endforeach()
# Written only when it changes; the text goes in as one variable, so no value
# is read as a template.
file(CONFIGURE OUTPUT ${LAUNCHER_VERSION_VALUES_FILE} CONTENT "@_text@" @ONLY)
