/*
 * Turns a credential into a marked string and back. protect first stores the text in the keyring
 * under a random id, and if that fails it seals the text with libsodium secretbox under a per-user
 * key file. reveal_text and discard read the kind that follows the mark and dispatch on it. key()
 * is serialised by a mutex and only seal may create the key, so open never makes a key or folder.
 * Both protect and reveal register the plain text with the redactor.
 */
#include "app/secret/secret.hpp"

#include <sodium.h>

#include <system_error>

#include "shell/atomic_file.hpp"
#include "shell/paths.hpp"
#include "shell/redact.hpp"

namespace velkamo::secret {
namespace fs = std::filesystem;
namespace {

// random_id writes 16 random bytes as 32 lowercase hex characters, the exact form is_id accepts;
// uppercase is refused.
constexpr std::size_t kIdBytes = 16;

std::string random_id() {
  unsigned char raw[kIdBytes];
  randombytes_buf(raw, sizeof raw);
  char hex[kIdBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

bool is_id(std::string_view id) {
  if (id.size() != kIdBytes * 2) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string to_base64(const unsigned char* data, std::size_t size) {
  // The encoded length counts a terminating NUL, which the resize removes: a box for a 32-byte
  // text is 24 + 16 + 32 = 72 bytes, giving 96 characters.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> from_base64(std::string_view text) {
  // The decoded bytes never outnumber the characters, so a buffer of text.size() is enough, and
  // the end check refuses input the decoder stopped short of.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

bool is_marked(std::string_view value) { return value.substr(0, kMark.size()) == kMark; }

Protector::Protector(std::unique_ptr<Keyring> keyring, fs::path key_file)
    : keyring_(std::move(keyring)), key_file_(std::move(key_file)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

Outcome Protector::protect(const std::string& text) {
  if (text.empty()) return Outcome::fail("there is nothing to protect");
  // What is worth protecting never reaches the log or a report either.
  shell::remember_secret(text);
  if (keyring_) {
    std::string id = random_id(), error;
    // A keyring failure is not reported: its error is dropped and the text is sealed instead.
    if (keyring_->store(id, text, error)) return Outcome::ok(std::string(kMark) + std::string(kKeyringKind) + id);
  }
  return seal(text);
}

Outcome Protector::reveal(const std::string& marked) {
  Outcome o = reveal_text(marked);
  if (o.value) shell::remember_secret(*o.value);
  return o;
}

Outcome Protector::reveal_text(const std::string& marked) {
  if (!is_marked(marked)) return Outcome::fail("not a protected text of this program");
  std::string_view rest = std::string_view(marked).substr(kMark.size());
  if (rest.substr(0, kKeyringKind.size()) == kKeyringKind) {
    std::string_view id = rest.substr(kKeyringKind.size());
    if (!is_id(id)) return Outcome::fail("not a protected text of this program");
    if (!keyring_) return Outcome::fail("the secret store is not available");
    std::string error;
    auto text = keyring_->lookup(std::string(id), error);
    if (!text) return Outcome::fail(error.empty() ? "the protected text is not in the secret store" : error);
    return Outcome::ok(std::move(*text));
  }
  if (rest.substr(0, kBoxKind.size()) == kBoxKind) return open(rest.substr(kBoxKind.size()));
  return Outcome::fail("not a protected text of this program");
}

std::optional<std::string> Protector::discard(const std::string& marked) {
  if (!is_marked(marked)) return "not a protected text of this program";
  std::string_view rest = std::string_view(marked).substr(kMark.size());
  if (rest.substr(0, kKeyringKind.size()) == kKeyringKind) {
    std::string_view id = rest.substr(kKeyringKind.size());
    if (!is_id(id)) return "not a protected text of this program";
    if (!keyring_) return "the secret store is not available";
    std::string error;
    if (!keyring_->clear(std::string(id), error)) return error.empty() ? "the secret store refused" : error;
    return std::nullopt;
  }
  // A sealed text lives only in the value itself: dropping the value is all.
  if (rest.substr(0, kBoxKind.size()) == kBoxKind) return std::nullopt;
  return "not a protected text of this program";
}

std::optional<std::string> Protector::key(bool create, std::string& error) {
  std::lock_guard lock(key_mu_);
  // The key's folder is this user's alone, also when an earlier version (or
  // the web engine, whose data lives there too) made it open to others.
  std::error_code ec;
  const fs::path folder = key_file_.parent_path();
  // Without create, a missing folder fails here, before make_private_dir would create it.
  if (!create && !fs::is_directory(folder, ec)) {
    error = "the protection key is missing";
    return std::nullopt;
  }
  if (auto e = shell::make_private_dir(folder)) {
    error = "the protection key cannot be kept private: " + *e;
    return std::nullopt;
  }
  // Two passes handle a race: when another run wins the exclusive write ("exists"), the second
  // pass reads its key, and after a successful write the second pass reads the new key back.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string bytes;
    // symlink_status reports a dangling link as present, leaving the decision to
    // read_private_file.
    bool present = fs::symlink_status(key_file_, ec).type() != fs::file_type::not_found;
    if (present) {
      if (auto e = shell::read_private_file(key_file_, bytes)) {
        error = "the protection key cannot be used: " + *e;
        return std::nullopt;
      }
      if (bytes.size() != crypto_secretbox_KEYBYTES) {
        sodium_memzero(bytes.data(), bytes.size());
        error = "the protection key is damaged";
        return std::nullopt;
      }
      return bytes;
    }
    if (!create) {
      error = "the protection key is missing";
      return std::nullopt;
    }
    std::string fresh(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(fresh.data(), fresh.size());
    auto e = shell::write_file_exclusive(key_file_, fresh);
    sodium_memzero(fresh.data(), fresh.size());
    // Another run made it first: use that one.
    if (e && *e != "exists") {
      error = "the protection key cannot be stored: " + *e;
      return std::nullopt;
    }
  }
  error = "the protection key cannot be read";
  return std::nullopt;
}

Outcome Protector::seal(const std::string& text) {
  std::string error;
  auto k = key(true, error);
  if (!k) return Outcome::fail(error);
  // Layout is nonce, then MAC, then ciphertext, so the size is 24 + 16 + the text's length.
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(box.data());
  // A fresh random nonce on every seal makes the same text seal differently each time.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                        text.size(), out, reinterpret_cast<const unsigned char*>(k->data()));
  sodium_memzero(k->data(), k->size());
  return Outcome::ok(std::string(kMark) + std::string(kBoxKind) + to_base64(out, box.size()));
}

Outcome Protector::open(std::string_view sealed) {
  auto box = from_base64(sealed);
  // A box shorter than nonce plus MAC (40 bytes) cannot be valid and is refused before the key is
  // read.
  if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return Outcome::fail("not a protected text of this program");
  std::string error;
  auto k = key(false, error);
  if (!k) return Outcome::fail("the protected text cannot be read here: " + error);
  const auto* in = reinterpret_cast<const unsigned char*>(box->data());
  std::string text(box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), in + crypto_secretbox_NONCEBYTES,
                                      box->size() - crypto_secretbox_NONCEBYTES, in,
                                      reinterpret_cast<const unsigned char*>(k->data()));
  sodium_memzero(k->data(), k->size());
  // A failed MAC check means another key or an altered box; no partial text is returned.
  if (rc != 0) return Outcome::fail("the protected text cannot be read here: it was sealed with another key");
  if (!shell::is_valid_utf8(text)) return Outcome::fail("not a protected text of this program");
  return Outcome::ok(std::move(text));
}

Protector& process_protector(const fs::path& user_data_dir) {
  // A function-local static is built once on first call; the user_data_dir of any later call is
  // ignored.
  static Protector protector(platform::make_secret_service_keyring(), user_data_dir / kKeyFileName);
  return protector;
}

}  // namespace velkamo::secret
