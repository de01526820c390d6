# Release packages, made by CPack: on Linux a .deb of programs linked against
# the system's libraries and a tar.gz of static twins that run on any Linux;
# on Windows a zip of the .exe files with the manual pages rendered as plain
# text. Every package carries the licence.
set(CPACK_PACKAGE_NAME d88cut)
set(CPACK_PACKAGE_VENDOR "The d88cut developers")
set(CPACK_PACKAGE_CONTACT "The d88cut developers <d88cut@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "cut the fixed files of a game out of D88 floppy-disk images")
set(CPACK_PACKAGE_DESCRIPTION
    "d88cut takes the first disk of a D88 floppy-disk image and cuts the five
files DRIVER, MUS00, MUS01, 1A00 and GAME out of it, found by their sector
IDs; it replaces files safely and says why when a file cannot be cut.
d88info lists the disks, tracks and sectors of D88 images, and the sectors
that the imaging machine flagged, for people or as JSON Lines.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

set(documents README.md LICENSE CHANGELOG.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(package_file d88cut-${PROJECT_VERSION}-windows-x86_64)
  # People without man read the pages as text: no roff, no terminal escapes,
  # and Windows' line ends, as are the other texts.
  find_program(D88CUT_GROFF groff REQUIRED)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/windows-text)
  foreach(page d88cut d88info)
    set(text ${CMAKE_BINARY_DIR}/windows-text/${page}.txt)
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${D88CUT_GROFF}
              -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/${page}.1 -DTEXT=${text}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/render_manual.cmake
      DEPENDS ${page}.1 cmake/render_manual.cmake VERBATIM)
    list(APPEND windows_texts ${text})
  endforeach()
  foreach(document IN LISTS documents)
    set(text ${CMAKE_BINARY_DIR}/windows-text/${document})
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DFROM=${CMAKE_CURRENT_SOURCE_DIR}/${document}
              -DTO=${text} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS ${document} cmake/crlf.cmake VERBATIM)
    list(APPEND windows_texts ${text})
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS ${windows_texts})
  install(FILES ${windows_texts} DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT docs)
else()
  install(FILES ${documents} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)
  set(CPACK_GENERATOR "TGZ;DEB")
  set(package_file d88cut-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/d88cut")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  if(D88CUT_LINUX_PACKAGES)
    include(cmake/debian_files.cmake)
  endif()
  # Each package takes its own components: the .deb the dynamic programs and
  # Debian's files, the archive the static twins and the plain documents.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack_components.cmake)
endif()
set(CPACK_PACKAGE_FILE_NAME ${package_file})
include(CPack)

if(D88CUT_RELEASE_CHECKS)
  if(WIN32)
    add_test(NAME release.zip
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_release.sh zip
                     ${CMAKE_BINARY_DIR}/${package_file}.zip
                     $<TARGET_FILE:make_sample>)
  else()
    add_test(NAME release.archive
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_release.sh tgz
                     ${CMAKE_BINARY_DIR}/${package_file}.tar.gz
                     $<TARGET_FILE:make_sample>
                     ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/names.d88)
    add_test(NAME release.deb
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_release.sh deb
                     ${CMAKE_BINARY_DIR}/d88cut_${PROJECT_VERSION}_amd64.deb
                     $<TARGET_FILE:make_sample>
                     ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/names.d88)
  endif()
endif()
