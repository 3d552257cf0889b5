# LLVM's linker, where the compiler can use it: the test programs each link
# JUCE with its debug information, which the system's default linker takes
# several times longer over. -DNEL_LINKER=default keeps the compiler's own.
set(NEL_LINKER "lld" CACHE STRING "Linker: lld, or default for the compiler's own")
if(NEL_LINKER STREQUAL "lld")
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld NEL_LINKER_LLD_WORKS)
    if(NEL_LINKER_LLD_WORKS)
        add_link_options(-fuse-ld=lld)
    else()
        message(STATUS "lld cannot link for this compiler; the default linker is used")
    endif()
elseif(NOT NEL_LINKER STREQUAL "default")
    message(FATAL_ERROR "NEL_LINKER must be lld or default")
endif()
