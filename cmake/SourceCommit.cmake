# The commit the program is built from, asked of git at every build (a
# custom target runs this script), so that a commit or an edit made after the
# configure step shows in the next build:
#   40 lowercase hex digits   the work tree is that commit exactly
#   ...+modified              it had uncommitted changes: tracked files
#                             changed, or untracked files that are not ignored
#   unknown                   the source is not a git work tree, or there is no git
#
#   cmake -DSOURCE=dir -DGIT=path -DVALUES=file -DBUILD_RECORD=file -DHEADER=file -DVERSION_INFO=file
#         [-DBUILD_DIR=dir] -P SourceCommit.cmake
#
# BUILD_DIR, the configured build folder, is not a change to the source,
# wherever it is and whatever its name (cmake --preset win32 -B out makes an
# untracked out/ in the work tree).
#
# Writes two files, each only when its content changes (an unchanged commit
# rebuilds nothing):
#   HEADER        #define LAUNCHER_SOURCE_COMMIT "...", which launcher.rc includes
#   VERSION_INFO  BuildRecord=<the first 32 hex digits of the SHA-256 of the
#                 build record BUILD_RECORD (cmake/BuildRecord.cmake)>, the
#                 configure step's version values (VALUES) and SourceCommit=...,
#                 one Name=Value a line, sorted by name: what the build put
#                 into the program, for the static checks
#
# git is only asked, never made to write: no optional locks, so that
# "git status" does not refresh the index of the tree it looks at.
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE VALUES BUILD_RECORD HEADER VERSION_INFO)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "SourceCommit.cmake: -D${variable}=... is missing")
  endif()
endforeach()

set(commit unknown)
if(GIT)
  set(ENV{GIT_OPTIONAL_LOCKS} 0)
  execute_process(COMMAND "${GIT}" -C "${SOURCE}" rev-parse --verify --quiet HEAD
    RESULT_VARIABLE status OUTPUT_VARIABLE head ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    # The whole work tree; with the build folder inside the source tree, its
    # untracked files left out (a tracked file there still counts).
    set(outside ":(top)")
    set(inside)
    if(DEFINED BUILD_DIR)
      file(REAL_PATH "${SOURCE}" source_real)
      file(REAL_PATH "${BUILD_DIR}" build_real)
      cmake_path(IS_PREFIX source_real "${build_real}" NORMALIZE build_inside)
      if(build_inside AND NOT build_real STREQUAL source_real)
        file(RELATIVE_PATH build_relative "${source_real}" "${build_real}")
        list(APPEND outside ":(exclude,literal)${build_relative}")
        set(inside ":(literal)${build_relative}")
      endif()
    endif()
    set(changes "")
    set(error "")
    foreach(part outside inside)
      if(NOT ${part})
        continue()
      endif()
      if(part STREQUAL "outside")
        set(untracked --untracked-files=normal)
      else()
        set(untracked --untracked-files=no)
      endif()
      execute_process(
        COMMAND "${GIT}" --no-optional-locks -C "${SOURCE}" status --porcelain ${untracked} -- ${${part}}
        RESULT_VARIABLE status OUTPUT_VARIABLE part_changes ERROR_VARIABLE part_error)
      string(APPEND changes "${part_changes}")
      string(APPEND error "${part_error}")
      if(NOT status EQUAL 0)
        break()
      endif()
    endforeach()
    if(NOT status EQUAL 0)
      # A work tree git can name the commit of but not compare with is not
      # known to be that commit.
      message(WARNING "git status failed in ${SOURCE} (${error}): the build records SourceCommit=unknown")
    elseif(changes STREQUAL "")
      set(commit "${head}")
    else()
      set(commit "${head}+modified")
    endif()
  endif()
endif()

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

write_if_changed("${HEADER}"
  "// Written by cmake/SourceCommit.cmake at every build.\n#define LAUNCHER_SOURCE_COMMIT \"${commit}\"\n")
# The values are sorted by name: BuildRecord comes before them all and
# SourceCommit after them all.
file(READ "${VALUES}" values)
file(SHA256 "${BUILD_RECORD}" record)
string(SUBSTRING "${record}" 0 32 record)
write_if_changed("${VERSION_INFO}" "BuildRecord=${record}\n${values}SourceCommit=${commit}\n")
