#include "kiv-base/testing/term_calls.h"

#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/components_view.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-platform-macos/testing/app_stage.h"

namespace kiv_base::testing {

std::string terminal_call_on_engine(kiv_core::core::Core& core, std::string_view name,
                                    std::vector<kiv_core::element::Json> args) {
    // The arguments are the call's, and go with it on the engine thread, as a script's do.
    kiv_core::element::JsonHost host(std::move(args));
    for (auto& [id, inst] : kiv_core::core::ComponentsView(core).comps().instances) {
        if (!inst || !inst->spec || inst->spec->name != "Terminal") continue;
        auto* native = std::get_if<kiv_core::core::components::inner::Native>(&inst->inner);
        if (!native || !native->instance) continue;
        for (const auto& m : inst->spec->methods) {
            if (m.name != name) continue;
            auto op = m.call(host);
            if (!op) return "error: " + op.error().message();
            auto result = native->instance->call(std::move(*op));
            if (!result || !*result) return "failed";
            kiv_core::element::call::BoxedToJs boxed = std::move(**result);
            auto value = std::move(*boxed).to_js_value(host);
            return (!value || host.kind(value->raw()) == kiv_core::element::js::JsKind::Undefined)
                       ? ""
                       : host.to_json(value->raw())->dump();
        }
    }
    return "no terminal";
}

std::string terminal_call(UserStage& stage, std::string_view name, std::vector<kiv_core::element::Json> args,
                          bool settle) {
    std::string out = "no terminal";
    stage.on_engine([&](const kiv_core::core::ComponentsView& core) {
        auto entered = core.comps().runtime.enter();
        out = terminal_call_on_engine(core, name, std::move(args));
    });
    if (settle) stage.settle();
    return out;
}

std::string terminal_text(UserStage& stage) {
    const std::string json = terminal_call(stage, "text");
    if (json.empty() || json.front() != '"') return {};
    return kiv_core::element::Json::parse(json).get<std::string>();
}

}  // namespace kiv_base::testing
