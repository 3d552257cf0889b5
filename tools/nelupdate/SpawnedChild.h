#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** A child process with its standard input from the null device and its
    standard output and standard error each on a pipe of its own, in a
    process group of its own, so that a Ctrl-C at the terminal reaches only
    the parent, which decides what the children are told. */
class SpawnedChild
{
public:
    enum class Stream
    {
        output,
        error
    };

    /** Starts executable with the arguments; null when it cannot be started. */
    static std::unique_ptr<SpawnedChild> start(const juce::File& executable,
                                               const juce::StringArray& arguments);

    ~SpawnedChild();

    /** Blocks until some bytes of the stream came (at most size); 0 once the
        child has closed it. Each stream may be read on a thread of its own. */
    size_t read(Stream stream, char* buffer, size_t size);

    /** Blocks until the child has ended; its exit code (128 + the signal
        that ended it). Call once. */
    int waitForExit();

    /** Passes a request to end on to the child (the signal on POSIX, a
        Ctrl-Break on Windows); the child decides whether it ends. */
    void passOnEndRequest(int signalNumber);

    SpawnedChild(const SpawnedChild&) = delete;
    SpawnedChild& operator=(const SpawnedChild&) = delete;

    struct Handles;

private:
    explicit SpawnedChild(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles;
};
