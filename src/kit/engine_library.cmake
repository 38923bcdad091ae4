# The kit as engines link it: one static library, setup_engine, of the kit and every layer it
# reads with, built from their sources again so that it suits any engine: no link-time
# optimisation (whose objects only the same compiler links) and function-local statics guarded
# for engines that run threads. zlib is its declared dependency. Installed with the stubs, with
# its sources, so that another compiler can build it (kit/standalone/CMakeLists.txt).
target_include_directories(setup_kit PUBLIC ${CMAKE_BINARY_DIR}/layers/kit/kit)

set(SETUP_ENGINE_LAYERS setup_errors setup_text setup_platform setup_compression setup_package
                        setup_messages setup_process setup_pe setup_digest setup_payload setup_kit)
if(WIN32)
  list(APPEND SETUP_ENGINE_LAYERS setup_win32)
endif()
set(SETUP_ENGINE_SOURCES "")
foreach(layer IN LISTS SETUP_ENGINE_LAYERS)
  get_target_property(sources ${layer} SOURCES)
  list(APPEND SETUP_ENGINE_SOURCES ${sources})
endforeach()
if(WIN32)
  list(APPEND SETUP_ENGINE_SOURCES platform/win32/global_memory.cpp)
else()
  list(APPEND SETUP_ENGINE_SOURCES platform/c_heap_memory.cpp)
endif()
set(SETUP_ENGINE_SOURCES ${SETUP_ENGINE_SOURCES} PARENT_SCOPE)

if(WIN32)
  add_library(setup_engine STATIC ${SETUP_ENGINE_SOURCES})
  target_include_directories(setup_engine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(setup_engine PUBLIC ZLIB::ZLIB advapi32 bcrypt)
  set_target_properties(setup_engine PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF
                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()

# The sources as installed: the files above and every header of their folders, with the build
# of kit/standalone/CMakeLists.txt.
set(SETUP_ENGINE_SOURCE_FOLDERS errors text text/win32 platform platform/win32 compression package
                                messages process pe digest digest/win32 payload kit kit/win32)
set(SETUP_ENGINE_SOURCE_FOLDERS ${SETUP_ENGINE_SOURCE_FOLDERS} PARENT_SCOPE)
