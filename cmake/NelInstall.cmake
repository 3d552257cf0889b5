# What a Linux package installs. The product looks for its system file in the
# folder it was started from (its argv[0]), so it gets a folder of its own
# instead of bin/. The package owns only what it ships: an owner never writes
# under /usr. The desktop entry and the PATH start the launcher
# (resources/linux/NelSystemUpdater.in), which starts the product as if from
# ~/NelSystemUpdater, the owner's folder, made by the launcher; dpkg knows
# nothing of it and leaves it alone on removal. The command-line tools go on
# the PATH: there an owner names the file (`nelupdate install FILE`) wherever
# it is.
#
# Three install components, so that each package takes what fits it
# (cmake/NelPackagingPerGenerator.cmake): `runtime` (in both), `system-wide`
# (the .deb only: the desktop entry and the launcher on the PATH name the
# product's full path, which an archive unpacked anywhere cannot know) and
# `licence` (the archive only: the .deb carries it in its copyright file).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

include(GNUInstallDirs)

# The prefix the Debian package installs under (its CPack default too).
set(NEL_PACKAGE_PREFIX "/usr")
set(NEL_PRODUCT_INSTALL_DIR "lib/nelsystemupdater")
set(NEL_PRODUCT_INSTALLED_PATH "${NEL_PACKAGE_PREFIX}/${NEL_PRODUCT_INSTALL_DIR}/NelSystemUpdater")
set(NEL_LAUNCHER_INSTALLED_PATH "${NEL_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR}/NelSystemUpdater")
# Where the launcher has the window look for the system file, as owners are told.
set(NEL_OWNER_FOLDER "~/NelSystemUpdater")
set(NEL_DOC_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/doc/nelsystemupdater")
set(NEL_MAN1_INSTALL_DIR "${CMAKE_INSTALL_MANDIR}/man1")
set(NEL_PACKAGE_FILES_DIR "${CMAKE_CURRENT_BINARY_DIR}/package-files")

install(TARGETS NelSystemUpdater RUNTIME DESTINATION "${NEL_PRODUCT_INSTALL_DIR}" COMPONENT runtime)

# The command-line tools, one line each, into bin/.
install(TARGETS nlbtool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
install(TARGETS nelupdate RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
set(nel_launcher "${CMAKE_CURRENT_BINARY_DIR}/launcher/NelSystemUpdater")
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/NelSystemUpdater.in" "${nel_launcher}" @ONLY)
install(PROGRAMS "${nel_launcher}" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT system-wide)

# The desktop entry and the icon in every size the desktop may ask for.
set(nel_desktop_file "${CMAKE_CURRENT_BINARY_DIR}/NelSystemUpdater.desktop")
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/NelSystemUpdater.desktop.in" "${nel_desktop_file}" @ONLY)
install(FILES "${nel_desktop_file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT system-wide)
foreach(size 16 32 48 64 128 256)
    install(FILES "${PROJECT_SOURCE_DIR}/resources/icon/NelSystemUpdater-${size}.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
        RENAME NelSystemUpdater.png COMPONENT runtime)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/resources/icon/NelSystemUpdater.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT runtime)

# The user guide, the rack and scripting guide, the copyright file Debian
# reads, and the licence.
install(FILES "${PROJECT_SOURCE_DIR}/docs/USER.md" "${PROJECT_SOURCE_DIR}/docs/ENGINEERS.md"
    "${PROJECT_SOURCE_DIR}/resources/linux/copyright"
    DESTINATION "${NEL_DOC_INSTALL_DIR}" COMPONENT runtime)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${NEL_DOC_INSTALL_DIR}" COMPONENT licence)

# The changelog, in Debian's form: its newest entry must be this version, or
# the package would tell of another release than the one it holds.
file(STRINGS "${PROJECT_SOURCE_DIR}/resources/linux/changelog" nel_changelog_top LIMIT_COUNT 1)
if(NOT nel_changelog_top MATCHES "^nelsystemupdater \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "resources/linux/changelog: its newest entry is not version ${PROJECT_VERSION} "
        "(\"${nel_changelog_top}\"); add an entry for this version")
endif()

include(cmake/NelPackageDocs.cmake)
