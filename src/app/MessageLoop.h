#pragma once

/** Runs the framework's message loop on the message thread until the
    application's quit message has been handled. On X11 it also hands to the
    framework's own handler, before every sleep, the window system's events
    that an Xlib call has already read off the display's connection: the
    framework's loop looks only at the connection itself, so such an event (a
    close request, say) would wait for the next traffic from the display,
    which an idle window may never get. */
void runMessageLoop();

/** The framework's start-up and shutdown of the application object that
    juce::JUCEApplicationBase::createInstance makes, around runMessageLoop;
    returns the exit code. Takes the place of juce::JUCEApplicationBase::main,
    without the command line, which the application does not read. */
int runApplicationWithMessageLoop();
