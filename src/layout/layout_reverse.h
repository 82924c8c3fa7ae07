#pragma once
// The layout of the same track driven the other way round, in place.

#include <cstdint>

void reverse_layout(std::uint8_t* image, std::int32_t size);
