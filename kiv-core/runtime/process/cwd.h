#pragma once
// The working directory of a child: one the script names must lie inside a root the rules grant
// for writing; without one the runtime's data directory serves, made on demand.

#include <tl/expected.hpp>

#include <optional>
#include <string>

#include "kiv-core/element/system.h"

namespace kiv_core::runtime::process::native {

// The resolved, existing directory a child starts in, or the refusal.
tl::expected<std::string, element::system::JsError> working_directory(const element::system::System& system,
                                                                      const std::optional<std::string>& cwd);

}  // namespace kiv_core::runtime::process::native
