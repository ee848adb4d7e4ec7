#pragma once
// The desktop's secret store. Every call is synchronous: make it from a
// task, never from the main thread.
#include <memory>
#include <optional>
#include <string>

namespace velkamo::platform {

// The desktop's secret store, reduced to what the protector needs.
class Keyring {
 public:
  virtual ~Keyring() = default;
  // Stores `text` under `id`. False with a reason when no unlocked store answers
  // (nothing is asked of the user here: a locked or missing store is "none").
  virtual bool store(const std::string& id, const std::string& text, std::string& error) = 0;
  // The text under `id`; nothing with a reason when it is not there.
  virtual std::optional<std::string> lookup(const std::string& id, std::string& error) = 0;
  // Removes the item under `id`; an absent item is no error.
  virtual bool clear(const std::string& id, std::string& error) = 0;
};

// The Secret Service on the session bus (GNOME Keyring, KWallet, KeePassXC).
std::unique_ptr<Keyring> make_secret_service_keyring();

}  // namespace velkamo::platform
