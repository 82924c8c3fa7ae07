#include "layout/layout_reverse.h"

void reverse_layout(std::uint8_t*, std::int32_t) {}
