#pragma once

#include <cstdio>
#include <string>
#include <vector>

/** The benchmark's output: table rows as they are measured, then one summary
    line per figure. Writes to its own stream, because the engine's trace
    lines go to the standard output. */
class BenchReport
{
public:
    explicit BenchReport(FILE* stream);

    void printHeader();

    /** One row: what was measured, its value and its reference (units in the
        texts), and the ratio that the figure is about. */
    void addRow(const char* figure, const std::string& what, const std::string& measured,
                const std::string& reference, double ratio, const std::string& note = {});

    void addSummary(const std::string& line);
    void printSummaries();

    /** printf into a std::string, bounded. */
    static std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

private:
    FILE* out;
    std::vector<std::string> summaries;
};
