# Sanitizer builds instrument everything, JUCE included, so that a race or a
# memory error inside a framework call made by our code is still seen.
if(NEL_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(NEL_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT NEL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "NEL_SANITIZE must be empty, 'address' or 'thread'")
endif()

# The debug information of a Debug build (NelJuce.cmake's flags take it too).
# A sanitizer's report needs functions, files and lines (inlined calls
# included), and its suppressions name functions: nothing of the variables or
# types that full debug information adds, which takes time to make and to link.
set(NEL_DEBUG_INFO -g)
if(NOT NEL_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(NEL_DEBUG_INFO -gline-tables-only)
    set(CMAKE_C_FLAGS_DEBUG "${NEL_DEBUG_INFO}")
    set(CMAKE_CXX_FLAGS_DEBUG "${NEL_DEBUG_INFO}")
endif()
