# What Debian asks of a package beyond its programs, all made at build time
# into debian/ and installed as the component `debian`: manual pages
# compressed with gzip -9n, the copyright file in the machine-readable format
# and the changelog, both made from the project's own files.
find_program(D88CUT_GZIP gzip REQUIRED)
set(debian_dir ${CMAKE_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${debian_dir})

foreach(page d88cut d88info)
  set(compressed ${debian_dir}/${page}.1.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${D88CUT_GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${page}.1 > ${compressed}
    DEPENDS ${page}.1 VERBATIM)
  list(APPEND debian_files ${compressed})
endforeach()

add_custom_command(
  OUTPUT ${debian_dir}/changelog.gz
  COMMAND sh -c "\"$1\" \"$2\" \"$3\" | \"$4\" -9n > \"$5\"" sh
          ${CMAKE_CURRENT_SOURCE_DIR}/tools/debian_changelog.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${CPACK_PACKAGE_CONTACT}
          ${D88CUT_GZIP} ${debian_dir}/changelog.gz
  DEPENDS CHANGELOG.md tools/debian_changelog.sh VERBATIM)

add_custom_command(
  OUTPUT ${debian_dir}/copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
          -DCONTACT=${CPACK_PACKAGE_CONTACT}
          -DHOMEPAGE=${CPACK_DEBIAN_PACKAGE_HOMEPAGE}
          -DCOPYRIGHT=${debian_dir}/copyright
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian_copyright.cmake
  DEPENDS LICENSE cmake/debian_copyright.cmake VERBATIM)

add_custom_target(debian_files ALL
  DEPENDS ${debian_files} ${debian_dir}/changelog.gz ${debian_dir}/copyright)
install(FILES ${debian_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian)
install(FILES ${debian_dir}/changelog.gz ${debian_dir}/copyright README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian)
