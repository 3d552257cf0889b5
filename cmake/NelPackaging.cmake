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
set(CPACK_PACKAGE_DESCRIPTION "NelSystemUpdater shows one window with one button: it finds the device \
by its MIDI port names, reads the system file (*.nlb) placed beside it, and installs it into the device. \
The package also holds nlbtool, which inspects, checks and makes system files.")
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
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

include(CPack)
