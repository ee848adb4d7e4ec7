#pragma once
#include <string>
#include <string_view>

#include "shell/manifest.hpp"

namespace velkamo::shell {

struct PageResponse {
  bool found = false;
  std::string served;  // the name of the file that was served
  std::string mime;
  std::string body;
  std::string csp;  // empty for anything but HTML
};

// Answers a request of the app scheme: lookup, the three fallbacks (each
// announced at debug level) and the policy header on HTML.
PageResponse serve_page(const AppManifest& manifest, std::string_view url_path);

std::string mime_for(std::string_view name);

// Percent-decodes; bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace velkamo::shell
