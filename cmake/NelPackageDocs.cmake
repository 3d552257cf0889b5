# The documents a Debian package carries compressed (gzip -9n: no name, no
# time stamp, so that two builds give the same bytes): the changelog, and the
# manual pages of the product and of the command-line tools. The tools' pages
# are made from their own --help and --version by help2man, so that they
# never drift from the programs; the product, which has no command line, has
# a written page. Included by cmake/NelInstall.cmake, after its folders.
option(NEL_MAN_PAGES "Make the manual pages (needs help2man); scripts/package turns it on" OFF)

find_program(NEL_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY "${NEL_PACKAGE_FILES_DIR}")

# nel_compressed_copy(OUTPUT_NAME SOURCE [DEPENDS...]): SOURCE gzipped into
# the package files folder as OUTPUT_NAME.gz.
function(nel_compressed_copy name source)
    set(out "${NEL_PACKAGE_FILES_DIR}/${name}")
    add_custom_command(OUTPUT "${out}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${out}"
        COMMAND "${NEL_GZIP}" -9nf "${out}"
        DEPENDS "${source}" ${ARGN}
        VERBATIM)
endfunction()

nel_compressed_copy(changelog "${PROJECT_SOURCE_DIR}/resources/linux/changelog")
set(nel_package_docs "${NEL_PACKAGE_FILES_DIR}/changelog.gz")
install(FILES "${NEL_PACKAGE_FILES_DIR}/changelog.gz" DESTINATION "${NEL_DOC_INSTALL_DIR}" COMPONENT runtime)

if(NEL_MAN_PAGES)
    find_program(NEL_HELP2MAN help2man REQUIRED)
    # What each tool is, in the one line a manual's NAME section holds.
    set(nel_nelupdate_whatis "install a system file into the device over MIDI, without a window")
    set(nel_nlbtool_whatis "inspect, check and make system files (.nlb)")
    foreach(tool nelupdate nlbtool)
        set(page "${NEL_PACKAGE_FILES_DIR}/${tool}.1")
        add_custom_command(OUTPUT "${page}.gz"
            COMMAND "${NEL_HELP2MAN}" --no-info --section=1 "--name=${nel_${tool}_whatis}"
                "--output=${page}" "$<TARGET_FILE:${tool}>"
            COMMAND "${NEL_GZIP}" -9nf "${page}"
            DEPENDS ${tool}
            VERBATIM)
        list(APPEND nel_package_docs "${page}.gz")
    endforeach()

    configure_file("${PROJECT_SOURCE_DIR}/resources/linux/NelSystemUpdater.1"
        "${CMAKE_CURRENT_BINARY_DIR}/NelSystemUpdater.1" @ONLY)
    nel_compressed_copy(NelSystemUpdater.1 "${CMAKE_CURRENT_BINARY_DIR}/NelSystemUpdater.1")
    list(APPEND nel_package_docs "${NEL_PACKAGE_FILES_DIR}/NelSystemUpdater.1.gz")

    install(FILES "${NEL_PACKAGE_FILES_DIR}/nelupdate.1.gz" "${NEL_PACKAGE_FILES_DIR}/nlbtool.1.gz"
        "${NEL_PACKAGE_FILES_DIR}/NelSystemUpdater.1.gz" DESTINATION "${NEL_MAN1_INSTALL_DIR}" COMPONENT runtime)
endif()

add_custom_target(nel_package_docs ALL DEPENDS ${nel_package_docs})
