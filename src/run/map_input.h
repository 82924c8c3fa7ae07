#pragma once
// The map's input read from a track folder as a run reads it.

#include <optional>
#include <string>

#include "map/track_map.h"
#include "run/run_paths.h"

namespace trackrev {

// The loose layout first, then the archive's member, refused with the run's messages (in a run's
// order) when the reverser would refuse it. `paths` needs its source directory and track name only.
TrackInput load_track_input(const RunPaths& paths);

// The settings file of the track in `source_dir`: the loose track.ini, else the archive member of
// that name; none when neither can be read.
// `archive_name`: the archive as the folder spells it (find_track_file); empty: the track's name
// and ".dat".
std::optional<std::string> load_track_settings(const std::string& source_dir, const std::string& track_name,
                                               const std::string& archive_name = {});
// The archive's track.ini alone; none when there is none or it cannot be read.
std::optional<std::string> archive_settings(const std::string& source_dir, const std::string& track_name,
                                            const std::string& archive_name = {});

}  // namespace trackrev
