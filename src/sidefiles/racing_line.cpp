#include "sidefiles/racing_line.h"

void reverse_racing_line(std::uint8_t*, std::int32_t) {}
