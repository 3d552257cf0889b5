#include "engine/SystemFileImage.h"

namespace
{
// Large reads: a file of many megabytes takes a few calls, not millions.
constexpr size_t readChunkBytes = 1024 * 1024;
} // namespace

SystemFileLoad loadSystemFileImage(const juce::File& file)
{
    SystemFileLoad load;
    juce::FileInputStream input(file);
    if (input.failedToOpen())
    {
        load.failure = "cannot be opened: " + input.getStatus().getErrorMessage();
        return load;
    }

    auto image = std::make_shared<SystemFileImage>();
    image->file = file;
    // Read until the end that the open file really has: a size taken from the
    // path would follow a file renamed over this one.
    for (;;)
    {
        const size_t used = image->bytes.getSize();
        if (used > maxSystemFileBytes)
        {
            load.tooLarge = true;
            load.failure = "larger than " + juce::String(static_cast<juce::int64>(maxSystemFileBytes)) +
                           " bytes, the most a system file may hold";
            return load;
        }
        image->bytes.setSize(used + readChunkBytes);
        const int read =
            input.read(static_cast<char*>(image->bytes.getData()) + used, static_cast<int>(readChunkBytes));
        image->bytes.setSize(used + static_cast<size_t>(std::max(read, 0)));
        if (read <= 0)
            break;
    }
    if (input.getStatus().failed())
    {
        load.failure = "cannot be read: " + input.getStatus().getErrorMessage();
        return load;
    }

    load.image = std::move(image);
    return load;
}
