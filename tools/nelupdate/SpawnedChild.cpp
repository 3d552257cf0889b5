/*
 * Runs one child process whose output and error each arrive on a pipe, once written for Windows
 * and once for POSIX. start makes the pipes, launches the child on their write ends and then
 * closes its own copies of these, so that read can see a stream end. Handles owns what lives on
 * after start: the read ends and the child's identity. Destroying it closes the pipes but neither
 * ends the child nor waits for it, so the caller has to call waitForExit.
 */
#include "SpawnedChild.h"

#include <atomic>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#if defined(_WIN32)
struct SpawnedChild::Handles
{
    // Zeroed, so the destructor skips the process and thread handles when CreateProcessW never
    // filled them.
    PROCESS_INFORMATION process{};
    HANDLE output = nullptr;
    HANDLE error = nullptr;

    ~Handles()
    {
        for (HANDLE handle : {output, error, process.hProcess, process.hThread})
            if (handle != nullptr)
                CloseHandle(handle);
    }
};

namespace
{
// The quoting the C runtime's argument splitting undoes: backslashes count
// only before a quote.
std::wstring quoteArgument(const juce::String& argument)
{
    // An argument is always quoted, so spaces and empty arguments survive the child's splitting.
    std::wstring text = L"\"";
    const std::wstring wide = argument.toWideCharPointer();
    size_t backslashes = 0;
    for (const wchar_t c : wide)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: n escaped ones and one that escapes the
        // quote. One backslash and a quote thus come out as three backslashes and the quote;
        // before any other character the count stays as it was.
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    // The closing quote follows, so trailing backslashes are doubled: a folder ending in one
    // backslash gets two, and the quote still closes the argument.
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

bool makePipe(HANDLE& readEnd, HANDLE& writeEnd)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return false;
    // Both ends were created inheritable; the child gets only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}
} // namespace

std::unique_ptr<SpawnedChild> SpawnedChild::start(const juce::File& executable,
                                                  const juce::StringArray& arguments)
{
    auto handles = std::make_unique<Handles>();
    HANDLE outputWrite = nullptr, errorWrite = nullptr;
    if (!makePipe(handles->output, outputWrite) || !makePipe(handles->error, errorWrite))
        return nullptr;

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The null device must be inheritable too, as the child uses the handle itself; its reads end
    // at once.
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    std::wstring commandLine = quoteArgument(executable.getFullPathName());
    for (const auto& argument : arguments)
        commandLine += L" " + quoteArgument(argument);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = outputWrite;
    startup.hStdError = errorWrite;
    // CreateProcessW may write into the command line, so it gets a zero-terminated buffer of its
    // own.
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(0);
    // Handle inheritance must be on for the three standard handles to reach the child. The new
    // process group takes the child's process id as its own, which passOnEndRequest relies on.
    const BOOL started =
        CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                       nullptr, &startup, &handles->process);
    // Closed at once, so that the next child started inherits none of these.
    CloseHandle(outputWrite);
    CloseHandle(errorWrite);
    if (nothing != INVALID_HANDLE_VALUE)
        CloseHandle(nothing);
    if (!started)
        return nullptr;

    return std::unique_ptr<SpawnedChild>(new SpawnedChild(std::move(handles)));
}

size_t SpawnedChild::read(Stream stream, char* buffer, size_t size)
{
    DWORD got = 0;
    const HANDLE handle = stream == Stream::output ? handles->output : handles->error;
    // ReadFile fails once the last write end is closed; that and any other failure come back as 0,
    // the end of the stream.
    if (!ReadFile(handle, buffer, static_cast<DWORD>(size), &got, nullptr))
        return 0;
    return got;
}

int SpawnedChild::waitForExit()
{
    WaitForSingleObject(handles->process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handles->process.hProcess, &code);
    return static_cast<int>(code);
}

void SpawnedChild::passOnEndRequest(int)
{
    // Ctrl-C is disabled in a new process group, so Ctrl-Break is sent whatever signal number was
    // given.
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, handles->process.dwProcessId);
}
#else
struct SpawnedChild::Handles
{
    pid_t process = -1;
    // Set once the child is reaped: its number may then be another's.
    std::atomic<bool> reaped{false};
    int output = -1;
    int error = -1;

