#pragma once
#include <string_view>

#include "shell/manifest.hpp"

namespace velkamo::shell {

// The pixels of a PNG image as 8-bit RGBA rows (an alpha channel is added
// when the image has none). Throws std::runtime_error naming the reason.
RgbaImage decode_png(std::string_view png);

}  // namespace velkamo::shell
