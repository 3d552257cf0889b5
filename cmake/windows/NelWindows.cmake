# What the Windows build adds to the product (included from src/ once the
# product target exists).

# Debian's JUCE is built without its bundled image codecs; the build script
# cross-builds static ones into NEL_WINDOWS_DEPS, which the toolchain searches.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(nel_juce PUBLIC PNG::PNG JPEG::JPEG)
set_source_files_properties("${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
    DIRECTORY "${PROJECT_SOURCE_DIR}"
    PROPERTIES COMPILE_OPTIONS "-include;${CMAKE_CURRENT_LIST_DIR}/JpegBoolean.h")

# The window's refresh pacing, whether or not the system has a graphics factory.
target_sources(NelSystemUpdater PRIVATE "${PROJECT_SOURCE_DIR}/src/app/RefreshPacingFactory.cpp")

# Only Windows' own DLLs at run time: the MinGW runtime, libstdc++ and
# winpthreads go into the executable.
target_link_options(NelSystemUpdater PRIVATE -static)

# The version information, complete (JUCE's own script leaves fields empty),
# and the application icon.
set(NEL_PRODUCT_NAME "NelSystemUpdater")
set(NEL_ICON_FILE "${PROJECT_SOURCE_DIR}/resources/icon/NelSystemUpdater.ico")
set(nel_rc_file "${CMAKE_CURRENT_BINARY_DIR}/NelSystemUpdaterVersion.rc")
configure_file("${CMAKE_CURRENT_LIST_DIR}/NelSystemUpdater.rc.in" "${nel_rc_file}" @ONLY)
target_compile_definitions(NelSystemUpdater PRIVATE "JUCE_USER_DEFINED_RC_FILE=\"${nel_rc_file}\"")
# windres reports no included files, so the build would not see a change of ours.
get_target_property(nel_generated_sources NelSystemUpdater JUCE_GENERATED_SOURCES_DIRECTORY)
set_source_files_properties("${nel_generated_sources}/resources.rc" PROPERTIES OBJECT_DEPENDS "${nel_rc_file};${NEL_ICON_FILE}")
