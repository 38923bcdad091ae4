# The project's MinGW-w64 toolchain, with packages also found outside the MinGW-w64 root, in
# CMAKE_PREFIX_PATH (where the kit was installed), as an engine's own build would find them.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/mingw-w64-i686.cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
