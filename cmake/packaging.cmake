# The downloadable packages, made with cpack from a build directory:
#   Windows (MinGW build): trackrev-VERSION-win64.zip, one folder holding trackrev.exe, trackmap.exe,
#     trackrev.html, README.txt, windows.txt and the example track;
#   Linux: trackrev-VERSION-linux-ARCH.tar.gz, a prefix tree: bin/ with both programs and
#     trackrev.html, share/man/man1 with their pages, share/doc/trackrev/README.md.
# The version is the one the program reports, so the two cannot drift apart. The page comes from
# the web build (another build directory, Emscripten's): TRACKREV_WEB_PAGE names its trackrev.html,
# and a build without it packages no page (.ci/package.sh always gives it).
file(STRINGS ${PROJECT_SOURCE_DIR}/src/cli/version.h TRACKREV_VERSION_LINE REGEX "trackrev_version = \"[^\"]+\"")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" TRACKREV_VERSION "${TRACKREV_VERSION_LINE}")
if(NOT TRACKREV_VERSION)
  message(FATAL_ERROR "no trackrev_version in src/cli/version.h")
endif()

set(TRACKREV_WEB_PAGE "" CACHE FILEPATH "trackrev.html from the web build, packaged beside the programs")
if(TRACKREV_WEB_PAGE)
  install(FILES ${TRACKREV_WEB_PAGE} DESTINATION ${TRACKREV_INSTALL_BINDIR})
endif()

if(WIN32)
  # Plain text that Notepad opens with a double click, written for someone who double-clicks and
  # drops folders rather than types commands.
  install(FILES docs/README-windows.txt DESTINATION . RENAME README.txt)
  install(FILES docs/windows.md DESTINATION . RENAME windows.txt)
  install(DIRECTORY examples/oval DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME trackrev-${TRACKREV_VERSION}-win64)
else()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" TRACKREV_SYSTEM)
  set(CPACK_PACKAGE_FILE_NAME trackrev-${TRACKREV_VERSION}-${TRACKREV_SYSTEM}-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_NAME trackrev)
set(CPACK_PACKAGE_VERSION ${TRACKREV_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Writes a racing-game track as the same circuit driven the other way round")
set(CPACK_STRIP_FILES ON)
# Only the binary package: the source is the repository.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
