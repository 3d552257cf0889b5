# JUCE's module headers are most of what each of our files compiles (juce_core
# alone preprocesses to over 100,000 lines). They are parsed once per
# configuration into a precompiled header that every target of ours reuses.
#
# Two headers, because a larger one costs each file that loads it more than it
# saves: "core" (juce_core, juce_events) for every target, "gui" (with the
# MIDI devices and the widgets) for the targets that link the window's code.
#
# A missing #include is then hidden by the precompiled header; configuring
# with -DNEL_PRECOMPILED_HEADERS=OFF shows it.
option(NEL_PRECOMPILED_HEADERS "Parse JUCE's module headers once per configuration" ON)

set(NEL_PCH_HEADERS_core
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>)
set(NEL_PCH_HEADERS_gui
    ${NEL_PCH_HEADERS_core}
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_devices/juce_audio_devices.h>
    <juce_gui_basics/juce_gui_basics.h>)

# For the compiler cache (see the top CMakeLists.txt): gcc's preprocessed
# output must name the header, and clang's header must carry no time stamp.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(nel_pch_options -fpch-preprocess)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(nel_pch_options -Xclang -fno-pch-timestamp)
endif()

# nel_pch_host(TIER): a library that only makes the header of TIER, with the
# flags of our own targets, so that theirs may use it.
function(nel_pch_host tier)
    set(source "${CMAKE_BINARY_DIR}/nel_pch_${tier}.cpp")
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// Only the precompiled header of this library is used.\n")
    endif()
    add_library(nel_pch_${tier} STATIC "${source}")
    target_link_libraries(nel_pch_${tier} PRIVATE nel_juce)
    target_precompile_headers(nel_pch_${tier} PRIVATE ${NEL_PCH_HEADERS_${tier}})
    target_compile_options(nel_pch_${tier} PRIVATE ${nel_pch_options})
    nel_warnings(nel_pch_${tier})
endfunction()

# True in OUT when TARGET links LIBRARY, directly or through other targets.
function(nel_links_to target library out)
    set(seen "")
    set(pending "${target}")
    set(found FALSE)
    if(target STREQUAL library)
        set(found TRUE)
    endif()
    while(pending AND NOT found)
        list(POP_FRONT pending current)
        if(current IN_LIST seen OR NOT TARGET "${current}")
            continue()
        endif()
        list(APPEND seen "${current}")
        get_target_property(type "${current}" TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct "${current}" LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface "${current}" INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        if("${library}" IN_LIST links)
            set(found TRUE)
        endif()
        list(APPEND pending ${links})
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every target of ours (those nel_warnings holds to our warnings) below DIR
# that compiles against JUCE reuses one of the headers; not JUCE's application targets, whose own
# definitions (the application's name, its kind) the header was not made with,
# and not a target that sets NEL_PRECOMPILED_HEADERS to OFF.
function(nel_precompile_own_targets dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(own ${target} NEL_OWN_CODE)
        get_target_property(wanted ${target} NEL_PRECOMPILED_HEADERS)
        get_target_property(juceKind ${target} JUCE_TARGET_KIND_STRING)
        if(NOT own OR target MATCHES "^nel_pch_" OR juceKind OR (NOT wanted STREQUAL "wanted-NOTFOUND" AND NOT wanted))
            continue()
        endif()
        nel_links_to(${target} nel_juce juce)
        nel_links_to(${target} nel_ui gui)
        if(NOT juce)
            continue()
        elseif(gui)
            target_precompile_headers(${target} REUSE_FROM nel_pch_gui)
        else()
            target_precompile_headers(${target} REUSE_FROM nel_pch_core)
        endif()
        target_compile_options(${target} PRIVATE ${nel_pch_options})
        # A file that asks the framework's header for its X11 declarations
        # parses that header itself: one parsed beforehand holds none of them.
        get_target_property(sources ${target} SOURCES)
        get_target_property(sourceDir ${target} SOURCE_DIR)
        foreach(source ${sources})
            get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${sourceDir}")
            if(path MATCHES "\\.cpp$" AND EXISTS "${path}")
                file(STRINGS "${path}" asksForX11 REGEX "^#define JUCE_GUI_BASICS_INCLUDE_XHEADERS")
                if(asksForX11)
                    set_source_files_properties("${path}" TARGET_DIRECTORY ${target}
                        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
                endif()
            endif()
        endforeach()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        nel_precompile_own_targets("${subdir}")
    endforeach()
endfunction()

if(NEL_PRECOMPILED_HEADERS)
    nel_pch_host(core)
    nel_pch_host(gui)
endif()
