# The build record beside the launcher against the program's BuildRecord: the
# build's version-info.txt (which static.version-info and static.read-back
# hold against the program file) gives BuildRecord=<the first 32 hex digits
# of the SHA-256 of RECORD>, and RECORD starts with its format line and names
# the toolchain's packages. Prints "build-record-case failed" otherwise.
#   cmake -DRECORD=file -DVERSION_INFO=file -P build_record_case.cmake
file(READ "${RECORD}" record)
message("${RECORD}:\n${record}")
if(NOT record MATCHES "^Format: quorvane-launcher-build 1\nToolchain: ")
  message(FATAL_ERROR "build-record-case failed: ${RECORD} does not start with its format and toolchain lines")
endif()
file(SHA256 "${RECORD}" digest)
string(SUBSTRING "${digest}" 0 32 digest)
file(STRINGS "${VERSION_INFO}" carried REGEX "^BuildRecord=")
if(NOT carried STREQUAL "BuildRecord=${digest}")
  message(FATAL_ERROR "build-record-case failed: the program carries \"${carried}\", the record's digest is ${digest}")
endif()
message("build-record-case: BuildRecord=${digest} is the record's digest")
