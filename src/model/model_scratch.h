#pragma once
// The blocks that the model converters work in, owned by the caller and handed to every
// conversion: set up once and reused from one model to the next, so that no converter keeps
// state of its own between calls. One scratch serves one conversion at a time.

#include "model/cell_replay.h"
#include "model/primitive_walk.h"

namespace trackrev {

struct ModelScratch {
    WalkState walk;
    OffsetSet visited;  // the visited set of one pass
    CellReplay replay;  // the track model's only
};

}  // namespace trackrev
