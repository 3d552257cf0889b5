# The Linux packages (`cpack` in a build folder): a Debian package and a
# .tar.gz of the same installed files (cmake/NelInstall.cmake). The Windows
# zip is put together by scripts/package from the cross-built .exe.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME "NelSystemUpdater")
set(CPACK_PACKAGE_VENDOR "NelSystemUpdater")
set(CPACK_PACKAGE_CONTACT "NelSystemUpdater maintainers <maintainers@nelsystemupdater.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installs new system software into a musical device over USB MIDI")
# Debian shows the description as it stands, a line of it at most 80
# characters: the lines are broken here, each under 80.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "NelSystemUpdater shows one window with one button: it finds the device by"
    "the names of its MIDI ports, reads the system file (*.nlb) placed beside it,"
    "asks the device which version it runs, and installs the newer one."
    "The package holds three programs:"
    " - NelSystemUpdater, the window, in the applications menu;"
    " - nelupdate, the same check and update without a window, for scripts,"
    "   test racks and factory lines (nelupdate install FILE);"
    " - nlbtool, which inspects, checks and makes system files."
    "The user guide, /usr/share/doc/nelsystemupdater/USER.md, explains every"
    "text the window shows.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_FILE_NAME "NelSystemUpdater-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")

# Debian: the package name in lower case, as Debian requires; the file named
# as apt names it (name_version_architecture.deb).
set(CPACK_DEBIAN_PACKAGE_NAME "nelsystemupdater")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
# The libraries the binaries link, as dpkg-shlibdeps finds them, and those the
# framework opens only at run time (X11 and its extensions), which it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2")
# The window needs a font; the framework asks fontconfig for a common sans serif one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

# The archive: unpacked into a folder of its own.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# Each package is one file of the install components that fit it (see
# cmake/NelInstall.cmake); which ones is chosen per generator, as CPack reads
# that file once for each.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_COMPONENTS runtime system-wide)
set(CPACK_ARCHIVE_COMPONENTS runtime licence)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/NelPackagingPerGenerator.cmake")

include(CPack)
