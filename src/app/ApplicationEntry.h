#pragma once

/** Runs the application through the framework's start-up and returns the exit
    code. Says so on standard error and returns non-zero when there is no
    display to open the window on. Entry points of the product and the demo
    call it after any set-up of their own. logOwner names the run's log (its
    first word) and the folder of such logs: the demo's are its own, never
    among the product's. */
int runZarnUpdaterApplication(int argc, const char* argv[], const char* logOwner = "NelSystemUpdater");
