# The core's sources, one list for every host's build (the native project and
# the page's): every .cpp under src/, at any depth, so a core file in a new
# subfolder builds in both. The hosts live outside src/ (under hosts/), so
# nothing of a host is caught. shadink_core_files adds the headers, for the
# include check. Include it with shadink_root set to the source tree's top.
file(GLOB_RECURSE shadink_core_sources CONFIGURE_DEPENDS ${shadink_root}/src/*.cpp)
file(GLOB_RECURSE shadink_core_files CONFIGURE_DEPENDS ${shadink_root}/src/*.cpp
     ${shadink_root}/src/*.h)
