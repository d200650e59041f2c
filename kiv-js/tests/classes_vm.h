#pragma once
// A bare context with the VM state and its native classes installed as the host installs them, for
// the value-host and native-class tests that read engine values directly.

#include "kiv-core/element/call.h"
#include "kiv-js/classes/call_host.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/state/state.h"
#include "kiv-js/tests/js_vm.h"

#include <memory>
#include <vector>

namespace kiv_js::testing {

struct ClassesVm : JsVm {
    std::shared_ptr<host::Shared> shared = std::make_shared<host::Shared>();
    std::shared_ptr<const kiv_core::element::call::Posts> posts =
        std::make_shared<const kiv_core::element::call::Posts>();
    std::vector<web::js::V> kept;

    ClassesVm() {
        state::install(ctx, shared, {}, posts);
        EXPECT_TRUE(classes::install(ctx).has_value());
    }
    ~ClassesVm() {
        kept.clear();
        state::uninstall(ctx);
    }

    // Evaluates an expression and keeps its value for the VM's life; the raw handle borrows it.
    kiv_core::element::js::JsRaw raw(std::string_view source) {
        web::js::V v = eval(std::string("(") + std::string(source) + ")");
        EXPECT_FALSE(v.is_exception()) << source << ": " << exception();
        const auto out = classes::raw_of(v.get());
        kept.push_back(std::move(v));
        return out;
    }
    classes::Classes& classes() { return *classes::of(ctx); }
};

}  // namespace kiv_js::testing
