# Installing (cmake --install, with GNUInstallDirs paths and DESTDIR) and
# the Debian package (cpack -G DEB).

include(CMakePackageConfigHelpers)

set(CHIPTOON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/chiptoon)

install(TARGETS chiptoon chiptoon-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS chiptoon_shared chiptoon_static EXPORT chiptoonTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/songHandle.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/chiptoon)

# pkg-config: the paths follow from where the file itself lies, so one file
# serves every prefix, DESTDIR and an unpacked package alike.
file(RELATIVE_PATH PC_PREFIX_FROM_PCFILEDIR
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCFILEDIR "${PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/chiptoon.pc.in ${CMAKE_BINARY_DIR}/chiptoon.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/chiptoon.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake package: find_package(chiptoon 0.1) gives chiptoon::chiptoon (shared)
# and chiptoon::chiptoon_static.
install(EXPORT chiptoonTargets NAMESPACE chiptoon:: DESTINATION ${CHIPTOON_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/chiptoonConfig.cmake.in
  ${CMAKE_BINARY_DIR}/chiptoonConfig.cmake INSTALL_DESTINATION ${CHIPTOON_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/chiptoonConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/chiptoonConfig.cmake ${CMAKE_BINARY_DIR}/chiptoonConfigVersion.cmake
  DESTINATION ${CHIPTOON_CMAKE_DIR})

# Man pages and the changelog go out compressed, as man(1) and Debian expect;
# -n keeps the build time out of the files.
find_program(GZIP_PROGRAM gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(COMPRESSED_DOCS)
foreach(page ${CMAKE_SOURCE_DIR}/man/chiptoon.1 ${CMAKE_SOURCE_DIR}/man/chiptoon-render.1
    ${CMAKE_BINARY_DIR}/changelog)
  get_filename_component(pageName ${page} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/compressed/${pageName}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND ${GZIP_PROGRAM} -9n -c ${page} > ${compressed}
    DEPENDS ${page} VERBATIM)
  list(APPEND COMPRESSED_DOCS ${compressed})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${COMPRESSED_DOCS})
install(FILES ${CMAKE_BINARY_DIR}/compressed/chiptoon.1.gz ${CMAKE_BINARY_DIR}/compressed/chiptoon-render.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The documentation folder: what a user reads, the licence in Debian's
# machine-readable form, and the demo song, so that nothing needs the
# source tree after installing.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_SOURCE_DIR}/songs/chiptoon-demo.ym
  ${CMAKE_BINARY_DIR}/compressed/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian package: ./package.sh, or cpack -G DEB in a build folder.
set(CPACK_PACKAGE_NAME chiptoon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "chiptoon developers <dev@chiptoon.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal player for Atari ST chip-music songs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "chiptoon plays YM2149 register dumps (YM2! to YM6!), Digi-Mix and
sample-tracker songs, plain or LHA-packed, with a bit-exact integer
emulation of the sound chip, in an 80 x 13 terminal panel. chiptoon-render
renders a song to a WAV file or raw samples. The package also carries the
song library libchiptoon with its C header, pkg-config file and CMake
package.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://chiptoon.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The library's directory needs ldconfig run after the package's files land.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
