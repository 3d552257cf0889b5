#include "engine/StandardOutputTrace.h"

#include "core/RunLog.h"

#include <cstdio>

void StandardOutputTrace::write(const std::string& line)
{
    // Written as bytes: a name from a file may hold bytes of no encoding.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);

    if (auto* log = RunLog::getCurrent())
        log->writeTraceLine(line);
}
