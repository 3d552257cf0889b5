#pragma once

/** The version of the updater and of every tool that comes with it, as
    MAJOR.MINOR.PATCH (e.g. "1.0.0"): the project's one version number. */
const char* getVersionString();
