# Installing and packaging the Linux host: `cmake --install` lays out the
# tree below, cpack makes the Debian package of it (scripts/package.sh makes
# both release files). The Windows module ships as an archive, not from here.
if(WIN32 OR NOT CORVANE_BUILD_HOST)
  return()
endif()

include(GNUInstallDirs)
# Fixed relative to bin/, not CMAKE_INSTALL_LIBDIR (a multiarch folder on
# Debian): the host looks for the module at ../lib/corvane/ from its own
# folder (host/module.cpp), which keeps a moved install working.
set(CORVANE_MODULE_DIR lib/corvane)
set(CORVANE_MAINTAINER "The Corvane authors <dev@corvane.invalid>")

# The manual page and the Debian changelog carry the version and the date of
# the release: SOURCE_DATE_EPOCH's when it is set (string(TIMESTAMP) reads
# it), so that a rebuild gives the same bytes.
string(TIMESTAMP CORVANE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP CORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(docs ${PROJECT_BINARY_DIR}/packaging)
configure_file(packaging/corvane.1.in ${docs}/corvane.1 @ONLY)
configure_file(packaging/changelog.in ${docs}/changelog @ONLY)
# Compressed as Debian's policy asks, without a name or time in the header.
find_program(CORVANE_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${docs}/corvane.1.gz ${docs}/changelog.gz
  COMMAND ${CORVANE_GZIP} -9nkf corvane.1 changelog
  DEPENDS ${docs}/corvane.1 ${docs}/changelog
  WORKING_DIRECTORY ${docs}
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(corvane_docs ALL DEPENDS ${docs}/corvane.1.gz ${docs}/changelog.gz)

install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS corvane_module LIBRARY DESTINATION ${CORVANE_MODULE_DIR})
install(FILES ${docs}/corvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/corvane.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME corvane)
install(FILES README.md packaging/copyright ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The Corvane authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "export video as Animated PNG through the Corvane plug-in module")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Corvane is an output plug-in for a 32-bit Windows video editor that writes\n"
  "Animated PNG (APNG) files. This package holds its Linux build: the module\n"
  "and corvane, a command-line host that loads it as the editor does and feeds\n"
  "it frames decoded by FFmpeg's libraries, turning any video, animation or\n"
  "image sequence into an APNG with the loop count and transparency chosen.")
set(CPACK_PACKAGE_CONTACT ${CORVANE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders made by the package are 755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are what dpkg-shlibdeps finds the host and the module
# linked against (cmake/DebianDepends.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianDepends.cmake)
# The completion is read by bash-completion's loader only.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
