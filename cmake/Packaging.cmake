# The Debian package: `cpack -G DEB` in the build directory makes merlan_<version>_<arch>.deb
# with the programs in /usr/bin, the manual pages, the guides in /usr/share/doc/merlan and
# the examples in /usr/share/doc/merlan/examples. Its dependencies are read from the libraries the
# programs link (dpkg-shlibdeps, from dpkg-dev, which needs the file utility).

install(DIRECTORY examples/demo examples/systemd DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The sysop's guides that the manual pages point to.
install(FILES doc/live-nodes.md doc/journal-and-undo.md doc/names.md doc/troubleshooting.md
              doc/files.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(MERLAN_PACKAGE_CONTACT "MERLAN maintainers <maintainers@users.noreply.c-seed-365d23a5.example>"
    CACHE STRING "Maintainer of the Debian package, name and address")

# What Debian asks of every package: the manual pages compressed, a changelog and a
# copyright file in the package's documentation directory.
set(MERLAN_MANUAL_PAGES merlan merlancfg merlandb merlanls)
set(MERLAN_PACKAGE_FILES)
foreach(page IN LISTS MERLAN_MANUAL_PAGES)
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
  list(APPEND MERLAN_PACKAGE_FILES ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
list(APPEND MERLAN_PACKAGE_FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_target(merlan_package_files ALL DEPENDS ${MERLAN_PACKAGE_FILES})
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_BINARY_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME merlan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MERLAN_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keeps a Remote Access user base in step with the KORA member database")
# Debian's extended description: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "merlan, run nightly, merges the KORA network's member
database (USERS.KRA) into the user files of a Remote Access bulletin board.
merlancfg edits its settings, merlandb makes and shows member databases and
merlanls lists, checks and repairs a user base.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The converter in /usr/bin looks for its settings in /etc/merlan/, which the package makes
# on installation rather than ships, so that an install to another prefix never writes /etc.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs go without their debugging symbols, as Debian ships them.
set(CPACK_STRIP_FILES ON)
include(CPack)
