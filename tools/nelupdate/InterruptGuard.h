#pragma once

/** Ctrl-C, Ctrl-\ and the system's other requests to end (SIGTERM, SIGHUP,
    SIGQUIT) end the program at once with 128 + the signal's number, and
    Ctrl-Z (SIGTSTP) suspends it, except while an update runs: then each is
    refused, as the window refuses to quit, with a word on standard error,
    because an interrupted update can leave the device unusable. A closed
    standard output never ends the program either.

    Call once at the very start, before any thread is made: every later
    thread inherits that the signals are blocked, and one thread of this
    guard's own takes them, so that no wait or pause of the update is ever
    cut short by a signal. */
void installInterruptGuard();

/** Runs hook on the guard's thread just before the program ends for a
    request (no update running), with the request's signal number; a parent
    passes the request on to its children so. Null: nothing is run. */
void setBeforeInterruptExit(void (*hook)(int signalNumber));

/** While one exists, an update runs and requests to end are refused. */
class ScopedUpdateInProgress
{
public:
    ScopedUpdateInProgress();
    ~ScopedUpdateInProgress();

    ScopedUpdateInProgress(const ScopedUpdateInProgress&) = delete;
    ScopedUpdateInProgress& operator=(const ScopedUpdateInProgress&) = delete;
};
