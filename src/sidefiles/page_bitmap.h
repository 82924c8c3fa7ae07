#pragma once

#include <cstdint>

void flip_page_bitmap(std::uint8_t* image, std::int32_t size);
