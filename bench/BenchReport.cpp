/*
 * Prints each table row as soon as it is measured, while summary lines wait in a list until
 * printSummaries puts them below the table.
 */
#include "BenchReport.h"

#include <cstdarg>

namespace
{
// Room for a note that lists every thread's share.
constexpr int textSize = 2048;
} // namespace

BenchReport::BenchReport(FILE* stream) : out(stream) {}

void BenchReport::printHeader()
{
    // The column widths must match those in addRow, or the headings no longer stand over their
    // values.
    std::fprintf(out, "%-10s %-52s %16s %16s %8s  %s\n", "figure", "case", "measured", "reference", "ratio",
                 "note");
    std::fflush(out);
}

void BenchReport::addRow(const char* figure, const std::string& what, const std::string& measured,
                         const std::string& reference, double ratio, const std::string& note)
{
    std::fprintf(out, "%-10s %-52s %16s %16s %8.3f  %s\n", figure, what.c_str(), measured.c_str(),
                 reference.c_str(), ratio, note.c_str());
    std::fflush(out);
}

void BenchReport::addSummary(const std::string& line)
{
    summaries.push_back(line);
}

void BenchReport::printSummaries()
{
    std::fprintf(out, "\n");
    for (const auto& line : summaries)
        std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

std::string BenchReport::format(const char* pattern, ...)
{
    char text[textSize];
    va_list arguments;
    va_start(arguments, pattern);
    // Longer text is cut to textSize - 1 characters, and vsnprintf still terminates it, so the
    // conversion to std::string stays within the array.
    std::vsnprintf(text, sizeof(text), pattern, arguments);
    va_end(arguments);
    return text;
}
