# The install rule of swapwipe (tarnel2, tarnel and TRNSFX.DAT install from their own folders),
# and the .deb package.
#
#   cmake -S . -B build -G Ninja -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build && cmake --install build      (or: cd build && cpack)
#
# The programs look for TRNSFX.DAT and the help file under the prefix they were built for, so
# the package installs into that same prefix.
include(GNUInstallDirs)

if(TARGET swapwipe)
  install(TARGETS swapwipe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnel")
set(CPACK_PACKAGE_CONTACT "Tarnel maintainers <tarnel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Password-based file and e-mail encryption and data wiping")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tarnel encrypts files, text and the clipboard into password-protected archives (binary, "
    "e-mail-safe ASCII with split files, self-extracting), opens and extracts them again, and "
    "wipes files, file slack and free drive space. The package holds the desktop program "
    "tarnel2, the command-line program tarnel, the self-extracting stub and swapwipe.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop program needs a platform plugin to show its window at all.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The programs are stripped; TRNSFX.DAT is not: its recorded length must stay its size.
set(CPACK_STRIP_FILES "${CMAKE_INSTALL_BINDIR}/tarnel2;${CMAKE_INSTALL_BINDIR}/tarnel;${CMAKE_INSTALL_BINDIR}/swapwipe")
include(CPack)
