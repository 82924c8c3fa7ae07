#pragma once
// What one track's conversion did with the source's files, told from its plan: the closing lines
// of a run whose console window would otherwise keep only the last files' progress.

#include <string>
#include <vector>

namespace trackrev {

struct LeftOut {
    enum class What { file, folder, other };  // other: a listed name that is neither
    std::string name;
    What what = What::file;
    std::string reason;  // in a word or two
};

struct RunSummary {
    bool check = false;
    // Loose files of the new track; the track's archive counts as one converted file.
    int converted = 0;
    int copied = 0;
    std::string archive_name;  // the source archive's file name; empty when the track has none
    int members_converted = 0;
    int members_copied = 0;
    std::vector<LeftOut> left_out;  // loose names the new track does not get, in listing order
};

struct TrackPlan;
// What a run that carried out `plan` did.
RunSummary summarize_plan(const TrackPlan& plan);

// The summary as lines of text, starting with an empty line.
std::string summary_text(const RunSummary& summary);

}  // namespace trackrev
