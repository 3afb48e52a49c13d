# Fails when a file of an engine folder includes a folder that is not below
# its own (cmake/layers.cmake). Run as
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_includes.cmake
# Only quoted includes, and angled ones of files the tree holds, whose first
# path part names a layer count.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes: SOURCE_DIR not set")
endif()

set(faults 0)
set(files_checked 0)
foreach(layer IN LISTS ENGINE_LAYERS)
  engine_layers_below(${layer} allowed)
  list(APPEND allowed ${layer})
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.c)
  foreach(file IN LISTS files)
    math(EXPR files_checked "${files_checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
        continue()
      endif()
      set(target ${CMAKE_MATCH_1})
      # An angled include is a system header ("<net/if.h>") unless the project
      # holds that file.
      if(line MATCHES "<" AND NOT EXISTS ${SOURCE_DIR}/${target})
        continue()
      endif()
      if(NOT target MATCHES "^([A-Za-z0-9_]+)/")
        continue()
      endif()
      set(folder ${CMAKE_MATCH_1})
      if(folder IN_LIST ENGINE_LAYERS AND NOT folder IN_LIST allowed)
        list(JOIN allowed ", " allowed_text)
        message(SEND_ERROR "${file} includes \"${target}\": ${layer}/ may include only ${allowed_text}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "check_includes: ${faults} include(s) point up or sideways")
endif()
message(STATUS "check_includes: ${files_checked} files, every include points down")
