# Our own code builds clean with warnings on; JUCE's sources are not held to it.
function(nel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
