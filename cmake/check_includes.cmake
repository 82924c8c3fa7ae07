# Fails when a file under src/ includes a project header across an arrow that cmake/arrows.cmake
# does not allow, in either form, "folder/..." or <folder/...>. Run as:
#   cmake -DROOT=<checkout> -P cmake/check_includes.cmake
# The build refuses most such includes by itself (each library sees only the headers of its
# arrows); this also catches the ones a build cannot: the platform header outside support, a
# header named by a path of its own, a folder with no arrows yet.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/arrows.cmake)

file(GLOB_RECURSE files RELATIVE ${ROOT}/src ${ROOT}/src/*.h ${ROOT}/src/*.cpp)
set(broken "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder ${file})
  if(NOT folder IN_LIST TRACKREV_FOLDERS)
    string(APPEND broken "\n  src/${file}: a folder with no arrows of its own (add it to cmake/arrows.cmake and the document)")
    continue()
  endif()
  set(allowed ${folder} ${TRACKREV_ARROWS_${folder}})
  file(STRINGS ${ROOT}/src/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[^\"<]*\"([^\"]*)\"")
      # Every quoted include is a project header.
      set(header ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[^<]*<([^>]*)>")
      # A system header unless it names a folder of src/.
      set(header ${CMAKE_MATCH_1})
      string(REGEX MATCH "^[^/]+" first "${header}")
      if(NOT header MATCHES "/" OR NOT first IN_LIST TRACKREV_FOLDERS)
        continue()
      endif()
    else()
      continue()
    endif()
    string(REGEX MATCH "^[^/]+/" target "${header}")
    string(REGEX REPLACE "/$" "" target "${target}")
    # The platform's own header is the system-facing layer's business alone.
    if(header MATCHES "^support/platform/" AND NOT folder STREQUAL "support")
      string(APPEND broken "\n  src/${file} includes ${header}")
    elseif(target STREQUAL "" OR NOT target IN_LIST allowed)
      string(APPEND broken "\n  src/${file} includes ${header}")
    endif()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "Includes against the allowed arrows:${broken}")
endif()
