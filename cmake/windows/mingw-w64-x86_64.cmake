# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix threads, which
# std::thread and JUCE's threads need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NEL_MINGW_TRIPLE}-windres)

# JUCE's generated resource script includes ours by a quoted path; windres's
# default preprocessor pipe loses the quotes, a temporary file keeps them.
set(CMAKE_RC_FLAGS_INIT "--use-temp-file")

# Libraries and headers come from MinGW's root and from the folder where the
# build script installs the image codecs (NEL_WINDOWS_DEPS); programs, such
# as JUCE's juceaide, run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${NEL_MINGW_TRIPLE} ${NEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler checks run in projects of their own; they need the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NEL_WINDOWS_DEPS)

# The executable is linked statically (it then needs only Windows' own DLLs),
# so zlib is MinGW's static library, not its import library.
set(ZLIB_USE_STATIC_LIBS ON)
