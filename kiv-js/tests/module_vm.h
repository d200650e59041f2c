#pragma once
// A runtime with a module table, the loader and the chunk importer installed, as the host sets them
// up, for the module, chunk and host-channel tests.

#include "kiv-js/chunks/chunks.h"
#include "kiv-js/modules/loader.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/tests/js_vm.h"

#include "kiv-core/element/component/registry.h"

#include <memory>
#include <vector>

namespace kiv_js::testing {

struct ModuleVm : JsVm {
    std::unique_ptr<modules::ModuleTable> table;

    explicit ModuleVm(std::vector<kiv_core::element::component::Registry> runtime = {},
                      const std::vector<kiv_core::element::component::Registry>& application = {},
                      std::shared_ptr<const modules::RegistryMakers> makers = nullptr)
        : table(std::make_unique<modules::ModuleTable>(std::move(runtime), application, std::move(makers))) {
        modules::install(rt, table.get());
        EXPECT_TRUE(chunks::install(ctx).has_value());
    }
    ~ModuleVm() { table->release(); }

    // Evaluates module source under a name; the exception text, or empty.
    std::string module(std::string_view source, const char* name = "bundle.js") {
        std::string text(source);
        web::js::V out =
            web::js::V::take(ctx, JS_Eval(ctx, text.c_str(), text.size(), name, JS_EVAL_TYPE_MODULE));
        if (out.is_exception()) return exception();
        return {};
    }
};

}  // namespace kiv_js::testing
