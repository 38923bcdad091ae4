# Fails when a file under SOURCE_DIR includes a header of a layer above its own, or reaches
# another folder through "..". Run as a test: cmake -DSOURCE_DIR=<src> -P layer_check.cmake
#
# The layers, bottom to top, and what each one may include besides itself (the same order the
# libraries of src/CMakeLists.txt link in). The builder layer (src/builder, and src/pe, which it
# uses to edit executables) sits on the readers; win32 implements the platform and sees only what
# is below it; the loader's Windows entry point is the one file that puts the two together.
# text/win32, the code pages' Windows back end, is part of the text layer that nothing includes.
# digest (SHA-256) and payload (the payload record, which reads the stub's resources through pe)
# stand beside the loader's layers for the tools and the engine kit; no loader layer sees them.
# digest/win32 is the digest's Windows back end, which nothing includes either.
# The engine's kit (src/kit) sits on the readers, pe and payload beside the loader, never under
# it: no layer may include it; its Windows back end (kit/win32) sees the Windows platform too.
#
# The system's headers (<windows.h> and its kin) are for the Windows code alone: win32, the code
# pages' and the digest's Windows back ends and the entry point; everything else is portable.
cmake_minimum_required(VERSION 3.25)

set(order errors text platform compression package messages process loader)
set(allowed_builder errors text platform compression package messages pe builder)
set(allowed_pe errors text pe)
set(allowed_kit errors text platform compression package messages process pe digest payload kit)
set(allowed_kit_win32 errors text platform compression package messages process pe digest payload
                      win32 kit kit_win32)
set(allowed_win32 errors text platform win32)
set(allowed_text_win32 errors text)
set(allowed_digest errors text digest)
set(allowed_digest_win32 errors text digest digest_win32)
set(allowed_payload errors text platform compression package pe digest payload)
set(entry_points loader/main_win32.cpp)
set(windows_layers win32 text_win32 digest_win32 kit_win32)
set(windows_headers windows.h shellapi.h winnetwk.h ntsecapi.h sddl.h winternl.h bcrypt.h)

# The layer of a path relative to SOURCE_DIR (a file, or the folder part of an include).
function(layer_of path out)
  if(path MATCHES "^platform/win32/")
    set(${out} win32 PARENT_SCOPE)
  elseif(path MATCHES "^text/win32/")
    set(${out} text_win32 PARENT_SCOPE)
  elseif(path MATCHES "^digest/win32/")
    set(${out} digest_win32 PARENT_SCOPE)
  elseif(path MATCHES "^kit/win32/")
    set(${out} kit_win32 PARENT_SCOPE)
  elseif(path MATCHES "^pe/")
    set(${out} pe PARENT_SCOPE)
  else()
    string(REGEX REPLACE "/.*" "" first "${path}")
    set(${out} ${first} PARENT_SCOPE)
  endif()
endfunction()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
set(known ${order} builder pe win32 text_win32 digest digest_win32 payload kit kit_win32)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(faults "")
foreach(file IN LISTS files)
  layer_of(${file} layer)
  if(NOT layer IN_LIST known)
    continue()
  endif()
  if(DEFINED allowed_${layer})
    set(allowed ${allowed_${layer}})
  else()
    list(FIND order ${layer} rank)
    math(EXPR last "${rank} + 1")
    list(SUBLIST order 0 ${last} allowed)
  endif()
  if(file IN_LIST entry_points)
    list(APPEND allowed win32)
  endif()
  if(NOT layer IN_LIST windows_layers AND NOT file IN_LIST entry_points)
    file(STRINGS ${SOURCE_DIR}/${file} system_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line IN LISTS system_includes)
      string(REGEX REPLACE "^[^<]*<([^>]*)>.*" "\\1" header "${line}")
      string(TOLOWER "${header}" header)
      if(header IN_LIST windows_headers)
        list(APPEND faults "${file} (${layer}) includes <${header}>, which only Windows code may")
      endif()
    endforeach()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(header MATCHES "(^|/)\\.\\./")
      list(APPEND faults "${file}: \"${header}\" reaches out through ..")
      continue()
    endif()
    if(NOT header MATCHES "/")
      continue() # a header beside the file, in its own layer
    endif()
    layer_of(${header} target)
    if(target IN_LIST known AND NOT target IN_LIST allowed)
      list(APPEND faults "${file} (${layer}) includes \"${header}\" (${target})")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layer order:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files keep to the layer order")
