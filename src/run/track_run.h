#pragma once
// Everything one conversion of one track reads and changes, owned by that conversion: nothing of
// it outlives the run or is shared with another.

#include "archive/archive_reader.h"
#include "model/model_scratch.h"
#include "run/progress.h"
#include "run/run_paths.h"
#include "run/track_plan.h"
#include "settings/settings_rewriter.h"
#include "support/image_block.h"
#include "support/track_params.h"

namespace trackrev {

struct TrackRun {
    // Where the run's image blocks come from, on its own thread and on the work ahead's: its own,
    // or one that the caller keeps for its runs one after the other (a batch's worker). First, so
    // that it outlives every block made in it.
    ImageArena own_arena;
    ImageArena* arena = &own_arena;
    RunPaths paths;
    bool check = false;  // every step taken and every file read, nothing created or written
    TrackParams params;  // settled once the layout header is read
    SettingsStats settings;
    TrackArchive archive;
    TrackPlan plan;  // what becomes of each file: read by every pass, never changed after it is made
    Progress progress;
    ModelScratch model_scratch;
    // What the run is converting, for a failure to name: the source path, and the archive member.
    std::string current_file;
    std::string current_member;  // the model converters' blocks, set up once for every model of the run
};

}  // namespace trackrev
