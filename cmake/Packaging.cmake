# Installation of what no program folder installs itself (swapwipe, the manual pages, the
# package's documents, the AppStream metadata), and the .deb package (cpack). tools/package
# builds the package as a Debian package is built: Debian's hardening flags, a complete build.
#
#   cmake -S . -B build -G Ninja -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build && cmake --install build      (or: cd build && cpack -G DEB)
#
# The programs look for TRNSFX.DAT and the help file under the prefix they were built for, so
# the package installs into that same prefix.
include(GNUInstallDirs)

if(TARGET swapwipe)
  install(TARGETS swapwipe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages, compressed as Debian installs them.
set(TARNEL_MAN_PAGES tarnel.1 swapwipe.1)
if(TARNEL_BUILD_GUI)
  list(APPEND TARNEL_MAN_PAGES tarnel2.1)
endif()
set(TARNEL_MAN_OUTPUTS)
foreach(page ${TARNEL_MAN_PAGES})
  set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/${page} > ${output}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page} VERBATIM)
  list(APPEND TARNEL_MAN_OUTPUTS ${output})
endforeach()

# The package's own documents: copyright and changelog (compressed, as policy wants).
set(TARNEL_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${TARNEL_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${TARNEL_CHANGELOG}.gz
                   COMMAND gzip -9 -n -c ${TARNEL_CHANGELOG} > ${TARNEL_CHANGELOG}.gz
                   DEPENDS ${TARNEL_CHANGELOG} VERBATIM)
add_custom_target(tarnel_docs ALL DEPENDS ${TARNEL_MAN_OUTPUTS} ${TARNEL_CHANGELOG}.gz)

install(FILES ${TARNEL_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${TARNEL_CHANGELOG}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnel)
if(TARNEL_BUILD_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/app/data/org.tarnel.Tarnel.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnel developers")
set(CPACK_PACKAGE_CONTACT "Tarnel developers <developers@tarnel.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarnel developers <developers@tarnel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password-based file and e-mail encryption and data wiping")
# Debian's long description (cpack puts the summary above it): lines of at most 80 columns.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarnel encrypts files, text and the clipboard with a password into archives:\n"
    "a binary .trn file, ASCII text for e-mail (optionally split into numbered\n"
    "files) or a self-extracting program. It lists and extracts such archives,\n"
    "also those of its version 1.0, and wipes files, the slack behind files and\n"
    "the free space of a filesystem.\n"
    ".\n"
    "The package holds the desktop program tarnel2, the command-line program\n"
    "tarnel, the self-extracting stub TRNSFX.DAT and swapwipe, a swap-file wiper.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop program needs a platform plugin to show its window at all.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The programs are stripped; TRNSFX.DAT is not: its recorded length must stay its size.
set(CPACK_STRIP_FILES "${CMAKE_INSTALL_BINDIR}/tarnel2;${CMAKE_INSTALL_BINDIR}/tarnel;${CMAKE_INSTALL_BINDIR}/swapwipe")
# Never from a failed or stale build, never without the library dependencies: cpack brings the
# build up to date before it installs anything and stops when that fails.
configure_file(${PROJECT_SOURCE_DIR}/packaging/check_build.cmake
               ${CMAKE_BINARY_DIR}/packaging/check_build.cmake @ONLY)
set(CPACK_INSTALL_COMMANDS "${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/packaging/check_build.cmake")
include(CPack)
