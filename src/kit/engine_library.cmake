# The kit as engines link it: one static library, setup_engine, of the kit and every part of the
# layers it reads with, built from their sources again so that it suits any engine: no link-time
# optimisation (whose objects only the same compiler links) and function-local statics guarded
# for engines that run threads. zlib is its declared dependency; BCrypt and ADVAPI32 are
# Windows' own. Installed beside the stubs, with its sources, so that another compiler can build
# it (kit/standalone/CMakeLists.txt).
target_include_directories(setup_kit PUBLIC ${CMAKE_BINARY_DIR}/layers/kit/kit)

# Its Windows sources, named the same on every host (the host build installs them too): the
# layers' portable sources, their Windows back ends, and of the Windows platform only what the
# kit calls (its files, the failure reports and their window station query).
set(sources "")
foreach(layer setup_errors setup_text setup_platform setup_compression setup_package
              setup_messages setup_process setup_pe setup_digest setup_payload setup_kit)
  get_target_property(layer_sources ${layer} SOURCES)
  list(APPEND sources ${layer_sources})
endforeach()
list(TRANSFORM sources REPLACE "^text/code_page_iconv.cpp$" "text/win32/code_page_win32.cpp")
list(TRANSFORM sources REPLACE "^digest/sha256_nettle.cpp$" "digest/win32/sha256_bcrypt.cpp")
list(TRANSFORM sources REPLACE "^kit/kit_system_posix.cpp$" "kit/win32/kit_system_win32.cpp")
list(APPEND sources platform/win32/unattended_report.cpp platform/win32/wide_text.cpp
                    platform/win32/win32_file.cpp platform/win32/file_identity.cpp
                    platform/win32/system_library.cpp platform/win32/global_memory.cpp)
list(REMOVE_DUPLICATES sources)
set(SETUP_ENGINE_SOURCES ${sources})
set(SETUP_ENGINE_SOURCES ${sources} PARENT_SCOPE)
# Every header of the folders those sources are in.
set(SETUP_ENGINE_HEADERS "")
foreach(source IN LISTS sources)
  get_filename_component(folder ${source} DIRECTORY)
  file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  list(APPEND SETUP_ENGINE_HEADERS ${headers})
endforeach()
list(REMOVE_DUPLICATES SETUP_ENGINE_HEADERS)
set(SETUP_ENGINE_HEADERS ${SETUP_ENGINE_HEADERS} PARENT_SCOPE)

if(WIN32)
  add_library(setup_engine STATIC ${SETUP_ENGINE_SOURCES})
  target_include_directories(setup_engine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(setup_engine PUBLIC ZLIB::ZLIB bcrypt advapi32)
  set_target_properties(setup_engine PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF
                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
