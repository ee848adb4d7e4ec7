/*
 * Runs each credential command as a task through host.spawn and answers through the responder,
 * resolving with the value or rejecting with the error.
 */
#include "app/secret/secret_commands.hpp"

#include "app/secret/secret.hpp"

namespace velkamo::secret {

void protect_text(cmd::Host& host, std::string text, const shell::ResponderPtr& r) {
  // The data folder, the moved text and the responder are captured by value, so the task does not
  // depend on the caller's frame.
  host.spawn([dir = host.app().app_data_dir(), text = std::move(text), r] {
    Outcome o = process_protector(dir).protect(text);
    if (o.value) r->resolve(std::move(*o.value));
    else r->reject(o.error);
  });
}

void reveal_protected_text(cmd::Host& host, std::string value, const shell::ResponderPtr& r) {
  host.spawn([dir = host.app().app_data_dir(), value = std::move(value), r] {
    Outcome o = process_protector(dir).reveal(value);
    if (o.value) r->resolve(std::move(*o.value));
    else r->reject(o.error);
  });
}

void forget_protected_text(cmd::Host& host, std::string value, const shell::ResponderPtr& r) {
  host.spawn([dir = host.app().app_data_dir(), value = std::move(value), r] {
    if (auto error = process_protector(dir).discard(value)) r->reject(*error);
    else r->resolve(nullptr);
  });
}

}  // namespace velkamo::secret
