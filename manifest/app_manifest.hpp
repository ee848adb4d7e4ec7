#pragma once
#include "shell/manifest.hpp"

namespace velkamo::manifest {

// The policy the pages run under, character for character.
extern const char* const kContentSecurityPolicy;

// Builds the whole application description from constants.
shell::AppManifest create_app_context(std::shared_ptr<const shell::PageAssets> assets);

// The page-asset set compiled into the program, with the hashes of the
// scripts the shell places in every page.
std::shared_ptr<const shell::PageAssets> embedded_page_assets();

}  // namespace velkamo::manifest
