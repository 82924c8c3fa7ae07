#pragma once
// `trackrev --batch`: many tracks, each converted exactly as a single run converts it, several at a
// time on threads of their own, reported one line each in a fixed order whatever finishes first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace trackrev {

// One line of the report, settled before any track is converted.
struct BatchTrack {
    std::string source;       // the track directory as shown and as handed to the run
    std::string destination;  // where its new track goes
    bool into = false;        // the destination is handed to the run (--into)
    std::string skip;         // why it is not converted; empty when it is
    std::string refusal;      // a PATH that is neither a track nor a folder of tracks: why
    std::int64_t files = 0;   // the source's files and their bytes, as the report counts them
    std::int64_t bytes = 0;
};

// The tracks of the PATHs in report order: each PATH that is a track directory, else each track
// directory inside it in byte order of the names. Trailing slashes of a PATH are dropped, so that
// "tracks/abcd/" is the track, as a shell's completion writes it.
std::vector<BatchTrack> plan_batch(const std::vector<std::string>& paths, const std::string& into);

enum class TrackOutcome { converted, skipped, failed };

struct TrackResult {
    TrackOutcome outcome = TrackOutcome::skipped;
    std::string progress;  // what a single run would have printed on standard output
    std::string message;   // a failure's message, as a single run prints it on standard error
    std::string file;      // where the failure was met: the source file, and the archive member
    std::string member;
};

// The report's line for one track and the closing summary, each ended by "\n". A failed line names
// the file (and the archive member) where the run stopped; control characters in it are written
// "\xHH", so that each track is one line.
std::string status_line(const BatchTrack& track, const TrackResult& result, bool check);
std::string summary_line(const std::vector<TrackResult>& results, bool check);

// The progress line kept on a terminal: "7/40 tracks, 310/1,420 MB".
std::string progress_line(size_t tracks_done, size_t tracks, std::int64_t bytes_done, std::int64_t bytes);

// Whether the arguments of a program started by a drop in Explorer ask for a batch: several
// folders, or one folder that is not a track but holds tracks.
bool drop_is_batch(const std::vector<std::string>& args);

// The whole batch; the exit status: 0 when no track failed, 1 otherwise.
int run_batch(const CommandLine& command);

}  // namespace trackrev
