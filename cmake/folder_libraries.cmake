# One static library per folder of src/ (cmake/arrows.cmake), named <prefix><folder>, each linked
# to the libraries of its arrows and nothing else.
#
# A library's headers are reachable only through its own include root, a tree of one-line headers
# that forward "folder/name.h" to src/folder/name.h, so that "#include "layout/..."" resolves only
# in a library that links the layout's: an include against the arrows does not compile. The tree
# follows the headers on every configure (the globs re-run it when a header comes or goes).
# support/platform/platform.h gets a root of its own, private to the support library.

include(${CMAKE_CURRENT_LIST_DIR}/arrows.cmake)

# Writes the forwarding headers for `headers` (absolute paths) into <root>/<folder>/ and removes
# any left from a header that is gone.
function(trackrev_forwarding_headers root folder headers)
  set(wanted)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CONFIGURE OUTPUT ${root}/${folder}/${name} CONTENT "#include \"${header}\"\n" @ONLY)
    list(APPEND wanted ${root}/${folder}/${name})
  endforeach()
  file(GLOB present ${root}/${folder}/*.h)
  foreach(file IN LISTS present)
    if(NOT file IN_LIST wanted)
      file(REMOVE ${file})
    endif()
  endforeach()
endfunction()

# trackrev_folder_libraries(<source root> <prefix>): sets TRACKREV_FOLDER_TARGETS in the caller.
function(trackrev_folder_libraries src prefix)
  set(roots ${CMAKE_BINARY_DIR}/include)
  set(targets)
  foreach(folder IN LISTS TRACKREV_FOLDERS)
    file(GLOB sources CONFIGURE_DEPENDS ${src}/${folder}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${src}/${folder}/*.h)
    if(folder STREQUAL "support")
      # One implementation of platform.h per platform; Linux and the browser have speed paths of
      # their own, every other platform shares the file that does without them.
      if(WIN32)
        list(APPEND sources ${src}/support/platform/windows.cpp)
      elseif(EMSCRIPTEN)
        list(APPEND sources ${src}/support/platform/emscripten.cpp)
      else()
        list(APPEND sources ${src}/support/platform/posix.cpp)
      endif()
      if(NOT WIN32)
        list(APPEND sources ${src}/support/platform/posix_common.cpp)
      endif()
      if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT EMSCRIPTEN)
        list(APPEND sources ${src}/support/platform/no_fast_paths.cpp)
      endif()
      file(GLOB platform_headers CONFIGURE_DEPENDS ${src}/support/platform/*.h)
      trackrev_forwarding_headers(${roots}/support-platform support/platform "${platform_headers}")
    elseif(folder STREQUAL "cli")
      # The program's own entry point; each program that is this command links it itself.
      list(REMOVE_ITEM sources ${src}/cli/main.cpp)
    endif()
    trackrev_forwarding_headers(${roots}/${folder} ${folder} "${headers}")
    set(target ${prefix}${folder})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${roots}/${folder})
    foreach(to IN LISTS TRACKREV_ARROWS_${folder})
      target_link_libraries(${target} PUBLIC ${prefix}${to})
    endforeach()
    if(folder STREQUAL "support")
      target_include_directories(${target} PRIVATE ${roots}/support-platform)
    endif()
    list(APPEND targets ${target})
  endforeach()
  set(TRACKREV_FOLDER_TARGETS ${targets} PARENT_SCOPE)
endfunction()
