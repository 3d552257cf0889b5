# Read by CPack once for each generator (CPACK_PROJECT_CONFIG_FILE): the
# install components that generator's package holds (cmake/NelPackaging.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL ${CPACK_DEBIAN_COMPONENTS})
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_COMPONENTS_ALL ${CPACK_ARCHIVE_COMPONENTS})
    # An archive of components takes this, not CPACK_INCLUDE_TOPLEVEL_DIRECTORY.
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
