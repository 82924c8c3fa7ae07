#pragma once
// The trackrev command: its arguments read, then help, the version, one track or a batch.
// Returns the exit status on success; every failure is a FatalError.

#include <vector>

#include "run/run_summary.h"

namespace trackrev {

// When `summaries` is given, each track converted adds what its run did with its files.
int run_trackrev(int argc, char** argv, std::vector<RunSummary>* summaries = nullptr);

}  // namespace trackrev
