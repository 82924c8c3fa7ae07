#pragma once
// Where a run's progress text goes: a stream, flushed after every piece as the command line wants
// it, or a string that collects it (a run among others whose output must not interleave).

#include <cstdio>
#include <string>

#include "support/fatal.h"

namespace trackrev {

struct Progress {
    std::FILE* stream = nullptr;  // used when set
    std::string* text = nullptr;  // else appended to, when set; with neither, the text is dropped
};

// One piece of progress, printf-formatted.
void report(const Progress& progress, const char* format, ...) TRACKREV_PRINTF(2, 3);

}  // namespace trackrev
