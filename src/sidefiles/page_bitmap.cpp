#include "sidefiles/page_bitmap.h"

void flip_page_bitmap(std::uint8_t*, std::int32_t) {}
