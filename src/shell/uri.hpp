#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velkamo::shell {

struct UriParts {
  std::string scheme;
  std::string host;  // empty when the address names none
};

// The parts of an absolute address (RFC 3986), or nothing when `text` is not one.
std::optional<UriParts> parse_uri(std::string_view text);

}  // namespace velkamo::shell
