# formc runs at build time on the build machine: in a cross build it is built
# for the host as a project of its own, unless FORMC_EXECUTABLE names one.
set(FORMC_EXECUTABLE "" CACHE FILEPATH "A formc built for the build machine (built here when empty)")
if(FORMC_EXECUTABLE)
  set(FORMC_DEPENDS ${FORMC_EXECUTABLE})
else()
  include(ExternalProject)
  set(formc_host_dir ${CMAKE_BINARY_DIR}/formc-host)
  ExternalProject_Add(formc_host
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/host
    BINARY_DIR ${formc_host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_WERROR=${LAUNCHER_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${formc_host_dir}/formc/formc ${formc_host_dir}/pecheck/pecheck)
  set(FORMC_EXECUTABLE ${formc_host_dir}/formc/formc)
  set(FORMC_DEPENDS formc_host ${FORMC_EXECUTABLE})
endif()

# pecheck, the static checks of the program file, is built with formc for the
# build machine. With a formc given from outside, name a pecheck too
# (PECHECK_EXECUTABLE), or the static checks are left out.
set(PECHECK_EXECUTABLE "" CACHE FILEPATH "A pecheck built for the build machine (built with formc when empty)")
if(NOT PECHECK_EXECUTABLE AND TARGET formc_host)
  set(PECHECK_EXECUTABLE ${formc_host_dir}/pecheck/pecheck)
  set(PECHECK_DEPENDS formc_host)
endif()
