#include "kiv-core/element/reactive/signal.h"

#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/reactive/scope.h"

#include <fmt/format.h>

namespace kiv_core::element::reactive {

using kiv_core::reactive::Compare;
using kiv_core::reactive::NodeKind;

bool Handle::live() const { return live_in(graph(), *this); }

void detail::dead_handle(std::string_view kind) {
    fatal(fmt::format("{} read or written after its owner was disposed", kind));
}

Handle Handle::expect(std::string_view kind) const {
    if (!live_in(graph(), *this)) detail::dead_handle(kind);
    return *this;
}

Value take_value(Row row) { return std::exchange(graph().node(row).value, nullptr); }

std::pair<Row, uint32_t> owned_signal(Value cell, Comparator comparator, CompareFn compare) {
    return graph().signal(std::move(cell), Compare<NativeHost>{comparator, compare});
}

void cleanup_boxed(UniqueFunction<void()> cleanup) {
    NativeGraph& g = graph();
    const Row owner = g.owner;
    auto back = g.on_cleanup(NativeCleanup(std::move(cleanup), 0));
    if (back && owner == kiv_core::reactive::DISPOSED_OWNER) NativeHost::run_cleanup(g, std::move(*back));
}

Value kept_cell(Handle h) {
    NativeGraph* g = NativeHost::try_graph();
    if (!g || !live_in(*g, h)) return nullptr;
    return g->nodes[h.row].value;
}

uint32_t row_generation(Row row) { return graph().node(row).generation; }

Row memo_row(LocalRef<Compute> compute, CompareFn compare) {
    return graph().memo(std::move(compute), nullptr, Compare<NativeHost>{Comparator::Custom, compare}, false);
}

Row effect_row(NodeKind kind, LocalRef<Compute> compute) {
    return graph().effect(kind, std::move(compute), nullptr);
}

bool rewritable(const Value& previous) {
    if (previous.use_count() != 2) return false;
    NativeGraph& g = graph();
    const Row row = g.listener;
    if (!kiv_core::reactive::is_row(row) || row >= g.nodes.size()) return false;
    const auto& n = g.nodes[row];
    return !n.disposed && n.value.same_cell(previous) && (!n.updated_at || *n.updated_at <= g.host.run_clock);
}

void untracked_call(kiv_core::reactive::FunctionRef<void()> f) {
    Failure failure;
    kiv_core::reactive::untracked<NativeHost>([&] {
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kiv_core::element::reactive
