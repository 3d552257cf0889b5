# Our own code builds clean with warnings on; JUCE's sources are not held to it.
function(nel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # Marks the target as ours for the settings every one of ours takes
    # (cmake/NelPrecompiledHeaders.cmake).
    set_property(TARGET ${target} PROPERTY NEL_OWN_CODE TRUE)
endfunction()
