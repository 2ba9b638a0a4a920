# Writes the list of the files a launcher build is made from, each with its
# SHA-256, in the format of sha256sum (`sha256sum --check` reads it back):
#   cmake -DSOURCE=DIR -DFILES=FILE;... -DOUT=LIST -P LauncherInputs.cmake
# The files are those of the source tree DIR that the program's build reads:
# src/, the build tool formc with the host project that builds it
# (tools/formc, tools/host), the CMake files (the top-level CMakeLists.txt,
# CMakePresets.json, cmake/), and FILES (the banner and the icon, which may
# lie outside the tree). LIST is replaced whole, never left half-written.
foreach(variable SOURCE OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "LauncherInputs.cmake: -D${variable}=... is missing")
  endif()
endforeach()

file(GLOB_RECURSE tree_files LIST_DIRECTORIES false
  ${SOURCE}/src/*
  ${SOURCE}/tools/formc/*
  ${SOURCE}/tools/host/*
  ${SOURCE}/cmake/*)
set(files ${tree_files} ${SOURCE}/CMakeLists.txt ${SOURCE}/CMakePresets.json ${FILES})
list(REMOVE_DUPLICATES files)
list(SORT files)

set(text "")
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "LauncherInputs.cmake: ${file}: no such file")
  endif()
  file(SHA256 "${file}" digest)
  string(APPEND text "${digest}  ${file}\n")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
