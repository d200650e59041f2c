#pragma once
// The name of the system's JSON value, for headers that only pass it around; kiv-core/element/json.h
// defines it in full.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace kiv_core::element {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct JsonObjectMap;

using Json = nlohmann::basic_json<JsonObjectMap>;

}  // namespace kiv_core::element
