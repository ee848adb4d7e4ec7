#pragma once
#include <nlohmann/json.hpp>

namespace velkamo {
// Objects the native side builds: the default object keeps its keys sorted,
// which is the order every document we make ourselves must have.
using Json = nlohmann::json;
// Documents the pages hand us to keep (the key-value stores): their objects
// keep the order in which the page wrote their members. That order carries
// meaning (a sprite manifest's first action is its fallback and names its
// media cache), so it must survive being stored and read back.
using OrderedJson = nlohmann::ordered_json;
}  // namespace velkamo
