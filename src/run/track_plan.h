#pragma once
// What a run does with every file of a track, decided once before anything is written: each entry
// of the folder and each member of the archive, with its new name, its row of the file table and
// whether it is converted, copied or left out (and why). Built from the file table alone; the
// passes, the work done ahead, check mode, the summaries and the page's file list read it, so
// that none of them can disagree with another about a file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/archive_reader.h"
#include "run/file_kinds.h"
#include "run/run_paths.h"
#include "support/files.h"

namespace trackrev {

enum class Fate { converted, copied, left_out };

enum class LeftOutReason {
    none,
    folder,         // a sub-folder
    not_a_file,     // neither a regular file nor a folder
    dropped_name,   // a name that no new track carries (the loose record.ini)
    other_archive,  // a .dat that is not the track's own archive
};

struct PlannedFile {
    std::string name;      // as the folder lists it, or the member's name in the source archive
    std::string new_name;  // in the new track; empty when left out
    const FileKind* kind = nullptr;  // the file table's row; null when none matches (copied)
    Fate fate = Fate::copied;
    LeftOutReason reason = LeftOutReason::none;
    // Loose: the size the listing saw, -1 when not a regular file. Member: its data size.
    std::int64_t size = -1;
    // Loose: the track's own archive, which the archive passes convert. Member: unused.
    bool is_archive = false;
    // Loose: the status could not be had for a reason other than the file being gone; the
    // directory pass fails on it in its turn with `status_error`.
    int status_error = 0;
    // Member: 1 converted before the new directory is written (its size changes), 2 as it is
    // written, 0 copied.
    int archive_pass = 0;
};

struct TrackPlan {
    bool check = false;
    // The folder could not be listed (errno); the directory pass fails with it in its turn,
    // after the archive.
    int list_error = 0;
    std::vector<PlannedFile> loose;  // in the system's listing order, without "." and ".."
    // The track's own files as found in the folder (exact name, else the same ignoring case);
    // empty when absent.
    std::string layout_name;
    std::string archive_name;
    bool has_archive = false;  // the archive was opened: it is converted, and counts as one file
    std::vector<PlannedFile> members;       // in the archive's order; empty without an archive
    std::vector<ArchiveEntry> new_entries;  // the new archive's directory, renamed; sizes set by pass 1
};

// The folder of `paths` listed once, its track files found and its archive opened into `archive`
// (none when there is no archive); fatal when the folder is no track, the archive's directory
// cannot be read, or a member's new name would not fit the archive.
TrackPlan plan_track(const RunPaths& paths, bool check, TrackArchive& archive);

// The track's own file `wanted` (its name and ".trk" or ".dat") in `source_dir`: the exact name
// when it is a regular file, else a regular file of the same name ignoring case, the first in
// byte order (a track made where letter case is not kept); empty when neither.
std::string find_track_file(const std::string& source_dir, const std::string& wanted);

// Makes the plan of `run`'s track and opens its archive (plan_track on the run's own record).
struct TrackRun;
void plan_run(TrackRun& run);

// The new archive's name in the new track.
std::string new_archive_name(const RunPaths& paths);

// The progress label of a planned file: "Converting", "Copying" or, in a check, "Checking".
const char* progress_label(const TrackPlan& plan, const PlannedFile& file);

// The plan as text, a line for each folder entry in the run's order and then one for each archive
// member: fate ("converted", "copied" or "left out"), tab, name, tab, new name ("" when left out),
// tab, the archive's name for a member ("" for a folder entry). What the page lists.
std::string plan_lines(const TrackPlan& plan);

// Why a file the plan leaves out is left out, in a word or two ("folder", "archive of another
// track", ...); "" for a file that is not left out.
std::string left_out_reason(const TrackPlan& plan, const PlannedFile& file);

// Counts of a plan, as its run reports them.
struct PlanCounts {
    int converted = 0;  // loose files; the archive counts as one
    int copied = 0;
    int left_out = 0;
    int members_converted = 0;
    int members_copied = 0;
};
PlanCounts count_plan(const TrackPlan& plan);

}  // namespace trackrev
