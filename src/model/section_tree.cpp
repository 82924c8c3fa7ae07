#include "model/section_tree.h"

Image convert_track_model(std::uint8_t* image, std::int32_t size) { return Image(image, image + size); }
