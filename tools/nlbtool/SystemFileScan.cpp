#include "SystemFileScan.h"

SystemFileScan SystemFileScan::read(juce::InputStream& stream)
{
    SystemFileScan scan;
    scan.fileSize = stream.getTotalLength();
    for (;;)
    {
        ScannedBlock block;
        block.offset = seekStream(stream, 0, 0);
        char errorText[engineTextSize] = {};
        if (!readSystemFileHeader(stream, block.info, errorText))
        {
            scan.failed = true;
            scan.failedBlock = int(scan.blocks.size()) + 1;
            scan.failedOffset = block.offset;
            scan.failure = errorText;
            scan.bytesLeftAtFailure = scan.fileSize - block.offset;
            return scan;
        }
        scan.blocks.push_back(block);
        if (block.info.isLastBlock)
            return scan;
        seekStream(stream, block.info.dataSize, 0);
    }
}
