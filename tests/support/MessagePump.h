#pragma once

#include <functional>

/** Runs the message loop on the calling (message) thread until the condition
    holds or the time has passed; returns the condition's last value. */
bool pumpMessagesUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for the given time. */
void pumpMessagesFor(int milliseconds);
