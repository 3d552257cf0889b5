#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The bytes of a system file, read once and whole: what the start-up check
    judges is what the update sends, whatever becomes of the file on disk
    after it was read. */
struct SystemFileImage
{
    juce::File file;
    juce::MemoryBlock bytes;
};

/** No system file is read beyond this size: room for a block of the largest
    28-bit data size and more, and what a machine can hold without strain. */
constexpr size_t maxSystemFileBytes = 512u * 1024u * 1024u;

/** A file read whole, or why it could not be. */
struct SystemFileLoad
{
    std::shared_ptr<const SystemFileImage> image; // null when the file was not read
    bool tooLarge = false;
    juce::String failure; // what went wrong, for the trace
};

/** Reads the file whole, never more than maxSystemFileBytes, and never
    trusting the size the file system gives: the bytes read are the image. */
SystemFileLoad loadSystemFileImage(const juce::File& file);
