#pragma once
// What a script sends to reach native code (`NativeOp`): a call of a native module function (its
// answer comes at once), an asynchronous native call (its answer comes when a future completes), a
// method call on the native component a node hosts, or the release of a parked post. The request
// number is what the script's promise waits on; 0 means that nobody awaits the answer.

#include "kiv-core/element/call.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/module.h"

#include <cstdint>
#include <variant>

namespace kiv_core::element::call {

struct NativeOp {
    struct Module {
        module::NativeOperation run;
    };
    struct Async {
        module::Starter start;
    };
    struct Method {
        uint32_t node = 0;
        component::MethodOp run;
    };
    struct Release {
        ParkedPost post;
    };

    uint32_t number = 0;
    std::variant<Module, Async, Method, Release> body;
};

}  // namespace kiv_core::element::call

namespace kiv_core::ops {

// A script's call into native code as the operation stream carries it.
class NativeCall {
public:
    explicit NativeCall(element::call::NativeOp op) : op(std::move(op)) {}
    element::call::NativeOp op;
};

}  // namespace kiv_core::ops
