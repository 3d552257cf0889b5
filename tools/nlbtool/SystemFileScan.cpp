/*
 * Runs the updater's whole-file check on a stream and copies its verdict into the plain fields of
 * a scan. A refused header also fills the failure fields; other findings stay in the verdict.
 */
#include "SystemFileScan.h"

namespace
{
bool isReaderFault(SystemFileFault fault)
{
    return fault == SystemFileFault::unreadableHeader || fault == SystemFileFault::missingData ||
           fault == SystemFileFault::partialBlock;
}
} // namespace

SystemFileScan SystemFileScan::read(juce::InputStream& stream)
{
    SystemFileScan scan;
    scan.verdict = checkSystemFile(stream);
    scan.blocks = scan.verdict.blocks;
    scan.fileSize = scan.verdict.fileSize;

    // The check stops at the first header the reader refuses: its last finding then.
    const auto& findings = scan.verdict.findings;
    // Looking at the last finding is enough, and an empty list must be ruled out first.
    if (!findings.empty() && isReaderFault(findings.back().fault))
    {
        const auto& refusal = findings.back();
        scan.failed = true;
        scan.failedBlock = refusal.block;
        scan.failedOffset = refusal.offset;
        scan.failure = refusal.fault == SystemFileFault::partialBlock ? headerTooShortText : refusal.reason;
    }
    return scan;
}
