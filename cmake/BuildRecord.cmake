# The build record: what made the program's bytes besides the source and the
# values, written beside the program at every build (a custom target runs
# this script), so that a package upgraded after the configure step shows in
# the next build. UTF-8, LF, "Name: value" lines in this order:
#   Format: quorvane-launcher-build 1
#   Toolchain: PACKAGE VERSION    one a package, sorted by bytes, each once: the
#                                 Debian packages that hold the files which make
#                                 the bytes (the cross compiler with cc1plus and
#                                 lto1, libstdc++, libgcc, the CRT, the MinGW
#                                 headers, the assembler, linker and resource
#                                 compiler, the build machine's C++ compiler and
#                                 its libstdc++ (formc), cmake)
#   Extra-Flags: VARIABLE=VALUE   the configure step's settings that change the
#                                 bytes and are not the project's own (FLAGS, one
#                                 line each, written at configure); none, no line
# No path, no time, nothing of the machine but package versions: two builds of
# one commit with the same values and packages write the same bytes.
#
#   cmake -DCXX=cross-g++ -DRC=windres -DHOST_CXX=c++ -DFORMC_CACHE=file -DFLAGS=file
#         -DRECORD=file -DHEADER=file -DWORK=dir -P BuildRecord.cmake
#
# HOST_CXX: the build machine's compiler when formc is built elsewhere; when
# FORMC_CACHE (formc's own CMakeCache.txt) exists, the compiler named there.
# Writes, each only when its content changes (an unchanged build rebuilds
# nothing):
#   RECORD   the record
#   HEADER   #define LAUNCHER_BUILD_RECORD "<the first 32 hex digits of the
#            record's SHA-256>", which launcher.rc includes: the program
#            carries the digest of its record in its version information
cmake_minimum_required(VERSION 3.25)
foreach(variable CXX RC FLAGS RECORD HEADER WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "BuildRecord.cmake: -D${variable}=... is missing")
  endif()
endforeach()

# print_name(COMPILER WHAT OUT): the file COMPILER -print-WHAT names.
function(print_name compiler what out)
  execute_process(COMMAND "${compiler}" "-print-${what}" RESULT_VARIABLE status
    OUTPUT_VARIABLE name ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(name "")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# on_path(NAME OUT): NAME as the shell finds it (a full path is kept).
function(on_path name out)
  if(IS_ABSOLUTE "${name}")
    set(${out} "${name}" PARENT_SCOPE)
  else()
    find_program(found NAMES "${name}" NO_CACHE)
    set(${out} "${found}" PARENT_SCOPE)
  endif()
endfunction()

set(host_cxx "${HOST_CXX}")
if(DEFINED FORMC_CACHE AND EXISTS "${FORMC_CACHE}")
  file(STRINGS "${FORMC_CACHE}" line REGEX "^CMAKE_CXX_COMPILER:[A-Z]+=")
  string(REGEX REPLACE "^[^=]*=" "" host_cxx "${line}")
endif()

# The files that make the bytes.
set(files)
on_path("${CXX}" cross)
on_path("${RC}" windres)
list(APPEND files "${cross}" "${windres}")
foreach(what prog-name=cc1plus prog-name=lto1 prog-name=as prog-name=ld file-name=libstdc++.a file-name=crt2.o
             libgcc-file-name)
  print_name("${cross}" "${what}" file)
  list(APPEND files "${file}")
endforeach()
# The MinGW headers: where the cross compiler finds windows.h.
set(probe "${WORK}/build-record-probe.cpp")
file(WRITE "${probe}" "#include <windows.h>\n")
execute_process(COMMAND "${cross}" -M -x c++ "${probe}" RESULT_VARIABLE status OUTPUT_VARIABLE depends ERROR_QUIET)
if(status EQUAL 0 AND depends MATCHES "[ \t](/[^ \t\r\n]*/windows\\.h)")
  list(APPEND files "${CMAKE_MATCH_1}")
endif()
if(host_cxx)
  on_path("${host_cxx}" host)
  list(APPEND files "${host}")
  print_name("${host}" prog-name=cc1plus file)
  list(APPEND files "${file}")
  print_name("${host}" file-name=libstdc++.so file)
  list(APPEND files "${file}")
endif()
list(APPEND files "${CMAKE_COMMAND}")

# Each file as dpkg knows it: its real name, and without /usr (Debian 12
# merged /lib into /usr/lib; a package may list either name).
set(queries)
foreach(file IN LISTS files)
  if(file STREQUAL "" OR NOT EXISTS "${file}")
    continue()
  endif()
  file(REAL_PATH "${file}" real)
  list(APPEND queries "${real}")
  if(real MATCHES "^/usr(/.*)$")
    list(APPEND queries "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES queries)

set(toolchain "")
find_program(DPKG_QUERY dpkg-query NO_CACHE)
if(NOT DPKG_QUERY)
  message(WARNING "no dpkg-query: the build record names no toolchain packages")
else()
  set(ENV{LC_ALL} C)
  execute_process(COMMAND "${DPKG_QUERY}" --search ${queries} OUTPUT_VARIABLE found ERROR_QUIET)
  # "package[:arch][, package...]: /path" a line; diversions and the like
  # are other lines.
  string(REGEX MATCHALL "[^\n]+" lines "${found}")
  set(packages)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([a-z0-9][a-z0-9+.:, -]*): /")
      string(REPLACE ", " ";" names "${CMAKE_MATCH_1}")
      foreach(name IN LISTS names)
        string(REGEX REPLACE ":.*$" "" name "${name}")
        list(APPEND packages "${name}")
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  if(packages)
    execute_process(COMMAND "${DPKG_QUERY}" --show "--showformat=\${Package} \${Version}\n" ${packages}
      RESULT_VARIABLE status OUTPUT_VARIABLE versions ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "BuildRecord.cmake: dpkg-query --show ${packages} failed: ${error}")
    endif()
    string(REGEX MATCHALL "[^\n]+" versions "${versions}")
    list(REMOVE_DUPLICATES versions)
    list(SORT versions COMPARE STRING)
    foreach(line IN LISTS versions)
      string(APPEND toolchain "Toolchain: ${line}\n")
    endforeach()
  endif()
endif()

file(READ "${FLAGS}" extra)

# write_if_changed(FILE TEXT)
function(write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()

write_if_changed("${RECORD}" "Format: quorvane-launcher-build 1\n${toolchain}${extra}")
file(SHA256 "${RECORD}" digest)
string(SUBSTRING "${digest}" 0 32 digest)
write_if_changed("${HEADER}"
  "// Written by cmake/BuildRecord.cmake at every build.\n#define LAUNCHER_BUILD_RECORD \"${digest}\"\n")
