#pragma once

#include <cstdio>

/** True when the stream is a terminal a person reads or types at. */
bool isTerminal(std::FILE* stream);

/** True when both streams are terminals and the same one: what one writes
    lands among what the other draws. */
bool areOneTerminal(std::FILE* a, std::FILE* b);

/** The width of the terminal behind the stream in cells; 80 when unknown. */
int getTerminalWidth(std::FILE* stream);

/** Shows the question (already written) on standard error, then reads one
    answer line from standard input: true for an answer that begins with y or
    Y, false for anything else or for the end of the input. */
bool readYesAnswer();

/** Keeps standard output's file for JSON lines and points standard output at
    standard error from now on, so that the trace, which always goes to
    standard output, cannot break the JSON lines. Returns the JSON stream;
    null (standard output unchanged) when the file cannot be kept. */
std::FILE* divertStandardOutputForJson();
