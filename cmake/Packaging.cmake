# The Debian package: `cpack -G DEB` in the build directory makes merlan_<version>_<arch>.deb
# with the programs in /usr/bin, the manual pages, and the examples in
# /usr/share/doc/merlan/examples. Its dependencies are read from the libraries the
# programs link (dpkg-shlibdeps, from dpkg-dev, which needs the file utility).

install(DIRECTORY examples/demo examples/systemd DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(MERLAN_PACKAGE_CONTACT "MERLAN maintainers <root@localhost>"
    CACHE STRING "Maintainer of the Debian package, name and address")

set(CPACK_PACKAGE_NAME merlan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MERLAN_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keeps a Remote Access user base in step with the KORA member database")
set(CPACK_PACKAGE_DESCRIPTION "merlan, run nightly, merges the KORA network's member \
database (USERS.KRA) into the user files of a Remote Access bulletin board. merlancfg \
edits its settings, merlandb makes and shows member databases and merlanls lists and \
checks a user base.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs go without their debugging symbols, as Debian ships them.
set(CPACK_STRIP_FILES ON)
include(CPack)
