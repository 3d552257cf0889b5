#include "engine/DeviceLock.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace
{
constexpr const char* lockNamePrefix = "NelSystemUpdater-port-";
// Enough of the identifier to be read in a listing of the system's names.
constexpr int readablePartLength = 48;

juce::String readablePart(const juce::String& identifier)
{
    juce::String text;
    for (auto character : identifier)
    {
        if (text.length() >= readablePartLength)
            break;
        text += juce::CharacterFunctions::isLetterOrDigit(character) && character < 0x80
                    ? juce::String::charToString(character)
                    : juce::String("_");
    }
    return text;
}

/** The outcome of holding one name. */
struct HoldAttempt
{
    DeviceClaim::Status status = DeviceClaim::Status::failed;
    juce::String failure;
};

#if !JUCE_WINDOWS
HoldAttempt failedWith(const char* what)
{
    const int error = errno;
    return {DeviceClaim::Status::failed, juce::String(what) + ": " + juce::String(std::strerror(error))};
}
#endif
} // namespace

//==============================================================================
#if JUCE_LINUX

// A Unix socket bound to a name in the abstract namespace: the kernel refuses
// the name to every other socket on the machine while this one lives, whoever
// owns it, and frees it when the last descriptor closes, which the end of the
// process does however it ends. No file is made, so none can be planted.
class DeviceLock::Hold
{
public:
    HoldAttempt take(const juce::String& name)
    {
        socketHandle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socketHandle < 0)
            return failedWith("socket");

        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path[0] stays 0: the abstract namespace. The name is ASCII and short.
        const auto utf8 = name.toStdString();
        const size_t length = std::min(utf8.size(), sizeof(address.sun_path) - 1);
        std::memcpy(address.sun_path + 1, utf8.data(), length);
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);

        if (::bind(socketHandle, reinterpret_cast<const sockaddr*>(&address), size) == 0)
            return {DeviceClaim::Status::taken, {}};
        if (errno == EADDRINUSE)
            return {DeviceClaim::Status::heldElsewhere, {}};
        return failedWith("bind");
    }

    ~Hold()
    {
        if (socketHandle >= 0)
            ::close(socketHandle);
    }

private:
    int socketHandle = -1;
};

//==============================================================================
#elif JUCE_WINDOWS

// A mutex in the global namespace: one name for every session and user of the
// machine, gone when the last handle closes, which the end of the process does.
// Its existence is the claim; it is never waited on.
class DeviceLock::Hold
{
public:
    HoldAttempt take(const juce::String& name)
    {
        const juce::String globalName = "Global\\" + name;
        handle = ::CreateMutexW(nullptr, FALSE, globalName.toWideCharPointer());
        const DWORD error = ::GetLastError();
        if (handle != nullptr && error != ERROR_ALREADY_EXISTS)
            return {DeviceClaim::Status::taken, {}};

        // Another user's mutex of this name cannot be opened at all: it is held.
        if (handle != nullptr || error == ERROR_ACCESS_DENIED)
            return {DeviceClaim::Status::heldElsewhere, {}};
        return {DeviceClaim::Status::failed, "CreateMutex: error " + juce::String(static_cast<int>(error))};
    }

    ~Hold()
    {
        if (handle != nullptr)
            ::CloseHandle(handle);
    }

private:
    HANDLE handle = nullptr;
};

//==============================================================================
#else

// Where the system has no anonymous machine-wide name, a lock file in a folder
// only this user may write, opened without following a link. It keeps apart
// this user's copies only.
class DeviceLock::Hold
{
public:
    HoldAttempt take(const juce::String& name)
    {
        const auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                .getChildFile("NelSystemUpdater");
        if (!folder.createDirectory())
            return {DeviceClaim::Status::failed, "cannot make " + folder.getFullPathName()};

        const auto path = folder.getChildFile(name).getFullPathName().toStdString();
        fileHandle = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fileHandle < 0)
            return failedWith("open");
        if (::flock(fileHandle, LOCK_EX | LOCK_NB) == 0)
            return {DeviceClaim::Status::taken, {}};
        if (errno == EWOULDBLOCK)
            return {DeviceClaim::Status::heldElsewhere, {}};
        return failedWith("flock");
    }

    ~Hold()
    {
        if (fileHandle >= 0)
            ::close(fileHandle);
    }

private:
    int fileHandle = -1;
};

#endif

//==============================================================================
juce::String DeviceLock::getLockName(const juce::String& portIdentifier)
{
    const auto hash = static_cast<juce::uint64>(portIdentifier.hashCode64());
    return lockNamePrefix + readablePart(portIdentifier) + "-" +
           juce::String::toHexString(static_cast<juce::int64>(hash)).paddedLeft('0', 16);
}

DeviceClaim DeviceLock::claim(const juce::StringArray& portIdentifiers)
{
    std::unique_ptr<DeviceLock> lock(new DeviceLock());
    for (const auto& identifier : portIdentifiers)
        lock->names.addIfNotAlreadyThere(getLockName(identifier));

    // Each name is held by one socket, mutex or open file at a time, within
    // this process as across processes; a name not taken gives back the
    // names taken before it, with the lock.
    for (const auto& name : lock->names)
    {
        auto hold = std::make_unique<Hold>();
        auto attempt = hold->take(name);
        if (attempt.status != DeviceClaim::Status::taken)
            return {attempt.status, nullptr, attempt.failure};
        lock->holds.push_back(std::move(hold));
    }
    return {DeviceClaim::Status::taken, std::move(lock), {}};
}

DeviceLock::~DeviceLock() = default;
