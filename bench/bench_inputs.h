#pragma once
// Inputs of the microbenchmarks: generated tracks (made once per scale and kept), a track model
// whose primitive graph shares its sub-trees heavily, and a settings file of many checkpoints.

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/fatal.h"
#include "support/track_params.h"
#include "trackgen/trackgen.h"

using namespace trackrev;

// Every file loose, so each converter's input is one file.
const GeneratedTrack& generated_track(int scale, ModelKind model = ModelKind::classic);

const Image& track_file(int scale, std::string_view path, ModelKind model = ModelKind::classic);

// The run's values for the generated track of `scale`.
TrackParams track_params(int scale, ModelKind model = ModelKind::classic);

// The files of the track whose names end in `suffix` (compared without case).
std::vector<const Image*> track_files_ending(int scale, std::string_view suffix, ModelKind model = ModelKind::classic);

// The track model of the dense kind at that scale (1,500 sections per unit), loose.
const Image& dense_track_model(int scale);
// The same with every legal form of the model format mixed in (trackgen --model mixed).
const Image& mixed_track_model(int scale);

// The scale's own track model with about `primitives` more primitives hung from a handle: layers
// of lists, each child shared by several parents, over cells, distance lists and leaves. Each list
// names two children of its own and two more, picked near its own (as a modeller's shared parts
// lie) or, when `scattered`, anywhere in the layer below.
const Image& shared_track_model(int scale, std::int32_t primitives, bool scattered);

// "track.ini" with `checkpoints` checkpoint lines (about 34 bytes each) around the usual keys.
const Image& checkpoint_settings(std::int32_t checkpoints);
