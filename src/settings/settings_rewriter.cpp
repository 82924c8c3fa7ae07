#include "settings/settings_rewriter.h"

Image rewrite_settings(const std::uint8_t* image, std::int32_t size) { return Image(image, image + size); }
