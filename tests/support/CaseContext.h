#pragma once

#include "core/ProcessContext.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

/** A process context of one test case's own: made before the case's fixture
    and ended after it, so that what one case installs (a port backend, a
    clock, an application folder, the run's log, the claims on ports, the
    one-time preparation) is gone for the next. At its end it also leaves the
    MIDI singleton as a new process would find it: no port open,
    nothing queued, the system's arrival clock. */
class CaseContext
{
public:
    CaseContext();
    ~CaseContext();

    ProcessContext& get() { return context; }

    /** A folder of the running case's own for the files it writes, made at
        the first call and deleted with its files when the case ends. Outside
        a case, one folder for the process. */
    static juce::File getCaseFolder();

private:
    ProcessContext context;
    ScopedProcessContext scope{context};
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE(CaseContext)
};

/** Gives every test case of the binary a CaseContext: TestMain appends it to
    googletest's listeners. */
class CaseContextListener : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo&) override;
    void OnTestEnd(const testing::TestInfo&) override;

private:
    std::unique_ptr<CaseContext> current;
};
