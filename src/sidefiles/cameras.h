#pragma once

#include <cstdint>

void reverse_cameras(std::uint8_t* image, std::int32_t size);
