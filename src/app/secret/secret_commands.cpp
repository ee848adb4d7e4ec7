#include "app/secret/secret_commands.hpp"

#include "app/secret/secret.hpp"

namespace velkamo::secret {

// The secret store may be slow to answer (or start on demand), so every call
// runs as a task and the main thread never waits for it.

void run_protect_text(cmd::Host& host, cmd::ArgReader& args, const shell::ResponderPtr& r) {
  auto text = args.string("text");
  if (!text) return r->reject(args.error());
  host.spawn([dir = host.app().app_data_dir(), text = std::move(*text), r] {
    Outcome o = process_protector(dir).protect(text);
    if (o.value) r->resolve(std::move(*o.value));
    else r->reject(o.error);
  });
}

void run_reveal_protected_text(cmd::Host& host, cmd::ArgReader& args, const shell::ResponderPtr& r) {
  auto value = args.string("value");
  if (!value) return r->reject(args.error());
  host.spawn([dir = host.app().app_data_dir(), value = std::move(*value), r] {
    Outcome o = process_protector(dir).reveal(value);
    if (o.value) r->resolve(std::move(*o.value));
    else r->reject(o.error);
  });
}

void run_forget_protected_text(cmd::Host& host, cmd::ArgReader& args, const shell::ResponderPtr& r) {
  auto value = args.string("value");
  if (!value) return r->reject(args.error());
  host.spawn([dir = host.app().app_data_dir(), value = std::move(*value), r] {
    if (auto error = process_protector(dir).discard(value)) r->reject(*error);
    else r->resolve(nullptr);
  });
}

}  // namespace velkamo::secret
