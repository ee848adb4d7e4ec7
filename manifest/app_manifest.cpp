#include "manifest/app_manifest.hpp"

#include <sodium.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "build_config.hpp"
#include "manifest/permissions.hpp"
#include "shell/embedded.hpp"
#include "shell/image.hpp"
#include "shell/init_scripts.hpp"

namespace velkamo::manifest {

const char* const kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob: "
    "https:; media-src 'self' asset: http://asset.localhost https://asset.localhost blob: https:; "
    "connect-src 'self' ipc: http://ipc.localhost http://localhost:3300 http://127.0.0.1:3300 https:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'";

namespace {

std::string sha256_source(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

shell::RgbaImage decode_icon(std::string_view png) {
  try {
    return shell::decode_png(png);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("window icon does not decode: ") + e.what());
  }
}

// Appends one source to a directive of the policy, unless it is there already.
std::string with_source(std::string policy, std::string_view directive, std::string_view source) {
  auto at = policy.find(std::string(directive) + " ");
  auto end = policy.find(';', at);
  if (end == std::string::npos) end = policy.size();
  std::string added = " " + std::string(source);
  if ((policy.substr(at, end - at) + " ").find(added + " ") != std::string::npos) return policy;
  policy.insert(end, added);
  return policy;
}

}  // namespace

std::optional<std::string> test_service_origin(std::string_view base) {
  // Loopback only: the setting exists so tests can run a local stand-in on a
  // free port, never to send the pages' traffic elsewhere.
  static const std::regex loopback(R"(^(http://(127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}|localhost|\[::1\]):[0-9]{1,5})(/[A-Za-z0-9._~/-]*)?$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(base.begin(), base.end(), m, loopback)) return std::nullopt;
  return m[1].str();
}

namespace {

// The pages talk to a loopback stand-in of the service, show its pictures and
// play its clips.
std::string with_service(std::string policy, std::string_view base) {
  if (auto origin = test_service_origin(base))
    for (const char* directive : {"connect-src", "img-src", "media-src"})
      policy = with_source(std::move(policy), directive, *origin);
  return policy;
}

}  // namespace

std::string pages_policy(std::string_view dev_service_base) {
  // WebKit's media elements load no custom scheme, so the pages fetch cached
  // media from the asset scheme and play it from a blob URL: the requests of
  // the pages must be allowed to reach that scheme.
  return with_service(with_source(kContentSecurityPolicy, "connect-src", "asset:"), dev_service_base);
}

std::shared_ptr<const shell::PageAssets> embedded_page_assets() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  std::vector<shell::PageAssets::Entry> entries;
  for (const auto& a : embedded::page_assets()) entries.push_back({a.path, a.data, a.size});
  std::vector<shell::ScriptHash> hashes{{shell::ScriptHash::Kind::Script, sha256_source(shell::kIpcInitScript)}};
  return std::make_shared<const shell::PageAssets>(std::move(entries), std::move(hashes));
}

shell::AppManifest create_app_context(std::shared_ptr<const shell::PageAssets> assets) {
  shell::AppManifest m;
  m.product_name = "Velkamo";
  m.version = "0.3.4";
  m.identifier = "com.velkamo.desktop";

  shell::WindowConfig main;
  main.label = "main";
  main.url = "/";
  main.title = "Velkamo";
  main.width = 800;
  main.height = 600;
  main.resizable = false;
  main.transparent = true;
  main.decorations = false;
  main.always_on_top = true;
  main.skip_taskbar = true;
  main.shadow = false;
  m.windows.push_back(main);

  // A development build talks to the loopback stand-in it was built for.
  m.security.content_security_policy = pages_policy(build::kDevServiceBase);
  // Tests point the pages at a stand-in companion service on a free port.
  if (const char* base = std::getenv(kTestServiceBaseVar)) {
    if (test_service_origin(base)) {
      m.security.content_security_policy = with_service(std::move(m.security.content_security_policy), base);
      m.init_scripts.push_back("Object.defineProperty(window, \"__VELKAMO_SERVICE_BASE__\", {value: " +
                               Json(std::string(base)).dump() + "});");
    }
  }
  // Only the two folders of our own files: a scope of "**" would let any
  // script of the pages read every file of the user.
  m.security.asset_scope = {"$APPCONFIG", "$APPCONFIG/**", "$CONFIG/Velkamo", "$CONFIG/Velkamo/**"};

  m.facility_settings = {{"updater",
                          {{"endpoints", {build::kUpdateEndpoint}},
                           {"pubkey", build::kUpdaterPubkey},
                           {"windows", {{"installMode", "passive"}}}}}};

  m.package_info.name = "Velkamo";
  m.package_info.version = shell::SemVer::parse("0.3.4");

  m.default_window_icon = decode_icon(embedded::window_icon_png());
  m.page_assets = std::move(assets);
  install_permissions(m);
  return m;
}

}  // namespace velkamo::manifest
