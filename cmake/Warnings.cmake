# The project's warning flags, on an interface target of their own that the
# project's own targets link (launcher_link_warnings below): code that is not
# ours (googletest, added as SYSTEM) builds with its own flags, and its
# headers, like the system's, are system headers to the code that includes
# them. Included by the top-level project and by tools/host, so the build
# tools built for the build machine inside a Windows build get the flags of
# the host build.
#
# With LAUNCHER_WERROR, the compiler's warnings are errors, and so are the
# linker's (GNU ld, the MinGW-w64 one and the build machine's): a warning
# that stays in every build hides the next one.
add_library(launcher_warnings INTERFACE)
set(_launcher_warning_flags -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(LAUNCHER_WERROR)
  list(APPEND _launcher_warning_flags -Werror)
  target_link_options(launcher_warnings INTERFACE -Wl,--fatal-warnings)
endif()
# The compilers' flags, not the resource compiler's.
target_compile_options(launcher_warnings INTERFACE "$<$<COMPILE_LANGUAGE:C,CXX>:${_launcher_warning_flags}>")

# launcher_link_warnings(DIR): every target built in the folder DIR and the
# folders added below it links launcher_warnings, except in folders added as
# SYSTEM. Called once, after every folder has been added, so a target added
# anywhere in the project gets the flags without asking for them.
function(launcher_link_warnings dir)
  get_property(system DIRECTORY "${dir}" PROPERTY SYSTEM)
  if(system)
    return()
  endif()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE launcher_warnings)
    endif()
  endforeach()
  get_property(folders DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    launcher_link_warnings("${folder}")
  endforeach()
endfunction()
