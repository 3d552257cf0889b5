#!/bin/sh
# The strip Debian's own packages get (CPack calls it as CMAKE_STRIP for the
# Linux packages): the symbols, and the compiler's notes, which only say
# which compiler built the file.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
