#pragma once

#include <juce_core/juce_core.h>

/** Everything the window shows, as the session leaves it after each event.
    The component turns it into widget settings and holds no decision of its
    own; texts are the system's own words, translated where the window's are. */
struct PanelState
{
    /** What the status line's colour says; `unset` leaves the framework's. */
    enum class Tone
    {
        unset,
        normal,
        error,
        success
    };

    /** What a click on the one button does. */
    enum class ButtonRole
    {
        update,
        exit
    };

    juce::StringArray inputNames;
    juce::StringArray outputNames;
    int inputChoice = -1; // -1: nothing chosen
    int outputChoice = -1;

    juce::String fileName; // the hidden file name label's text, copied in at paint
    juce::String targetName;
    juce::String currentVersion;
    juce::String latestVersion;
    juce::String mainText;

    juce::String statusText;
    Tone statusTone = Tone::unset;
    // The part of statusText that is a path, which the line shortens in its
    // middle when the whole does not fit; empty when it names none.
    juce::String statusPath;

    // A log that could not be written, said below the status line once that
    // line says something else (the update's texts, the check's error), so
    // that neither hides the other; empty while the log is written or while
    // the status line itself says it. Its path is shortened as statusPath.
    juce::String logNotice;
    juce::String logNoticePath;

    ButtonRole buttonRole = ButtonRole::update;
    bool buttonEnabled = true;
    bool controlsEnabled = true; // the port lists and the version check toggle

    double progress = 0.0;
    double progressMaximum = 10.0; // a bar needs a range before the engine gives one
    double progressInterval = 1.0;

    // Counters of one-time requests: the component acts once per increase.
    int statusAnnouncements = 0; // tell a screen reader the status line changed
    int buttonFocusRequests = 0; // give the button the keyboard focus if it can take it
};
