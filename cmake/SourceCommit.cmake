# The commit the program is built from, asked of git at every build (a
# custom target runs this script), so that a commit or an edit made after the
# configure step shows in the next build:
#   40 lowercase hex digits   the work tree is that commit exactly
#   ...+modified              it had uncommitted changes: tracked files
#                             changed, or untracked files that are not ignored
#   unknown                   the source is not a git work tree, or there is no git
#
#   cmake -DSOURCE=dir -DGIT=path -DVALUES=file -DHEADER=file -DVERSION_INFO=file -P SourceCommit.cmake
#
# Writes two files, each only when its content changes (an unchanged commit
# rebuilds nothing):
#   HEADER        #define LAUNCHER_SOURCE_COMMIT "...", which launcher.rc includes
#   VERSION_INFO  the configure step's version values (VALUES) and
#                 SourceCommit=..., one Name=Value a line, sorted by name:
#                 what the build put into the program, for the static checks
#
# git is only asked, never made to write: no optional locks, so that
# "git status" does not refresh the index of the tree it looks at.
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE VALUES HEADER VERSION_INFO)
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
    execute_process(
      COMMAND "${GIT}" --no-optional-locks -C "${SOURCE}" status --porcelain --untracked-files=normal
      RESULT_VARIABLE status OUTPUT_VARIABLE changes ERROR_VARIABLE error)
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
# The values are sorted by name and SourceCommit comes after them all.
file(READ "${VALUES}" values)
write_if_changed("${VERSION_INFO}" "${values}SourceCommit=${commit}\n")
