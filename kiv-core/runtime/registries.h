#pragma once
// The framework's runtime module registries: which module specifier ("kiv", "os", "process", ...)
// offers which native module, script class and re-exported name. The table is built once per
// process and shared read-only by every engine (which merges it with the application's registries)
// and every script host (which exports each registry under its specifier).

#include "kiv-core/element/component/registry.h"

#include <memory>
#include <string_view>
#include <vector>

namespace kiv_core::runtime {

// The registries in table order; every call answers the same list.
const std::vector<element::component::Registry>& registries();

// The module `name` of the first registry whose specifier is `specifier`, if there is one.
std::shared_ptr<const element::module::ModuleSpec> runtime_module(std::string_view specifier, std::string_view name);

}  // namespace kiv_core::runtime
