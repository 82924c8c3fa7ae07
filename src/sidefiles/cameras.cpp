#include "sidefiles/cameras.h"

void reverse_cameras(std::uint8_t*, std::int32_t) {}
