# JUCE's modules, compiled once into one static library that the product, the
# tests, the demo and the benchmarks all link. Each module is one large
# translation unit; compiling it per target would multiply the build time.
add_library(nel_juce STATIC)

# JUCE's recommended configuration flags (juce::juce_recommended_config_flags),
# with the debug information that the build asks for (Sanitizers.cmake).
add_library(nel_config_flags INTERFACE)
target_compile_options(nel_config_flags INTERFACE
    "$<$<CONFIG:Debug>:${NEL_DEBUG_INFO};-O0>"
    $<$<CONFIG:Release>:-O3>)

target_link_libraries(nel_juce
    PRIVATE
        juce::juce_core
        juce::juce_cryptography
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_devices
    PUBLIC
        nel_config_flags)

target_compile_definitions(nel_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        # The tests drive the message loop by hand (runDispatchLoopUntil);
        # the functions exist only when this is on, so the whole build agrees.
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        $<TARGET_PROPERTY:nel_juce,COMPILE_DEFINITIONS>)

target_include_directories(nel_juce SYSTEM
    INTERFACE
        $<TARGET_PROPERTY:nel_juce,INCLUDE_DIRECTORIES>)

set_target_properties(nel_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Debian's JUCE is built without its bundled image codecs; link the system ones.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(nel_juce PUBLIC PNG::PNG JPEG::JPEG)
endif()
