#pragma once
// Protection of credentials at rest. A protected text is a marked reference:
// either the id of an item in the desktop's secret store (Secret Service), or
// the text sealed with a per-user key that lives outside the data folder, so a
// copied data folder carries nothing usable.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyring.hpp"

namespace velkamo::secret {

inline constexpr std::string_view kMark = "vlk-protected:";
inline constexpr std::string_view kKeyringKind = "keyring:";
inline constexpr std::string_view kBoxKind = "box:";

// The name of the key file in the program's user data directory.
inline constexpr const char* kKeyFileName = "token.key";

// A value or the reason there is none.
struct Outcome {
  std::optional<std::string> value;
  std::string error;
  static Outcome ok(std::string v) { return {std::move(v), {}}; }
  static Outcome fail(std::string e) { return {std::nullopt, std::move(e)}; }
};

using Keyring = platform::Keyring;

class Protector {
 public:
  // `keyring` may be null (no secret store is tried); `key_file` is where the
  // fallback key lives or will be made.
  Protector(std::unique_ptr<Keyring> keyring, std::filesystem::path key_file);

  Outcome protect(const std::string& text);
  // Only values this program marked are ever revealed.
  Outcome reveal(const std::string& marked);
  // Removes what a marked value refers to; empty when done.
  std::optional<std::string> discard(const std::string& marked);

 private:
  Outcome reveal_text(const std::string& marked);
  Outcome seal(const std::string& text);
  Outcome open(std::string_view sealed);
  // The fallback key, made on first use; nothing with a reason on failure.
  std::optional<std::string> key(bool create, std::string& error);

  std::unique_ptr<Keyring> keyring_;
  std::filesystem::path key_file_;
  std::mutex key_mu_;
};

bool is_marked(std::string_view value);

// The protector of this process: the Secret Service with the key file in
// `user_data_dir` as fallback. Made on the first call.
Protector& process_protector(const std::filesystem::path& user_data_dir);

}  // namespace velkamo::secret
