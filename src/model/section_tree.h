#pragma once

#include <cstdint>

#include "support/fatal.h"

// The track's own model, fully reversed; the input image is the caller's (its primitive data
// may be changed by the distance pass).
Image convert_track_model(std::uint8_t* image, std::int32_t size);
