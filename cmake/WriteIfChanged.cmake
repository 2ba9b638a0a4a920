# write_if_changed(FILE TEXT): writes TEXT into FILE unless FILE already holds
# exactly that, so that what depends on FILE is not made again for nothing.
# Included by the scripts the build runs at every build (BuildRecord.cmake,
# SourceCommit.cmake).
function(write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()
