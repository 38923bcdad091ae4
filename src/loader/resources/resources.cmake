# The loader's Windows resources: the icon is drawn at build time by make_icon.py, the manifest
# and the .rc script take the project's version, and windres compiles them into the loader.
# Sets SETUP_LOADER_RESOURCES to the .rc file for the loader's sources.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(SETUP_RESOURCE_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SETUP_RESOURCE_DIR ${CMAKE_CURRENT_BINARY_DIR}/loader_resources)
set(SETUP_ICON_FILE ${SETUP_RESOURCE_DIR}/loader.ico)
set(SETUP_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(SETUP_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")

# The manifest names the architecture the program is built for.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SETUP_MANIFEST_ARCH amd64)
else()
  set(SETUP_MANIFEST_ARCH x86)
endif()
configure_file(${SETUP_RESOURCE_SOURCE_DIR}/loader.manifest ${SETUP_RESOURCE_DIR}/loader.manifest
               @ONLY)
configure_file(${SETUP_RESOURCE_SOURCE_DIR}/loader.rc.in ${SETUP_RESOURCE_DIR}/loader.rc @ONLY)
add_custom_command(
  OUTPUT ${SETUP_ICON_FILE}
  COMMAND Python3::Interpreter ${SETUP_RESOURCE_SOURCE_DIR}/make_icon.py ${SETUP_ICON_FILE}
  DEPENDS ${SETUP_RESOURCE_SOURCE_DIR}/make_icon.py
  COMMENT "Drawing the loader's icon"
  VERBATIM)
set_source_files_properties(${SETUP_RESOURCE_DIR}/loader.rc PROPERTIES
                            OBJECT_DEPENDS "${SETUP_ICON_FILE};${SETUP_RESOURCE_DIR}/loader.manifest;${SETUP_RESOURCE_SOURCE_DIR}/loader_mark.h")
set(SETUP_LOADER_RESOURCES ${SETUP_RESOURCE_DIR}/loader.rc)
