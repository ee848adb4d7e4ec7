#pragma once
// The GTK 3 + WebKitGTK backend of the shell (X11). The toolkit stays inside
// this target: nothing here needs its headers.
#include <memory>

#include "shell/backend.hpp"

namespace velkamo::shell {

std::unique_ptr<Backend> make_gtk_backend();

}  // namespace velkamo::shell
