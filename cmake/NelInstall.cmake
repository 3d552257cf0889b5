# What a Linux package installs. The product looks for its system file in the
# folder that holds its executable, so it gets a folder of its own instead of
# bin/, where a system file would sit among every other program. The desktop
# entry starts it by its full path: started through a link or a PATH lookup,
# the framework would take the link's folder or the working folder instead.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

include(GNUInstallDirs)

# The prefix the Debian package installs under (its CPack default too).
set(NEL_PACKAGE_PREFIX "/usr")
set(NEL_PRODUCT_INSTALL_DIR "lib/nelsystemupdater")
set(NEL_PRODUCT_INSTALLED_PATH "${NEL_PACKAGE_PREFIX}/${NEL_PRODUCT_INSTALL_DIR}/NelSystemUpdater")
set(NEL_DOC_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/doc/nelsystemupdater")

install(TARGETS NelSystemUpdater RUNTIME DESTINATION "${NEL_PRODUCT_INSTALL_DIR}")

# The command-line tools, one line each, into bin/.
install(TARGETS nlbtool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# nelupdate looks for its system file beside itself, as the product does: it
# shares the product's folder.
install(TARGETS nelupdate RUNTIME DESTINATION "${NEL_PRODUCT_INSTALL_DIR}")

# The desktop entry and the icon in every size the desktop may ask for.
set(nel_desktop_file "${CMAKE_CURRENT_BINARY_DIR}/NelSystemUpdater.desktop")
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/NelSystemUpdater.desktop.in" "${nel_desktop_file}" @ONLY)
install(FILES "${nel_desktop_file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size 16 32 48 64 128 256)
    install(FILES "${PROJECT_SOURCE_DIR}/resources/icon/NelSystemUpdater-${size}.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
        RENAME NelSystemUpdater.png)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/resources/icon/NelSystemUpdater.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# The user guide and the licence.
install(FILES "${PROJECT_SOURCE_DIR}/docs/USER.md" "${PROJECT_SOURCE_DIR}/LICENSE"
    DESTINATION "${NEL_DOC_INSTALL_DIR}")
