# The include check on a small tree with one break of each kind: it must fail and name every one,
# and pass on the same tree without them. Run by ctest as:
#   cmake -DROOT=<checkout> -DWORK=<dir> -P tests/layering/check_includes_test.cmake
cmake_minimum_required(VERSION 3.20)

set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${tree})
file(COPY ${ROOT}/docs/architecture.md DESTINATION ${tree}/docs)
file(WRITE ${tree}/src/support/s.h "#pragma once\n#include <vector>\n#include <sys/stat.h>\n")
file(WRITE ${tree}/src/support/s.cpp "#include \"support/s.h\"\n#include \"support/platform/platform.h\"\n")
file(WRITE ${tree}/src/layout/l.cpp "#include \"layout/l.h\"\n#include <support/s.h>\n")
file(WRITE ${tree}/src/run/r.cpp "#include \"run/r.h\"\n#include \"map/m.h\"\n")

function(check expect_pass)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${ROOT}/cmake/check_includes.cmake
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  set(result ${result} PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
  if(expect_pass AND NOT result EQUAL 0)
    message(FATAL_ERROR "the check refused a tree that follows the arrows:\n${errors}")
  endif()
endfunction()
check(TRUE)

file(APPEND ${tree}/src/layout/l.cpp "#include <settings/x.h>\n")
file(APPEND ${tree}/src/run/r.cpp "  #  include \"cli/y.h\"\n#include \"support/platform/platform.h\"\n")
file(WRITE ${tree}/src/map/m.cpp "#include \"archive/a.h\"\n#include \"z.h\"\n")
file(WRITE ${tree}/src/extra/e.cpp "\n")
check(FALSE)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with includes against the arrows")
endif()
foreach(expected
    "src/layout/l.cpp includes settings/x.h"
    "src/run/r.cpp includes cli/y.h"
    "src/run/r.cpp includes support/platform/platform.h"
    "src/map/m.cpp includes archive/a.h"
    "src/map/m.cpp includes z.h"
    "src/extra/e.cpp: a folder with no arrows")
  string(FIND "${errors}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name \"${expected}\":\n${errors}")
  endif()
endforeach()
string(FIND "${errors}" "includes support/s.h" at)
string(FIND "${errors}" "includes sys/" at_system)
if(NOT at EQUAL -1 OR NOT at_system EQUAL -1)
  message(FATAL_ERROR "the check refused an allowed or a system include:\n${errors}")
endif()
