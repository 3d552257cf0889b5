#include "support/CaseContext.h"

#include "midi/MidiManager.h"

namespace
{
CaseContext* runningCase = nullptr;

juce::File makeScratchFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getChildFile("nel-tests-" + juce::String(juce::Time::currentTimeMillis()) + "-" +
                                    juce::String(juce::Random::getSystemRandom().nextInt(1 << 30)));
    folder.createDirectory();
    return folder;
}

// For files written outside a case; removed when the process ends.
struct ProcessFolder
{
    ~ProcessFolder() { folder.deleteRecursively(); }
    juce::File folder = makeScratchFolder();
};
} // namespace

CaseContext::CaseContext()
{
    runningCase = this;
}

juce::File CaseContext::getCaseFolder()
{
    if (runningCase == nullptr)
    {
        static ProcessFolder processFolder;
        return processFolder.folder;
    }
    if (runningCase->folder == juce::File())
        runningCase->folder = makeScratchFolder();
    return runningCase->folder;
}

CaseContext::~CaseContext()
{
    runningCase = nullptr;
    if (folder != juce::File())
        folder.deleteRecursively();

    // Ports still open would outlive the backend they came from; what they
    // queued would reach the next case.
    auto& midi = *MidiManager::getInstance();
    midi.closePorts();
    midi.takeQueuedMessages();
    midi.takeDroppedCount();
}

void CaseContextListener::OnTestStart(const testing::TestInfo&)
{
    current = std::make_unique<CaseContext>();
}

void CaseContextListener::OnTestEnd(const testing::TestInfo&)
{
    current.reset();
}
