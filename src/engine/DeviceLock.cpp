#include "engine/DeviceLock.h"

#include <mutex>
#include <set>

namespace
{
constexpr const char* lockNamePrefix = "NelSystemUpdater-port-";
// Enough of the identifier to be read in a listing of the lock files.
constexpr int readablePartLength = 48;

// Names held by this process. The operating system's lock does not always keep
// a process from taking its own lock twice (POSIX record locks belong to the
// process), so a second claim from the same process is refused here.
struct HeldNames
{
    std::mutex mutex;
    std::set<juce::String> names;
};

// Never destroyed: a lock kept until the process ends is given back during
// static destruction, in an order no translation unit controls.
HeldNames& heldNames()
{
    static auto* held = new HeldNames();
    return *held;
}

bool reserve(const juce::StringArray& names)
{
    auto& held = heldNames();
    const std::lock_guard<std::mutex> guard(held.mutex);
    for (const auto& name : names)
        if (held.names.count(name) != 0)
            return false;
    for (const auto& name : names)
        held.names.insert(name);
    return true;
}

void release(const juce::StringArray& names)
{
    auto& held = heldNames();
    const std::lock_guard<std::mutex> guard(held.mutex);
    for (const auto& name : names)
        held.names.erase(name);
}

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
} // namespace

juce::String DeviceLock::getLockName(const juce::String& portIdentifier)
{
    const auto hash = static_cast<juce::uint64>(portIdentifier.hashCode64());
    return lockNamePrefix + readablePart(portIdentifier) + "-" +
           juce::String::toHexString(static_cast<juce::int64>(hash)).paddedLeft('0', 16);
}

std::unique_ptr<DeviceLock> DeviceLock::take(const juce::StringArray& portIdentifiers)
{
    juce::StringArray names;
    for (const auto& identifier : portIdentifiers)
        names.addIfNotAlreadyThere(getLockName(identifier));

    if (!reserve(names))
        return nullptr;

    std::unique_ptr<DeviceLock> claim(new DeviceLock());
    claim->names = names;
    for (const auto& name : names)
    {
        auto lock = std::make_unique<juce::InterProcessLock>(name);
        // No waiting: a copy that finds the device taken says so at once.
        if (!lock->enter(0))
            return nullptr; // the claim's destructor gives back what it took
        claim->locks.push_back(std::move(lock));
    }
    return claim;
}

DeviceLock::~DeviceLock()
{
    for (auto& lock : locks)
        lock->exit();
    locks.clear();
    release(names);
}
