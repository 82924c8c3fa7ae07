#pragma once

#include <cstdint>

#include "support/fatal.h"

// "track.ini" rewritten line by line; the input image is only read.
Image rewrite_settings(const std::uint8_t* image, std::int32_t size);
