#pragma once
// The asset scheme: local files for the pages, only from inside the scope.
#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/backend.hpp"
#include "shell/scope.hpp"

namespace velkamo::shell {

// Largest body of one ranged answer; a range asking for more gets this much
// (the Content-Range header tells the client), so a media element seeking in
// a large file never makes us read the whole file.
inline constexpr std::uint64_t kMaxRangeBytes = 4u << 20;

// The content type by file extension (lower or upper case).
std::string_view asset_mime(std::string_view path);

struct ByteRange {
  std::uint64_t first = 0, last = 0;  // inclusive
};
// The first range of a "bytes=" header for a file of `size` bytes. Nothing
// when the header is not a byte range (the whole file is sent then); an
// unsatisfiable range gives first > last.
std::optional<ByteRange> parse_range(std::string_view header, std::uint64_t size);

AssetReply serve_asset(const AssetRequest& request, const PathScope& scope);

}  // namespace velkamo::shell
