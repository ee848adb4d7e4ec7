#pragma once
// Release signatures in the minisign format (Ed25519 through libsodium).
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velkamo::shell::update {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct SecretKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> key{};  // libsodium's seed + public key
};

// The text of a public key file, or only its base64 line. Error text on failure.
std::optional<PublicKey> parse_public_key(std::string_view text, std::string* error = nullptr);
// The build setting holds the whole public key file, base64-encoded again.
std::optional<PublicKey> parse_public_key_setting(std::string_view base64_of_file, std::string* error = nullptr);

// Checks a signature file's text against the exact bytes it signs. Answers
// nothing when it holds, else why not.
std::optional<std::string> verify(const PublicKey& key, std::string_view signature_text, std::string_view data);

// A fresh key pair (for the signing tool and the tests).
std::pair<SecretKey, PublicKey> generate_key_pair();
std::string public_key_file(const PublicKey& key);
std::string secret_key_file(const SecretKey& key);
std::optional<SecretKey> parse_secret_key(std::string_view text, std::string* error = nullptr);
// A signature file over BLAKE2b-512 of `data` with the given trusted comment.
std::string sign(const SecretKey& key, std::string_view data, const std::string& trusted_comment);

}  // namespace velkamo::shell::update