    ~Handles()
    {
        for (int descriptor : {output, error})
            if (descriptor >= 0)
                close(descriptor);
    }
};

namespace
{
// Holds the spawn actions and attributes for the length of start, and frees them on each way out.
struct SpawnSettings
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSettings(int outputWrite, int errorWrite)
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The copies dup2 makes do not carry the close-on-exec flag, so the child keeps 1 and 2
        // while the pipe descriptors themselves close.
        posix_spawn_file_actions_adddup2(&actions, outputWrite, 1);
        posix_spawn_file_actions_adddup2(&actions, errorWrite, 2);

        // The parent's threads block the requests to end (its guard takes
        // them); the child starts with none blocked, and in its own group.
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Group 0 means a new group numbered as the child's own process id.
        posix_spawnattr_setpgroup(&attributes, 0);
        // Without these flags posix_spawn would ignore the mask and the group set above.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }

    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Both ends close on exec: no other child keeps this one's pipes open.
bool makePipe(int ends[2])
{
    // pipe2 sets the flag as it creates the pipe, so a spawn on another thread cannot come in
    // between.
    return pipe2(ends, O_CLOEXEC) == 0;
}
} // namespace

std::unique_ptr<SpawnedChild> SpawnedChild::start(const juce::File& executable,
                                                  const juce::StringArray& arguments)
{
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    // The -1 values show which ends were opened: when only the second pipe fails, the first one's
    // two ends are closed here.
    if (!makePipe(outputPipe) || !makePipe(errorPipe))
    {
        for (int descriptor : {outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1]})
            if (descriptor >= 0)
                close(descriptor);
        return nullptr;
    }

    const auto path = executable.getFullPathName().toStdString();
    std::vector<std::string> words{path};
    for (const auto& argument : arguments)
        words.push_back(argument.toStdString());
    // argv points into the strings of words, so it is filled only after words has its final size;
    // a later push_back could move them.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    auto handles = std::make_unique<Handles>();
    // From here the read ends belong to handles, which closes them if the spawn fails.
    handles->output = outputPipe[0];
    handles->error = errorPipe[0];
    const SpawnSettings settings(outputPipe[1], errorPipe[1]);
    // posix_spawn returns its error number instead of setting errno, and takes the path as given
    // without searching PATH.
    const int failed = posix_spawn(&handles->process, path.c_str(), &settings.actions, &settings.attributes,
                                   argv.data(), environ);
    // While the parent held a write end, read would never see the end of the stream, even after
    // the child had gone.
    close(outputPipe[1]);
    close(errorPipe[1]);
    if (failed != 0)
        return nullptr;

    return std::unique_ptr<SpawnedChild>(new SpawnedChild(std::move(handles)));
}

size_t SpawnedChild::read(Stream stream, char* buffer, size_t size)
{
    const int descriptor = stream == Stream::output ? handles->output : handles->error;
    // A signal can interrupt the read before any byte came; that is no end of the stream, so it is
    // tried again.
    for (;;)
    {
        const auto got = ::read(descriptor, buffer, size);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            return 0;
    }
}

int SpawnedChild::waitForExit()
{
    int status = 0;
    // Only an interrupted wait is repeated. A second call after the child was reaped fails and
    // gives -1.
    while (waitpid(handles->process, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    handles->reaped = true;
    // A child that exits with 3 gives 3; one ended by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void SpawnedChild::passOnEndRequest(int signalNumber)
{
    // The positive process id addresses the child alone, not the rest of its group.
    if (!handles->reaped)
        kill(handles->process, signalNumber);
}
#endif

SpawnedChild::SpawnedChild(std::unique_ptr<Handles> handlesToUse) : handles(std::move(handlesToUse)) {}

// Defined here because the unique_ptr can delete Handles only where that type is complete.
SpawnedChild::~SpawnedChild() = default;
