/*
 * Sends trace lines through the console and the JSON report, both writing to one temporary stream,
 * and requires the fastest pass to take less than StandardOutputTrace::longestHoldMs.
 */
#include "ConsoleReport.h"
#include "JsonReport.h"
#include "StandardOutputCapture.h"

#include "engine/StandardOutputTrace.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST(NelUpdateTrace, BothReportsPassTheTraceOnBeforeEachWait)
{
    std::FILE* shown = std::tmpfile();
    ASSERT_NE(shown, nullptr);
    ConsoleReport console(shown, false, 80);
    JsonReport json(shown);
    struct Case
    {
        const char* name;
        RunReport& report;
    };
    const Case cases[] = {{"console", console}, {"--json", json}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const double fastest =
            fastestPassOnMs([&](const std::string& line) { c.report.writeTraceLine(line); },
                            [&] { c.report.passOnChanges(); });
        // A negative time means a line did not arrive; it would also satisfy the upper bound, so
        // the test stops here.
        ASSERT_GE(fastest, 0.0) << "a line did not come";
        EXPECT_LT(fastest, StandardOutputTrace::longestHoldMs);
    }
    std::fclose(shown);
}
