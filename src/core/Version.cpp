#include "core/Version.h"

// Set by the build from the project's version, so no file spells it twice.
const char* getVersionString()
{
    return NEL_VERSION_STRING;
}
