/*
 * Reads and writes minisign public keys and signature files, plus a secret key file kept
 * unencrypted in this program's own format. Keys are "Ed", an eight-byte key id and the key bytes,
 * base64 after an untrusted comment line. verify checks the algorithm tag and key id, then the
 * Ed25519 signature over the data, or over its BLAKE2b-512 digest for "ED". It then checks the
 * second signature over the first signature plus the trusted comment. sign always produces the
 * digest form, with the comment covered in the same way.
 */
#include "shell/update/signature.hpp"

#include <sodium.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "shell/facility_args.hpp"

namespace velkamo::shell::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kSecretTag = "velkamo signing key (unencrypted)";

void ensure_sodium() {
  // Every operation that calls libsodium runs this first; it may run more than once.
  if (sodium_init() < 0) throw std::runtime_error("the crypto library failed to start");
}

// Splits on '\n', drops a trailing '\r' per line and trailing empty lines, so "a\r\nb\n\n" gives
// {"a", "b"}; empty lines in the middle stay and change the count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Bytes are printed from index 7 down to 0, so an id whose first byte is 0x01 and the rest zero
// prints as "0000000000000001".
std::string key_id_hex(const std::array<unsigned char, 8>& id) {
  // minisign prints the id as a little-endian 64-bit number.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int i = 7; i >= 0; --i) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view text, std::string* error) {
  auto lines = lines_of(text);
  std::string_view b64;
  // One line is taken as the bare base64 key; two lines need an untrusted comment first.
  if (lines.size() == 1) b64 = lines[0];
  else if (lines.size() == 2 && lines[0].substr(0, kUntrusted.size()) == kUntrusted) b64 = lines[1];
  else return set_error(error, "the update key is not a minisign public key"), std::nullopt;
  auto raw = base64_decode(b64);
  // 42 bytes: "Ed", an 8-byte key id, a 32-byte Ed25519 public key.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return set_error(error, "the update key is not a minisign Ed25519 public key"), std::nullopt;
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<PublicKey> parse_public_key_setting(std::string_view setting, std::string* error) {
  // The setting is base64 of the whole key file, so it is decoded once here and again inside
  // parse_public_key.
  auto file = base64_decode(setting);
  if (!file) return set_error(error, "the update key is not valid base64"), std::nullopt;
  return parse_public_key(*file, error);
}

std::optional<std::string> verify(const PublicKey& key, std::string_view signature_text, std::string_view data) {
  ensure_sodium();
  auto lines = lines_of(signature_text);
  // Exactly four lines: untrusted comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return "the update's signature is not in the minisign format";
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes: a 2-byte algorithm tag, an 8-byte key id and a 64-byte Ed25519 signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return "the update's signature is not in the minisign format";
  bool prehashed;
  if (sig->compare(0, 2, "ED") == 0) prehashed = true;
  else if (sig->compare(0, 2, "Ed") == 0) prehashed = false;
  else return "the update's signature uses an unknown algorithm";
  // A wrong key id is reported as such, not as a bad signature.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return "the update was signed with another key";
  const auto* s = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int rc;
  if (prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so this is the BLAKE2b-512 digest that sign produces.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(s, digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(s, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.key.data());
  }
  if (rc != 0) return "the update's signature does not match the downloaded file";
  // The trusted comment is signed together with the signature itself.
  std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
  // The signed text is the 64 signature bytes followed by the comment without its "trusted
  // comment: " prefix.
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return "the update's signature comment has been altered";
  return std::nullopt;
}

std::pair<SecretKey, PublicKey> generate_key_pair() {
  ensure_sodium();
  SecretKey sk;
  PublicKey pk;
  crypto_sign_keypair(pk.key.data(), sk.key.data());
  // The key id is random and shared by both halves, so verify can tell which key signed.
  randombytes_buf(sk.key_id.data(), sk.key_id.size());
  pk.key_id = sk.key_id;
  return {sk, pk};
}

std::string public_key_file(const PublicKey& key) {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
  raw.append(reinterpret_cast<const char*>(key.key.data()), 32);
  return std::string(kUntrusted) + "minisign public key " + key_id_hex(key.key_id) + "\n" + base64_encode(raw) + "\n";
}

std::string secret_key_file(const SecretKey& key) {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
  // 64 bytes of libsodium secret key, making 74 bytes with tag and id.
  raw.append(reinterpret_cast<const char*>(key.key.data()), 64);
  return std::string(kUntrusted) + std::string(kSecretTag) + " " + key_id_hex(key.key_id) + "\n" + base64_encode(raw) + "\n";
}

std::optional<SecretKey> parse_secret_key(std::string_view text, std::string* error) {
  auto lines = lines_of(text);
  // The tag may appear anywhere on the first line; the file must have exactly two lines.
  if (lines.size() != 2 || lines[0].find(kSecretTag) == std::string_view::npos)
    return set_error(error, "not a velkamo signing key"), std::nullopt;
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 74 || raw->compare(0, 2, "Ed") != 0)
    return set_error(error, "the signing key is damaged"), std::nullopt;
  SecretKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 64);
  return key;
}

std::string sign(const SecretKey& key, std::string_view data, const std::string& trusted_comment) {
  ensure_sodium();
  // The signature file is read line by line, so a newline would break the four-line layout verify
  // expects.
  if (trusted_comment.find('\n') != std::string::npos) throw std::invalid_argument("the comment must be one line");
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  unsigned char s[crypto_sign_BYTES];
  // Signs the digest, matching the "ED" tag written below.
  crypto_sign_detached(s, nullptr, digest, sizeof digest, key.key.data());
  std::string sig = "ED";
  sig.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
  sig.append(reinterpret_cast<const char*>(s), sizeof s);
  std::string signed_comment(reinterpret_cast<const char*>(s), sizeof s);
  signed_comment += trusted_comment;
  unsigned char g[crypto_sign_BYTES];
  crypto_sign_detached(g, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                       key.key.data());
  return std::string(kUntrusted) + "signature from velkamo secret key\n" + base64_encode(sig) + "\n" +
         std::string(kTrusted) + trusted_comment + "\n" +
         base64_encode(std::string_view(reinterpret_cast<const char*>(g), sizeof g)) + "\n";
}

}  // namespace velkamo::shell::update
