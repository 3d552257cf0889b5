#include "core/ProcessContext.h"

namespace
{
ProcessContext& processOwnContext()
{
    // Never destroyed before the process's other statics: a backend it holds
    // may outlive the framework's leak counters.
    static ProcessContext context;
    return context;
}

std::atomic<ProcessContext*>& contextInUse()
{
    static std::atomic<ProcessContext*> inUse{&processOwnContext()};
    return inUse;
}
} // namespace

ProcessContext& getProcessContext()
{
    return *contextInUse().load();
}

ScopedProcessContext::ScopedProcessContext(ProcessContext& context)
    : previous(contextInUse().exchange(&context))
{
}

ScopedProcessContext::~ScopedProcessContext()
{
    contextInUse().store(previous);
}
