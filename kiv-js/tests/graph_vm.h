#pragma once
// A runtime with the per-VM state installed as the host installs it (and with it the reactive
// graph), and the reactive exports of "kiv" made by the module table's own maker and set as
// globals, for the graph and resource tests.

#include "kiv-js/host/shared.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/state/state.h"
#include "kiv-js/tests/js_vm.h"
#include "kiv-js/web/mod.h"

#include "kiv-core/element/call.h"

#include <memory>

namespace kiv_js::testing {

struct GraphVm : JsVm {
    GraphVm() {
        state::install(ctx, std::make_shared<host::Shared>(), {}, std::make_shared<const kiv_core::element::call::Posts>());
        // The web globals every context the host makes has (resources hand out AbortSignals).
        EXPECT_TRUE(web::install(ctx).has_value());
        const modules::Record* kiv = modules::record_of("kiv");
        EXPECT_NE(kiv, nullptr);
        for (const auto& e : kiv->exports) {
            if (e.entry.kind != modules::Export::Kind::Function || !e.entry.built()) continue;
            set_global(std::string(e.name).c_str(), web::js::V::take(ctx, modules::make_own(ctx, e.name, e.entry)));
        }
    }
    ~GraphVm() { state::uninstall(ctx); }

    reactive::JsGraph& graph() { return *reactive::graph_of(ctx); }
    // Rows of the table that are not free.
    size_t used_rows() {
        size_t used = 0;
        for (size_t r = 0; r < graph().nodes.size(); ++r)
            if (graph().nodes[r].kind != kiv_core::reactive::NodeKind::Free) ++used;
        return used;
    }
    // The collection and compaction the host's garbage-collection entry runs.
    void collect() {
        JS_RunGC(rt);
        reactive::compact(graph());
    }
};

}  // namespace kiv_js::testing
