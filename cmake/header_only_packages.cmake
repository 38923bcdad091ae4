# CLI11 (pkgtool's options) and nlohmann/json (its JSON output and the tests' JSON reader): two
# header-only libraries, found by the CMake configurations their Debian packages install.
#
# The Windows builds take the same targets. Their headers are independent of the architecture,
# but they live in the host's /usr/include, whose C library headers must never stand in for
# the cross compiler's own: the folder is therefore searched after every folder of the cross
# toolchain (-idirafter), so only what the toolchain lacks (these libraries) comes from it.
#
# A missing package stops the configuration at once, naming the Debian package to install
# (scripts/install-deps.sh installs them all).

function(setup_find_header_only package debian_package target)
  if(CMAKE_CROSSCOMPILING)
    # The cross build looks for packages in the MinGW root only; these come from the host's.
    find_package(${package} CONFIG QUIET NO_CMAKE_FIND_ROOT_PATH PATHS /usr/share/cmake)
  else()
    find_package(${package} CONFIG QUIET)
  endif()
  if(NOT ${package}_FOUND OR NOT TARGET ${target})
    message(FATAL_ERROR "${package} not found: install the Debian package ${debian_package}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    list(REMOVE_DUPLICATES dirs)
    set(options)
    foreach(dir IN LISTS dirs)
      list(APPEND options "SHELL:-idirafter ${dir}")
    endforeach()
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ""
                                               INTERFACE_COMPILE_OPTIONS "${options}")
  endif()
endfunction()

setup_find_header_only(CLI11 libcli11-dev CLI11::CLI11)
setup_find_header_only(nlohmann_json nlohmann-json3-dev nlohmann_json::nlohmann_json)
