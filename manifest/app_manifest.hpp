#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "shell/manifest.hpp"

namespace velkamo::manifest {

// The policy the pages run under, character for character.
extern const char* const kContentSecurityPolicy;

// Tests and development only: a loopback base URL of a stand-in companion
// service that replaces the pages' built-in one; unset in normal use.
inline constexpr const char* kTestServiceBaseVar = "VELKAMO_TEST_SERVICE_BASE";
// The origin of such a base ("http://127.0.0.1:41234"), or nothing when it is
// not a plain loopback http address.
std::optional<std::string> test_service_origin(std::string_view base);

// The policy the pages run under: the stored one, with the asset scheme
// admitted for requests, and, in a development build, the loopback stand-in of
// the service at `dev_service_base` (empty in a release build, and a base
// that is not loopback adds nothing).
std::string pages_policy(std::string_view dev_service_base);

// Builds the whole application description from constants.
shell::AppManifest create_app_context(std::shared_ptr<const shell::PageAssets> assets);

// The page-asset set compiled into the program, with the hashes of the
// scripts the shell places in every page.
std::shared_ptr<const shell::PageAssets> embedded_page_assets();

}  // namespace velkamo::manifest
