#pragma once
#include <nlohmann/json.hpp>

namespace velkamo {
// The default object keeps keys sorted, which is the order every document we
// write must have.
using Json = nlohmann::json;
}  // namespace velkamo
