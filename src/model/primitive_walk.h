#pragma once

#include <cstdint>

// Every model but the track's own: distance lists reversed against the track length, in place.
void convert_model_in_place(std::uint8_t* image, std::int32_t size);
