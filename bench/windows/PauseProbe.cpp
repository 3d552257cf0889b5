// How long a 2 ms pause takes on Windows: JUCE's sleep (what the pause
// reference and, before, the engine's pause used) and the engine's wait to a
// deadline (waitUntilPrecisePoint). A console program on juce_core alone, so
// that it cross-builds without the rest of the product; scripts/bench
// --windows-pause builds it with MinGW and runs it under Wine.

#include "engine/PreciseWait.h"

#include <juce_core/juce_core.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int pauses = 1000;
constexpr double pauseMs = 2.0;

void report(const char* what, const std::function<void()>& pause)
{
    std::vector<double> taken;
    taken.reserve(pauses);
    for (int i = 0; i < pauses; ++i)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        pause();
        taken.push_back(juce::Time::getMillisecondCounterHiRes() - start);
    }
    double sum = 0.0;
    for (const double each : taken)
        sum += each;
    std::sort(taken.begin(), taken.end());
    const auto at = [&taken](double share) { return taken[static_cast<size_t>(share * (taken.size() - 1))]; };
    std::printf("%-44s mean %.3f ms  min %.3f  median %.3f  p90 %.3f  p99 %.3f  max %.3f  pace %.3f\n", what,
                sum / pauses, taken.front(), at(0.5), at(0.9), at(0.99), taken.back(),
                pauseMs * pauses / sum);
}

bool highResolutionTimerAvailable()
{
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002, TIMER_ALL_ACCESS);
    if (timer == nullptr)
        return false;
    CloseHandle(timer);
    return true;
}
} // namespace

int main()
{
    // JUCE's start-up asks for a 1 ms timer period (timeBeginPeriod) before main.
    std::printf("%d pauses of %.0f ms each; timer of high resolution: %s\n", pauses, pauseMs,
                highResolutionTimerAvailable() ? "yes" : "no (the engine sleeps whole milliseconds)");
    report("juce::Thread::sleep(2)", [] { juce::Thread::sleep(2); });
    report("Sleep(2)", [] { Sleep(2); });
    report("sleep(ceil(left)) to a 2 ms deadline (before)",
           []
           {
               const double deadline = juce::Time::getMillisecondCounterHiRes() + pauseMs;
               for (double left = pauseMs; left > 0.0;
                    left = deadline - juce::Time::getMillisecondCounterHiRes())
                   juce::Thread::sleep(static_cast<int>(std::ceil(left)));
           });
    report("waitUntilPrecisePoint, 2 ms deadline (now)",
           [] { waitUntilPrecisePoint(juce::Time::getMillisecondCounterHiRes() + pauseMs); });
    return 0;
}
