/*
 * Exposes the window icon PNG that the build links in between a start symbol and an end symbol.
 */
#include "shell/embedded.hpp"

extern "C" const unsigned char velkamo_window_icon_png[];
extern "C" const unsigned char velkamo_window_icon_png_end[];

namespace velkamo::embedded {
std::string_view window_icon_png() {
  return {reinterpret_cast<const char*>(velkamo_window_icon_png),
          static_cast<std::size_t>(velkamo_window_icon_png_end - velkamo_window_icon_png)};
}
}  // namespace velkamo::embedded
