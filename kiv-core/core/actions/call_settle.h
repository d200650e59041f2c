#pragma once
// The outcome of a script's call into native code, as it travels to the script side in a `JsEvent`:
// the call's number and its value or the error it is rejected with.
//
// A value is either JSON the engine wrote itself (a measurement, a web view's evaluation) or the
// native answer of a module function or member. A native answer goes to the script side as it
// is: it may hold class instances (a socket, a file's metadata), which only the script host can
// make, so it is turned into a script value there, with that host.

#include "kiv-core/element/call.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/system.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <variant>

namespace kiv_core::core {

// A native value that converts itself into a script value. It is converted once, by the script
// side that receives its event; dropped unconverted (the script side is gone), it lets go of what
// it holds (an open connection closes, held quota is given back).
struct NativeAnswer {
    std::shared_ptr<element::call::ToJs> value;
};

using CallAnswer = std::variant<element::Json, NativeAnswer>;

struct CallSettle {
    uint32_t call = 0;
    tl::expected<CallAnswer, element::system::JsError> result;
};

}  // namespace kiv_core::core
