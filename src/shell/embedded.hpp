#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

// Data compiled into the program by the build.
namespace velkamo::embedded {

struct Asset {
  std::string_view path;
  const unsigned char* data;  // one brotli stream
  std::size_t size;
  std::size_t decoded_size;
};

const std::vector<Asset>& page_assets();

// The 32×32 window icon as PNG bytes.
std::string_view window_icon_png();

}  // namespace velkamo::embedded
