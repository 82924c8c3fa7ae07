#include "model/primitive_walk.h"

void convert_model_in_place(std::uint8_t*, std::int32_t) {}
