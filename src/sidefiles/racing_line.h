#pragma once

#include <cstdint>

void reverse_racing_line(std::uint8_t* image, std::int32_t size);
