#pragma once
// Decoders of host-prop values that read a `HostInput`.

#include "kiv-core/js/host/input.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

namespace kiv_core::js::host_values {

// The most levels a copied value nests, and the most items and entries it keeps in all.
inline constexpr size_t JSON_DEPTH = 64;
inline constexpr size_t JSON_ENTRIES = 1048576;

// A value as JSON: booleans, finite numbers (others become null), strings, arrays and objects in
// entry order; a container nested deeper than 64 levels becomes null, and past 1,048,576 items
// and entries in all the rest are dropped.
nlohmann::ordered_json json_of(const host::JsonInput& in);

}  // namespace kiv_core::js::host_values
