#pragma once
// The outcome of a script's call into native code, as it travels to the script side in a `JsEvent`:
// the call's number and its value or the error it is rejected with.

#include "kiv-core/element/json.h"
#include "kiv-core/element/system.h"

#include <tl/expected.hpp>

#include <cstdint>

namespace kiv_core::core {

struct CallSettle {
    uint32_t call = 0;
    tl::expected<element::Json, element::system::JsError> result;
};

}  // namespace kiv_core::core
