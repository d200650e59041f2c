#pragma once
// A terminal's methods called as its ref's caller does, on the engine thread of a widget stage: the
// method's own argument decoding, the instance's call, the result as JSON.

#include "kiv-core/element/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::core {
class Core;
}

namespace kiv_base::testing {

class UserStage;

// The same call made on the engine thread, with the component runtime entered (from a look at the
// engine, or from a task of the page's): the result as `terminal_call` gives it.
std::string terminal_call_on_engine(kiv_core::core::Core& core, std::string_view name,
                                    std::vector<kiv_core::element::Json> args = {});

// Calls the first mounted terminal's method `name` with `args`: its result as JSON text ("" for
// none), "error: <message>" for a refused argument, "failed" when the call failed, "no terminal"
// when none is mounted. Settles afterwards unless `settle` is false.
std::string terminal_call(UserStage& stage, std::string_view name, std::vector<kiv_core::element::Json> args = {},
                          bool settle = true);
// The terminal's "text", decoded from its JSON string ("" when there is none).
std::string terminal_text(UserStage& stage);

}  // namespace kiv_base::testing
